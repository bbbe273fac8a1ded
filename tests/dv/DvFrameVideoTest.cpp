// The video path of the DV frame object against the scripted codec: the
// stored frame of format 7, the hand-over to the codec for every other
// format, and the buffer that carries the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "dv/DvFrameFixture.h"

namespace {

using qel::test::DvFrameFixture;
using qel::test::ScriptedDvEngine;
using Op = ScriptedDvEngine::Op;

constexpr uint32_t kStored = CDvFrame::FORMAT_STORED_FRAME;

class DvFrameVideo : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(f.Describe(GetParam(), 8, 48000), DVAVI_OK); }
  uint32_t FrameSize() const { return DvStoredFrameSize(GetParam()); }
  std::vector<uint8_t> StoredFrame(uint32_t number) const {
    std::vector<uint8_t> bytes(FrameSize(), 0);
    ScriptedDvEngine::StampFrameTag(bytes.data(), number, FrameSize());
    return bytes;
  }

  DvFrameFixture f;
  ScriptedDvEngine& engine = f.engine;
  CDvFrame& frame = f.dv;
};

TEST_P(DvFrameVideo, StoredFrameIsCopiedWholeAndTheSizeKept) {
  std::vector<uint8_t> dst(FrameSize() + 100, 0xEE);
  uint32_t dstSize = FrameSize() + 100;
  uint32_t format = kStored;
  ASSERT_EQ(frame.DecodeVideoFrame(5, dst.data(), &dstSize, &format, 0x30), DVAVI_OK);
  EXPECT_EQ(dstSize, FrameSize() + 100);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + FrameSize()), StoredFrame(5));
  EXPECT_EQ(dst[FrameSize()], 0xEE);
  // The codec only checked the frame: no destination, no size, the flags.
  const auto calls = engine.Calls(Op::DecodeVideo);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].hasDestination);
  EXPECT_EQ(calls[0].frameSize, FrameSize());
  EXPECT_EQ(calls[0].format, kStored);
  EXPECT_EQ(calls[0].flags, 0x30u);
}

TEST_P(DvFrameVideo, StoredFrameRejectedByTheCodecOrWithoutRoomLeavesTheDestinationAlone) {
  struct Case {
    const char* what;
    uint32_t codecResult;
    uint32_t room;
    uint32_t result;
  };
  const Case cases[] = {
      {"codec rejects the frame", ScriptedDvEngine::kNotDv, FrameSize(), ScriptedDvEngine::kNotDv},
      {"room one byte short", 0, FrameSize() - 1, DVAVI_E_FAIL},
      {"no room", 0, 0, DVAVI_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.SetDecodeVideoResult(c.codecResult);
    const uint32_t room = c.room;
    std::vector<uint8_t> dst(FrameSize(), 0xEE);
    uint32_t dstSize = room;
    uint32_t format = kStored;
    EXPECT_EQ(frame.DecodeVideoFrame(2, dst.data(), &dstSize, &format, 0), c.result);
    EXPECT_EQ(dstSize, room);
    EXPECT_EQ(dst, std::vector<uint8_t>(FrameSize(), 0xEE));
  }
}

TEST_P(DvFrameVideo, OtherFormatsGoToTheCodecWithTheHostsArguments) {
  std::vector<uint8_t> dst(64, 0);
  uint32_t dstSize = 64;
  uint32_t format = 4;
  engine.SetDecodeVideoResultFor(3, 0x84000004u);
  EXPECT_EQ(frame.DecodeVideoFrame(3, dst.data(), &dstSize, &format, 0x2), 0x84000004u);
  ASSERT_EQ(frame.DecodeVideoFrame(6, dst.data(), &dstSize, &format, 0x1), DVAVI_OK);
  const auto calls = engine.Calls(Op::DecodeVideo);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].tag, 6u);
  EXPECT_TRUE(calls[1].hasDestination);
  EXPECT_EQ(calls[1].dstSize, 64u);
  EXPECT_EQ(calls[1].frameSize, FrameSize());
  EXPECT_EQ(calls[1].format, 4u);
  EXPECT_EQ(calls[1].flags, 0x1u);
  EXPECT_EQ(dst[0], 6);  // what the codec wrote: the frame's tag
}

TEST_P(DvFrameVideo, CodecWritingTheFrameSizeDoesNotChangeTheObjects) {
  engine.SetDecodeVideoFrameSizeOut(1000000);
  std::vector<uint8_t> dst(FrameSize() + 16, 0xEE);
  uint32_t dstSize = FrameSize() + 16;
  uint32_t format = kStored;
  ASSERT_EQ(frame.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  EXPECT_EQ(frame.Stream().frameSize, DvStoredFrameSize(GetParam()));
  EXPECT_EQ(dst[FrameSize()], 0xEE) << "the copy is bounded by the stored frame";
  format = 1;
  ASSERT_EQ(frame.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  // The next frame is read and handed over at the stream's size all the same.
  format = kStored;
  std::fill(dst.begin(), dst.end(), 0xEE);
  ASSERT_EQ(frame.DecodeVideoFrame(2, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + FrameSize()), StoredFrame(2));
  EXPECT_EQ(dst[FrameSize()], 0xEE);
  EXPECT_EQ(engine.Calls(Op::DecodeVideo).back().frameSize, FrameSize());
}

TEST_P(DvFrameVideo, UnreadableFrameIsAVideoReadFailure) {
  std::vector<uint8_t> dst(FrameSize(), 0xEE);
  uint32_t dstSize = FrameSize();
  for (uint32_t format : {kStored, 1u}) {
    for (int64_t number : {int64_t{8}, int64_t{-1}, INT64_MAX}) {
      EXPECT_EQ(frame.DecodeVideoFrame(number, dst.data(), &dstSize, &format, 0), DVAVI_E_FRAMEREAD);
    }
  }
  EXPECT_EQ(engine.CallCount(Op::DecodeVideo), 0u);
  EXPECT_EQ(dst, std::vector<uint8_t>(FrameSize(), 0xEE));
}

TEST_P(DvFrameVideo, ReleasedBufferIsMadeAgainAndTheCodecGetsAnAlignedFrame) {
  std::vector<uint8_t> dst(FrameSize());
  uint32_t dstSize = FrameSize();
  uint32_t format = kStored;
  ASSERT_EQ(frame.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  frame.ReleaseVideoBuffer();
  ASSERT_EQ(frame.DecodeVideoFrame(4, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  EXPECT_EQ(dst, StoredFrame(4));
  for (const auto& call : engine.Calls(Op::DecodeVideo)) EXPECT_EQ(call.frameAddress % 16, 0u);
}

// A frame stored in a chunk shorter than the system's frame is no stored
// frame: it is refused, the host's buffer untouched, rather than served
// with bytes the file does not hold. Its picture is decoded from the chunk
// followed by zeros, not by an earlier frame's bytes.
TEST(DvFrameVideoShortChunks, ACutFrameIsNoStoredFrameAndDecodesFromZeros) {
  DvFrameFixture f;
  ASSERT_EQ(f.Describe(true, 8, 48000), DVAVI_OK);
  f.stored.fill = 0xAB;
  std::vector<uint8_t> dst(CDvFrame::FRAME_SIZE_625_50, 0xEE);
  uint32_t dstSize = CDvFrame::FRAME_SIZE_625_50;
  uint32_t format = kStored;
  ASSERT_EQ(f.dv.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  // Frame 2 comes in a 525/60 chunk, its tag says so.
  f.stored.chunkBytes = CDvFrame::FRAME_SIZE_525_60;
  f.stored.fill = 0xCD;
  const std::vector<uint8_t> untouched(CDvFrame::FRAME_SIZE_625_50, 0xEE);
  dst = untouched;
  EXPECT_EQ(f.dv.DecodeVideoFrame(2, dst.data(), &dstSize, &format, 0), DVAVI_E_FRAMEREAD);
  EXPECT_EQ(dst, untouched);

  format = 2;
  ASSERT_EQ(f.dv.DecodeVideoFrame(2, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  std::vector<uint8_t> expected(CDvFrame::FRAME_SIZE_625_50, 0);
  std::fill(expected.begin(), expected.begin() + CDvFrame::FRAME_SIZE_525_60, 0xCD);
  ScriptedDvEngine::StampFrameTag(expected.data(), 2, CDvFrame::FRAME_SIZE_525_60);
  // The frame the codec was given, in the object's frame buffer.
  const uint8_t* given = reinterpret_cast<const uint8_t*>(f.engine.Calls(Op::DecodeVideo).back().frameAddress);
  EXPECT_EQ(std::vector<uint8_t>(given, given + CDvFrame::FRAME_SIZE_625_50), expected);
}

TEST(DvFrameVideoUndescribed, RefusesWithoutReading) {
  DvFrameFixture f;
  std::vector<uint8_t> dst(16, 0xEE);
  uint32_t dstSize = 16;
  uint32_t format = 1;
  EXPECT_EQ(f.dv.DecodeVideoFrame(0, dst.data(), &dstSize, &format, 0), DVAVI_E_FAIL);
  // A description that failed leaves the object refusing too.
  ASSERT_EQ(f.Describe(true, 8, 48000, 5), DVAVI_E_FAIL);
  EXPECT_EQ(f.dv.DecodeVideoFrame(0, dst.data(), &dstSize, &format, 0), DVAVI_E_FAIL);
  ASSERT_EQ(f.Describe(true, 8, 48000), DVAVI_OK);
  EXPECT_EQ(f.dv.DecodeVideoFrame(0, dst.data(), &dstSize, nullptr, 0), DVAVI_E_FAIL);
  f.dv.Undescribe(f.dv.Stream());
  EXPECT_EQ(f.dv.DecodeVideoFrame(0, dst.data(), &dstSize, &format, 0), DVAVI_E_FAIL);
  EXPECT_EQ(f.stored.reads, 0u);
  EXPECT_EQ(f.engine.CallCount(Op::DecodeVideo), 0u);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(BothSystems, DvFrameVideo, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "System625_50" : "System525_60";
                         });

}  // namespace
