// The video path of the DV frame object against the scripted codec: the
// stored frame of format 7, the hand-over to the codec for every other
// format, and the buffer that carries the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "dv/DvFrameHarness.h"

namespace {

using qel::test::DvFrameHarness;
using qel::test::ScriptedDvEngine;
using Op = ScriptedDvEngine::Op;

constexpr uint32_t kStored = CDvFrame::FORMAT_STORED_FRAME;

class DvFrameVideo : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(frame.Describe(GetParam(), 8, 48000), DVAVI_OK); }
  uint32_t FrameSize() const { return frame.m_stream.frameSize; }
  std::vector<uint8_t> StoredFrame(uint32_t number) const {
    std::vector<uint8_t> bytes(FrameSize(), 0);
    ScriptedDvEngine::StampFrameTag(bytes.data(), number, FrameSize());
    return bytes;
  }

  ScriptedDvEngine engine;
  DvFrameHarness frame{engine};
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
  EXPECT_EQ(frame.m_stream.frameSize, DvStoredFrameSize(GetParam()));
  EXPECT_EQ(dst[FrameSize()], 0xEE) << "the copy is bounded by the stored frame";
  format = 1;
  ASSERT_EQ(frame.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  EXPECT_EQ(frame.m_stream.frameSize, DvStoredFrameSize(GetParam()));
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

TEST_P(DvFrameVideo, ReleasedBufferIsMadeAgainAndClearedBeforeEachRead) {
  std::vector<uint8_t> dst(FrameSize());
  uint32_t dstSize = FrameSize();
  uint32_t format = kStored;
  ASSERT_EQ(frame.DecodeVideoFrame(1, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  frame.ReleaseVideoBuffer();
  EXPECT_EQ(frame.m_videoBuffer.GetAddress(), nullptr);
  ASSERT_EQ(frame.DecodeVideoFrame(4, dst.data(), &dstSize, &format, 0), DVAVI_OK);
  EXPECT_EQ(dst, StoredFrame(4));
  EXPECT_NE(frame.m_videoBuffer.GetAddress(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.m_videoBuffer.GetAddress()) % 16, 0u);
}

TEST_P(DvFrameVideo, UndescribedObjectRefusesWithoutReading) {
  frame.m_stream.frameSize = 0;
  std::vector<uint8_t> dst(16, 0xEE);
  uint32_t dstSize = 16;
  uint32_t format = 1;
  EXPECT_EQ(frame.DecodeVideoFrame(0, dst.data(), &dstSize, &format, 0), DVAVI_E_FAIL);
  EXPECT_EQ(frame.DecodeVideoFrame(0, dst.data(), &dstSize, nullptr, 0), DVAVI_E_FAIL);
  EXPECT_EQ(frame.reads, 0u);
  EXPECT_EQ(engine.CallCount(Op::DecodeVideo), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothSystems, DvFrameVideo, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "System625_50" : "System525_60";
                         });

}  // namespace
