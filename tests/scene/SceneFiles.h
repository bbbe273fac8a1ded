// SceneFiles.h - DV AVI files made from the fixtures of tests/data, for the
// scene tests that run the real codec.
#ifndef QEL_TESTS_SCENE_SCENE_FILES_H
#define QEL_TESTS_SCENE_SCENE_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QelWin32.h"
#include "support/AviBuilder.h"
#include "support/ProcessThreads.h"
#include "support/TempFile.h"


namespace qel::test {

// A type-1 AVI of the frames of tests/data/<dvName> (525/60 when ntsc),
// repeated `copies` times; empty on failure.
inline std::filesystem::path MakeType1Avi(const TempDir& dir, const std::string& dvName, bool ntsc,
                                          uint32_t copies = 1) {
  const std::vector<uint8_t> dv = ReadBytes(std::filesystem::path(QEL_TEST_DATA_DIR) / dvName);
  AviLayout layout;
  layout.kind = AviKind::Type1;
  layout.system = ntsc ? DvSystem::System525_60 : DvSystem::System625_50;
  layout.hasAudio = false;  // the audio is inside the DV frames
  const uint32_t frameSize = DvFrameSize(layout.system);
  if (dv.empty() || dv.size() % frameSize != 0) return {};
  const uint32_t frames = static_cast<uint32_t>(dv.size() / frameSize);
  layout.frameCount = frames * copies;
  layout.frameData = [dv, frameSize, frames](uint32_t frame) {
    const auto first = dv.begin() + static_cast<std::ptrdiff_t>(frame % frames) * frameSize;
    return std::vector<uint8_t>(first, first + frameSize);
  };
  const std::filesystem::path path = dir.File(dvName + "." + std::to_string(copies) + ".avi");
  if (!AviBuilder(layout).WriteToFile(Wide(path))) return {};
  return path;
}

}  // namespace qel::test

#endif  // QEL_TESTS_SCENE_SCENE_FILES_H
