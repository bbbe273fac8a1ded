// The decoder's single-frame slots on built files: GetRawFrame and
// GetVideoFrame through the reader, QueryFirstFrame, and stored chunks
// larger than the frames of the system the codec finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "decoder/BuiltDecoder.h"

namespace {

using namespace qel::test;
using Op = ScriptedDvEngine::Op;

class FrameRequests : public ::testing::TestWithParam<DvSystem> {
 protected:
  void SetUp() override {
    is625 = GetParam() == DvSystem::System625_50;
    size = DvFrameSize(GetParam());
    ASSERT_TRUE(d.Open(Type2Layout(6, GetParam()), ScriptedDvEngine::MakeFrameInfo(is625, 0, 0, 0)));
    ASSERT_TRUE(d.DescribeOk());
  }
  bool is625 = true;
  uint32_t size = 0;
  BuiltDecoder d;
};

TEST_P(FrameRequests, RawFramesAreTheStoredBytes) {
  for (uint32_t f = 0; f < 6; ++f) {
    std::vector<uint8_t> frame(size, 0xEE);  // exactly the stored size
    ASSERT_EQ(d->GetRawFrame(f, frame.data()), DVAVI_OK);
    EXPECT_EQ(frame, MakeTaggedFrame(f, size)) << f;
  }
  // A number whose low 32 bits name a frame of the file is no frame of it.
  std::vector<uint8_t> frame(size);
  for (int64_t beyond : {int64_t{6}, int64_t{-1}, (INT64_C(1) << 32) + 3, -(INT64_C(1) << 32) + 3,
                         (INT64_C(1) << 32) + 6}) {
    EXPECT_EQ(d->GetRawFrame(beyond, frame.data()), DVAVI_E_READ) << beyond;
  }
  EXPECT_EQ(d->GetRawFrame(0, nullptr), DVAVI_E_READ);
}

TEST_P(FrameRequests, VideoFramesThroughTheReader) {
  std::vector<uint8_t> frame(size, 0xEE);
  uint32_t room = size, format = 7;
  ASSERT_EQ(d->GetVideoFrame(4, frame.data(), &room, &format, 0), DVAVI_OK);
  EXPECT_EQ(frame, MakeTaggedFrame(4, size));
  EXPECT_EQ(d->GetVideoFrame(6, frame.data(), &room, &format, 0), DVAVI_E_FRAMEREAD);
  format = 2;
  EXPECT_EQ(d->GetVideoFrame(6, frame.data(), &room, &format, 0), DVAVI_E_FRAMEREAD);
  // Released between two requests, the buffer is made again.
  ASSERT_EQ(d->ReleaseBuffers(1, 1), DVAVI_OK);
  ASSERT_EQ(d->GetVideoFrame(5, frame.data(), &room, &format, 0), DVAVI_OK);
  EXPECT_EQ(frame[0], 5);
  EXPECT_EQ(d.engine.Calls(Op::DecodeVideo).back().frameSize, size);
}

TEST_P(FrameRequests, QueryFirstFrameAlwaysAsksAboutFrameZero) {
  std::vector<uint8_t> frame(size);
  ASSERT_EQ(d->GetRawFrame(5, frame.data()), DVAVI_OK);
  d.engine.SetQueryResult(0x84000042u);
  EXPECT_EQ(d->QueryFirstFrame(11, 22), 0x84000042u);
  const auto calls = d.engine.Calls(Op::QueryFrame);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 0u);
  EXPECT_EQ(calls[0].value1, 11u);
  EXPECT_EQ(calls[0].value2, 22u);
  EXPECT_EQ(calls[0].is625_50, is625 ? 1u : 0u);
  d->CloseFileHandle();
  EXPECT_EQ(d->QueryFirstFrame(11, 22), DVAVI_E_READ);
  EXPECT_EQ(d->GetRawFrame(0, frame.data()), DVAVI_E_READ);
  ASSERT_EQ(d->OpenFileHandle(), DVAVI_OK);
  EXPECT_EQ(d->GetRawFrame(0, frame.data()), DVAVI_OK);
}

INSTANTIATE_TEST_SUITE_P(BothSystems, FrameRequests,
                         ::testing::Values(DvSystem::System625_50, DvSystem::System525_60),
                         [](const ::testing::TestParamInfo<DvSystem>& info) {
                           return info.param == DvSystem::System625_50 ? "System625_50" : "System525_60";
                         });

// A 525/60 file whose chunks hold 144000 bytes: the codec finds 525/60
// frames, so the stored frame is 120000 bytes and no read writes more.
TEST(FrameRequestsOversizeChunks, ReadsDeliverTheFrameOfTheDescribedSystem) {
  AviLayout l = Type1Layout(30, DvSystem::System525_60);
  l.frameSize = DVENGINE_FRAME_SIZE_625;
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(false, 1, 2, 48000)));
  QEL_MEDIA_INFO* info = d.Describe();
  ASSERT_NE(info, nullptr);
  d->ReleaseMediaInfo(info);

  const std::vector<uint8_t> chunk = MakeTaggedFrame(7, DVENGINE_FRAME_SIZE_625);
  const std::vector<uint8_t> expected(chunk.begin(), chunk.begin() + DVENGINE_FRAME_SIZE_525);
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_525);  // exactly the described size
  ASSERT_EQ(d->GetRawFrame(7, frame.data()), DVAVI_OK);
  EXPECT_EQ(frame, expected);
  uint32_t room = DVENGINE_FRAME_SIZE_525, format = 7;
  ASSERT_EQ(d->GetVideoFrame(7, frame.data(), &room, &format, 0), DVAVI_OK);
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(d->QueryFirstFrame(0, 0), DVAVI_OK);
  // Audio reads stored frames into buffers of the described size too; the
  // tag of the builder's frames says 144000, which the codec double takes
  // for a tagged frame.
  std::vector<int16_t> pcm(2 * 3000);
  uint32_t count = 3000, size = 12000;
  EXPECT_EQ(d->GetAudio(1000, &count, pcm.data(), &size, 2, 0, 1), DVAVI_OK);
  EXPECT_EQ(size, 12000u);
  count = 3000;
  size = 12000;
  EXPECT_EQ(d->GetAudio(1000, &count, pcm.data(), &size, 2, 0, 0), DVAVI_OK);
}

// A 625/50 file whose chunks hold only 120000 bytes: each frame is stored
// cut short. The stored frame is refused, and the host's buffer left alone,
// rather than served with bytes the file does not hold; a picture is still
// decoded, from the part that is there.
TEST(FrameRequestsUndersizeChunks, TheStoredFrameIsRefusedAndThePictureDecoded) {
  AviLayout l = Type2Layout(6, DvSystem::System625_50);
  l.frameSize = DVENGINE_FRAME_SIZE_525;
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());

  const std::vector<uint8_t> untouched(DVENGINE_FRAME_SIZE_625, 0xEE);
  std::vector<uint8_t> frame = untouched;
  EXPECT_EQ(d->GetRawFrame(3, frame.data()), DVAVI_E_READ);
  EXPECT_EQ(frame, untouched);
  uint32_t room = DVENGINE_FRAME_SIZE_625, format = 7;
  EXPECT_EQ(d->GetVideoFrame(3, frame.data(), &room, &format, 0), DVAVI_E_FRAMEREAD);
  EXPECT_EQ(frame, untouched);

  format = 2;
  ASSERT_EQ(d->GetVideoFrame(3, frame.data(), &room, &format, 0), DVAVI_OK);
  EXPECT_EQ(d.engine.Calls(Op::DecodeVideo).back().frameSize, DVENGINE_FRAME_SIZE_625);
}

}  // namespace
