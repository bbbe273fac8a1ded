// TapeFile.h - a built tape transfer with known events, for the tests of
// dvavi's frames, report and recording commands: 40 frames of 525/60 DV
// (the frames of ntsc-scenes.dv over and over) with their packs, STA fields
// and blocks rewritten:
//   recordings begin at 0, 10 (the recording time jumps an hour), 20 (the
//   time code goes back to 00:10:00:00) and 30 (REC ST set);
//   the time code jumps 10 frames on at frame 35 (a dropped stretch, no new
//   recording); the aspect turns 16:9 at frame 38;
//   frames 5 and 6 have 100 video blocks flagged by STA, frame 25 has 30
//   blocks lost, frame 33 is no DV at all (zeros);
//   frame 12 has error-coded samples in two audio blocks of its first half.
#ifndef QEL_TESTS_TOOLS_TAPE_FILE_H
#define QEL_TESTS_TOOLS_TAPE_FILE_H

#include "DvaviRunner.h"
#include "QelDvEngine.h"
#include "dvengine/DvPackEditor.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qel::test::dvavi {

constexpr uint32_t kTapeFrames = 40;

inline uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Frame `frames` frames after hh:mm:00:00, non-drop, into every 0x13 pack.
inline void SetTapeTimecode(std::vector<uint8_t>& frame, int hours, int minutes, int frames) {
  static uint8_t tc[4];
  tc[0] = Bcd(frames % 30);
  tc[1] = Bcd(frames / 30 % 60);
  tc[2] = Bcd(minutes);
  tc[3] = Bcd(hours);
  qel::test::dv::EditPacks(frame, 0x13, [](uint8_t* p) { std::memcpy(p + 1, tc, 4); });
}

inline std::vector<uint8_t> TapeFrame(const std::vector<uint8_t>& scenes, uint32_t i) {
  constexpr uint32_t kSize = DVENGINE_FRAME_SIZE_525;
  const uint32_t source = i % 20;
  std::vector<uint8_t> frame(scenes.begin() + size_t{kSize} * source, scenes.begin() + size_t{kSize} * (source + 1));
  if (i == 33) return std::vector<uint8_t>(kSize, 0);
  qel::test::dv::SetRecordingTime(frame, i < 10 ? 10 : 11, 20, 30);
  if (i < 20) {
    SetTapeTimecode(frame, 1, 0, static_cast<int>(i));
  } else {
    SetTapeTimecode(frame, 0, 10, static_cast<int>(i - 20 + (i >= 35 ? 10 : 0)));
  }
  if (i == 30) qel::test::dv::EditPacks(frame, 0x61, [](uint8_t* p) { p[2] &= 0x7F; });
  if (i >= 38)
    qel::test::dv::EditPacks(frame, 0x61, [](uint8_t* p) { p[2] = static_cast<uint8_t>((p[2] & 0xF8) | 0x2); });
  if (i == 5 || i == 6) {
    for (uint32_t b = 0; b < 100; ++b) qel::test::dv::VideoBlock(frame, b % 10, b / 10)[3] |= 0xA0;
  }
  if (i == 25) {
    for (uint32_t b = 0; b < 30; ++b) std::memset(qel::test::dv::VideoBlock(frame, 3, 40 + b), 0, 80);
  }
  if (i == 12) {
    for (uint32_t a = 0; a < 2; ++a) {
      uint8_t* block = qel::test::dv::Block(frame, 1, 6 + 16 * a);
      for (int s = 0; s < 36; ++s) block[8 + 2 * s] = 0x80, block[8 + 2 * s + 1] = 0x00;
    }
  }
  return frame;
}

// Frames of 525/60 DV as a type-1 AVI named `name` in dir; empty on failure.
inline std::string MakeAvi525(const qel::test::TempDir& dir, const std::string& name, uint32_t frames,
                              std::function<std::vector<uint8_t>(uint32_t)> frame) {
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.system = qel::test::DvSystem::System525_60;
  layout.frameCount = frames;
  layout.frameData = std::move(frame);
  const std::filesystem::path path = dir.File(name);
  if (!qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(path))) return std::string();
  return PathText(path);
}

// The tape as a type-1 AVI in dir; empty on failure.
inline std::string MakeTapeAvi(const qel::test::TempDir& dir, const std::string& name = "tape.avi") {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  if (scenes.size() != 20u * DVENGINE_FRAME_SIZE_525) return std::string();
  return MakeAvi525(dir, name, kTapeFrames, [scenes](uint32_t i) { return TapeFrame(scenes, i); });
}

// `recordings` recordings of three frames each, one a minute from 10:00:00
// on 2024-05-17 (each its own picture of ntsc-scenes.dv, 20 in all), the
// time code running on through them, no damage: a long tape's report in
// few frames. A type-1 AVI in dir; empty on failure.
inline std::string MakeRecordingsTape(const qel::test::TempDir& dir, uint32_t recordings) {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  if (scenes.size() != 20u * DVENGINE_FRAME_SIZE_525) return std::string();
  return MakeAvi525(dir, "recordings.avi", 3 * recordings, [scenes](uint32_t i) {
    constexpr uint32_t kSize = DVENGINE_FRAME_SIZE_525;
    const uint32_t recording = i / 3, source = recording % 20;
    std::vector<uint8_t> frame(scenes.begin() + size_t{kSize} * source, scenes.begin() + size_t{kSize} * (source + 1));
    qel::test::dv::SetRecordingTime(frame, 10 + static_cast<int>(recording / 60), static_cast<int>(recording % 60), 0);
    SetTapeTimecode(frame, 0, 0, static_cast<int>(i));
    return frame;
  });
}

// A raw DV file of the footage folder as a type-1 AVI in dir.
inline std::string MakeFootageAvi(const qel::test::TempDir& dir, const std::string& dvName) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("footage/" + dvName));
  if (dv.empty() || dv.size() % DVENGINE_FRAME_SIZE_525 != 0) return std::string();
  return MakeAvi525(dir, dvName + ".avi", static_cast<uint32_t>(dv.size() / DVENGINE_FRAME_SIZE_525), [dv](uint32_t i) {
    return std::vector<uint8_t>(dv.begin() + size_t{DVENGINE_FRAME_SIZE_525} * i,
                                dv.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i + 1));
  });
}

}  // namespace qel::test::dvavi

#endif  // QEL_TESTS_TOOLS_TAPE_FILE_H
