// One codec instance called from several threads at once (the host's thread
// and a scene scan do this): every thread must get exactly the results of a
// serial run. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DvEngineOperations.h"
#include "DvTestFrames.h"

namespace {

struct Job {
  const qel::test::dv::DvStream* stream;
  uint32_t frame;
};

TEST(DvEngineThreads, ParallelCallsOnOneInstanceGiveTheSerialResults) {
  const qel::test::dv::DvStream pal = qel::test::dv::LoadStream("pal-420-48k.dv", true);
  const qel::test::dv::DvStream ntsc = qel::test::dv::LoadStream("ntsc-scenes.dv", false);
  std::vector<Job> jobs;
  for (uint32_t f = 1; f < pal.Frames(); ++f) jobs.push_back({&pal, f});
  for (uint32_t f = 1; f < ntsc.Frames(); f += 2) jobs.push_back({&ntsc, f});

  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  auto run = [&](const Job& j) {
    return qel::test::dv::RunAllOperations(engine.get(), j.stream->Frame(j.frame), j.stream->Frame(j.frame - 1),
                                    j.stream->frameSize, DVVIDEO_FORMAT_YUY2);
  };
  std::vector<qel::test::dv::FrameResults> serial;
  for (const Job& j : jobs) serial.push_back(run(j));

  constexpr int kThreads = 4;
  std::vector<std::vector<qel::test::dv::FrameResults>> parallel(kThreads, std::vector<qel::test::dv::FrameResults>(jobs.size()));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread walks the jobs from another starting point.
      for (size_t k = 0; k < jobs.size(); ++k) {
        const size_t i = (k + t * jobs.size() / kThreads) % jobs.size();
        parallel[t][i] = run(jobs[i]);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_TRUE(parallel[t][i] == serial[i]) << "thread " << t << " job " << i;
    }
  }
  // The serial run did real work.
  EXPECT_EQ(DVENGINE_OK, serial[0].audio);
  EXPECT_EQ(DVENGINE_OK, serial[0].difference);
}

}  // namespace
