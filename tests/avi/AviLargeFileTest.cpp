// A file beyond 4 GiB: three RIFF chunks of which the last two open with a
// 3.75 GiB JUNK chunk, so frames and audio lie past the 4 GiB mark and are
// reached through the high half of 64-bit positions. The file is sparse: the
// gaps are holes that cost no disk.
#include <gtest/gtest.h>

#include "AviTestFiles.h"
#include "QelDvEngine.h"

namespace {

TEST(LargeFileTest, FramesAndAudioBeyondFourGiB) {
  qel::test::AviLayout layout;
  layout.frameCount = 6;
  layout.writeOpenDml = true;
  layout.framesPerRiff = 2;
  layout.junkPerExtraRiff = 0xF0000000u;
  layout.audioChunkSizes = {7680, 7684, 7676, 7680, 7684, 7676};
  qel::test::TempDir dir("qel-avi-large");
  ASSERT_TRUE(dir.Ok());
  const std::wstring path = qel::test::Wide(dir.File("large.avi"));
  qel::test::AviBuildInfo info;
  ASSERT_TRUE(qel::test::AviBuilder(layout).WriteToFile(path, &info));
  ASSERT_GT(info.fileSize, uint64_t{7} << 30);
  ASSERT_GT(info.framePositions[4], uint64_t{1} << 32);
  ASSERT_GT(info.audioPositions[5], uint64_t{1} << 32);

  CDvAviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  ASSERT_EQ(reader.GetFrameCount(), 6u);
  EXPECT_EQ(reader.GetAviIndexType(), 2u);
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(reader.GetStructure().GetVideoIndex().GetPosition(i), info.framePositions[i]) << i;
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  for (uint32_t f : {5u, 0u, 4u, 2u, 3u, 1u}) {
    ASSERT_TRUE(reader.ReadFrameChunk(f, frame.data())) << f;
    EXPECT_EQ(frame, qel::test::MakeTaggedFrame(f, DVENGINE_FRAME_SIZE_625)) << f;
  }
  // All audio in one read, across the gaps, and the last chunks alone.
  const uint64_t samples = reader.GetAudioSampleCount();
  ASSERT_EQ(samples, info.audioBytes / 4);
  std::vector<uint8_t> audio(static_cast<size_t>(samples * 4));
  uint64_t n = samples;
  ASSERT_TRUE(reader.ReadAudioSamples(0, &n, audio.data()));
  ASSERT_EQ(n, samples);
  EXPECT_EQ(audio, qel::test::avi::ExpectedAudio(0, samples * 4));
  const uint64_t tailStart = (info.audioBytes - info.audioSizes[5] - 100) / 4;
  n = 1000000;
  std::vector<uint8_t> tail(static_cast<size_t>(n * 4));
  ASSERT_TRUE(reader.ReadAudioSamples(tailStart, &n, tail.data()));
  EXPECT_EQ(n, samples - tailStart);
  tail.resize(static_cast<size_t>(n * 4));
  EXPECT_EQ(tail, qel::test::avi::ExpectedAudio(tailStart * 4, n * 4));
}

}  // namespace
