// Recordings whose frames change DV system: an AVI file of either type and
// index opens with frames of both systems (its header as the writers leave
// it, the timing of one system beside the size of the other), and every
// frame is served as it is stored, in its own size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "recording/OpenRecording.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

using qel::recording::IStoredRecording;
using qel::recording::RecordingOpen;
using qel::test::AviKind;
using qel::test::DvSystem;

std::vector<uint8_t> Fixture(const char* name) {
  return qel::test::ReadBytes(std::filesystem::path(QEL_TEST_DATA_DIR) / name);
}

// Frame i of a raw DV fixture of frames of `size` bytes (taken round).
std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& raw, uint32_t size, uint32_t i) {
  const size_t frames = raw.size() / size;
  const uint8_t* at = raw.data() + (i % frames) * size;
  return std::vector<uint8_t>(at, at + size);
}

enum class Change { AtStart, InMiddle, AtEnd };
enum class Index { Idx1, OpenDml, Walked };

// Twelve frames, 625/50 but for the other system's frames where `change`
// puts them: the first three, frames 5 to 7, or the last.
bool IsOther(Change change, uint32_t i) {
  switch (change) {
    case Change::AtStart: return i < 3;
    case Change::InMiddle: return i >= 5 && i < 8;
    case Change::AtEnd: return i == 11;
  }
  return false;
}

TEST(MixedSystems, AnAviWhoseFramesChangeSystemOpensAndServesEachFrameAsStored) {
  const std::vector<uint8_t> pal = Fixture("pal-420-48k.dv");
  const std::vector<uint8_t> ntsc = Fixture("ntsc-411-48k.dv");
  constexpr uint32_t kFrames = 12;
  for (const AviKind kind : {AviKind::Type1, AviKind::Type2}) {
    for (const Index index : {Index::Idx1, Index::OpenDml, Index::Walked}) {
      for (const Change change : {Change::AtStart, Change::InMiddle, Change::AtEnd}) {
        SCOPED_TRACE(testing::Message() << "type " << (kind == AviKind::Type1 ? 1 : 2) << ", index "
                                        << static_cast<int>(index) << ", change " << static_cast<int>(change));
        auto frame = [&](uint32_t i) {
          return IsOther(change, i) ? FrameOf(ntsc, DVENGINE_FRAME_SIZE_525, i)
                                    : FrameOf(pal, DVENGINE_FRAME_SIZE_625, i);
        };
        qel::test::AviLayout layout;
        layout.kind = kind;
        // Described by the first frame's size, and as ffmpeg does by the
        // last frame's timing.
        const bool startsOther = IsOther(change, 0);
        layout.system = startsOther ? DvSystem::System525_60 : DvSystem::System625_50;
        const bool endsOther = IsOther(change, kFrames - 1);
        layout.microSecPerFrame = endsOther ? 33367u : 40000u;
        layout.videoScale = endsOther ? 1001u : 1u;
        layout.videoRate = endsOther ? 30000u : 25u;
        layout.frameCount = kFrames;
        layout.frameData = frame;
        layout.writeIdx1 = index == Index::Idx1;
        layout.writeOpenDml = index == Index::OpenDml;
        const std::vector<uint8_t> bytes = qel::test::AviBuilder(layout).Build(nullptr);
        std::unique_ptr<IStoredRecording> r;
        ASSERT_EQ(qel::recording::OpenRecordingInMemory(bytes.data(), bytes.size(), &r), RecordingOpen::Opened);
        ASSERT_EQ(r->Count(), kFrames);
        EXPECT_EQ(r->ChunkBytes(), startsOther ? DVENGINE_FRAME_SIZE_525 : DVENGINE_FRAME_SIZE_625);
        for (uint32_t i = 0; i < kFrames; ++i) {
          const std::vector<uint8_t> want = frame(i);
          std::vector<uint8_t> got(DVENGINE_FRAME_SIZE_625, 0xEE);
          uint32_t stored = 0;
          ASSERT_TRUE(r->Read(i, got.data(), DVENGINE_FRAME_SIZE_625, 0, &stored)) << i;
          ASSERT_EQ(stored, want.size()) << i;
          EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size())) << i;
        }
      }
    }
  }
}

}  // namespace
