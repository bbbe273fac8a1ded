// Several threads decoding different frames on one codec instance get
// exactly the pictures of a serial run (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "QelDvEngine.h"
#include "VideoFixtures.h"

namespace {

struct Job {
  uint32_t frame, format, flags;
};

std::vector<uint8_t> DecodeWith(IQelDvEngine* engine, const qel::test::dv::DvStream& s, const Job& j, uint32_t* result) {
  std::vector<uint8_t> out(DvVideoPictureSize(j.format, j.flags, s.frameSize == qel::test::dv::kFrame625));
  uint32_t frameSize = s.frameSize, size = static_cast<uint32_t>(out.size()), format = j.format;
  *result = engine->DecodeVideo(s.Frame(j.frame), out.data(), &frameSize, &size, &format, j.flags);
  return out;
}

TEST(VideoThreads, ParallelDecodesEqualSerialOnes) {
  const qel::test::dv::DvStream s = qel::test::dv::LoadStream("ntsc-scenes.dv", false);
  ASSERT_GE(s.Frames(), 8u);
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  ASSERT_TRUE(engine);
  const uint32_t formats[] = {DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_YUY2};
  std::vector<Job> jobs;
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    jobs.push_back({f, formats[f % 3], 0});
    jobs.push_back({f, DVVIDEO_FORMAT_RGB24, DVVIDEO_FLAG_DC_PICTURE});
  }
  std::vector<std::vector<uint8_t>> serial;
  for (const Job& j : jobs) {
    uint32_t r = 1;
    serial.push_back(DecodeWith(engine.get(), s, j, &r));
    ASSERT_EQ(r, DVENGINE_OK);
  }

  constexpr int kThreads = 4;
  std::atomic<size_t> next{0};
  std::vector<std::vector<uint8_t>> parallel(jobs.size());
  std::vector<uint32_t> results(jobs.size(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread takes jobs in turn, twice over, so that different frames
      // and formats overlap in time.
      for (size_t n; (n = next.fetch_add(1)) < 2 * jobs.size();) {
        const size_t j = n % jobs.size();
        uint32_t r = 1;
        std::vector<uint8_t> out = DecodeWith(engine.get(), s, jobs[j], &r);
        if (n >= jobs.size()) {
          parallel[j] = std::move(out);
          results[j] = r;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t j = 0; j < jobs.size(); ++j) {
    EXPECT_EQ(results[j], DVENGINE_OK) << "job " << j;
    EXPECT_TRUE(parallel[j] == serial[j]) << "job " << j << ": frame " << jobs[j].frame << " format " << jobs[j].format;
  }
}

// One frame decoded on several threads (DVVIDEO_FLAG_THREADS) is the
// serial picture, in every full-size format and in all three layouts.
TEST(VideoThreads, OneFrameOnSeveralThreadsEqualsSerial) {
  for (const qel::test::video::VideoFixture& st : qel::test::video::kVideoFixtures) {
    const std::vector<uint8_t> frame = qel::test::dv::LoadStream(st.file, st.is625_50).Copy(0);
    for (uint32_t format : {DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_BGRA32, DVVIDEO_FORMAT_RGB24,
                            DVVIDEO_FORMAT_YUY2, DVVIDEO_FORMAT_UYVY, DVVIDEO_FORMAT_GREY8}) {
      std::vector<uint8_t> pictures[2];
      for (uint32_t threaded = 0; threaded < 2; ++threaded) {
        const uint32_t flags = threaded ? uint32_t{DVVIDEO_FLAG_THREADS} : 0u;
        pictures[threaded].assign(DvVideoPictureSize(format, flags, st.is625_50), 0);
        uint32_t size = static_cast<uint32_t>(pictures[threaded].size());
        ASSERT_EQ(qel::dvengine::DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), pictures[threaded].data(),
                                          &size, format, flags),
                  DVENGINE_OK);
      }
      EXPECT_TRUE(pictures[0] == pictures[1]) << st.file << " format " << format;
    }
  }
}

}  // namespace
