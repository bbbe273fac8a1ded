// One reader used from several threads: frame and audio reads run while
// another thread releases and reopens the handle. A read either fails or
// delivers exactly the file's bytes; the handle never goes under a read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AviTestFiles.h"
#include "QelDvEngine.h"

namespace {

TEST(ReaderConcurrencyTest, ReadsWhileTheHandleComesAndGoes) {
  qel::test::AviLayout layout;
  layout.frameCount = 8;
  layout.audioChunkSizes = {7680, 7684, 4, 7676, 7680, 0, 7680, 7680};
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
  const uint64_t samples = reader.GetAudioSampleCount();

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> wrong{0}, framesRead{0}, audioRead{0};
  auto frameReader = [&](uint32_t seed) {
    std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
    for (uint32_t k = 0; k < 60; ++k) {
      const uint32_t f = (seed * 7 + k * 3) % 8;
      if (!reader.ReadFrameChunk(f, frame.data())) continue;
      ++framesRead;
      if (frame != qel::test::MakeTaggedFrame(f, DVENGINE_FRAME_SIZE_625)) ++wrong;
    }
  };
  auto audioReader = [&](uint32_t seed) {
    std::vector<uint8_t> pcm(4 * 4000);
    for (uint32_t k = 0; k < 200; ++k) {
      const uint64_t first = (seed * 977 + k * 1931) % samples;
      uint64_t n = 1 + (k * 37) % 4000;
      if (!reader.ReadAudioSamples(first, &n, pcm.data())) continue;
      ++audioRead;
      const std::vector<uint8_t> got(pcm.begin(), pcm.begin() + static_cast<size_t>(n * 4));
      if (got != qel::test::avi::ExpectedAudio(first * 4, n * 4)) ++wrong;
    }
  };
  std::atomic<uint32_t> reopenFailures{0};
  std::thread toggler([&] {
    // The handle starts open: one read gets through before the toggling
    // starts, however a loaded machine schedules the threads.
    while (!stop && framesRead + audioRead == 0) std::this_thread::yield();
    while (!stop) {
      reader.ReleaseHandle();
      std::this_thread::yield();
      if (!reader.ReopenHandle()) ++reopenFailures;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> readers;
  for (uint32_t t = 0; t < 3; ++t) readers.emplace_back(frameReader, t);
  for (uint32_t t = 0; t < 2; ++t) readers.emplace_back(audioReader, t);
  for (std::thread& t : readers) t.join();
  stop = true;
  toggler.join();

  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(reopenFailures.load(), 0u);
  EXPECT_GT(framesRead.load() + audioRead.load(), 0u);
  ASSERT_TRUE(reader.ReopenHandle());
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  EXPECT_TRUE(reader.ReadFrameChunk(7, frame.data()));
}

}  // namespace
