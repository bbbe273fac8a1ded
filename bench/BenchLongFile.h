// BenchLongFile.h - the long files the whole-file benchmarks read: a raw DV
// fixture repeated into a type-1 OpenDML AVI (RIFF chunks under 1 GiB, as
// capture tools write them), and plain reading of a file for comparison.
#ifndef QEL_BENCH_BENCH_LONG_FILE_H
#define QEL_BENCH_BENCH_LONG_FILE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

// Writes `dvPath` (525/60 frames) `repeats` times over into a type-1 AVI at
// `out`, without audio. False when the fixture cannot be read or the file
// not written.
inline bool WriteRepeatedDvAvi(const std::filesystem::path& dvPath, uint32_t repeats,
                               const std::filesystem::path& out) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(dvPath);
  if (dv.empty() || dv.size() % DVENGINE_FRAME_SIZE_525 != 0) return false;
  const uint32_t frames = static_cast<uint32_t>(dv.size() / DVENGINE_FRAME_SIZE_525);
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.system = qel::test::DvSystem::System525_60;
  layout.hasAudio = false;
  layout.frameCount = frames * repeats;
  layout.writeOpenDml = true;
  layout.framesPerRiff = 8000;
  layout.frameData = [&dv, frames](uint32_t frame) {
    const auto first = dv.begin() + static_cast<std::ptrdiff_t>(frame % frames) * DVENGINE_FRAME_SIZE_525;
    return std::vector<uint8_t>(first, first + DVENGINE_FRAME_SIZE_525);
  };
  return qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(out));
}

// Reads the whole file in 1 MiB blocks; the bytes read.
inline uint64_t ReadWholeFile(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return 0;
  std::vector<char> block(1 << 20);
  uint64_t total = 0;
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0;) total += n;
  std::fclose(f);
  return total;
}

#endif  // QEL_BENCH_BENCH_LONG_FILE_H
