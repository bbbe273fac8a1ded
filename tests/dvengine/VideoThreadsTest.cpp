// Several threads decoding different frames on one codec instance get
// exactly the pictures of a serial run (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "QelDvEngine.h"
#include "support/UnderAffinity.h"
#include "VideoFixtures.h"
#include "workers/UsableProcessors.h"
#include "workers/WorkerPool.h"

#if defined(__linux__)
#include <dirent.h>
#endif

namespace {

// Compares concurrent decodes byte for byte with reference pictures made one call at a time. The
// concurrency comes in two forms, several callers sharing one engine and one frame split over
// helper threads, and one test combines both. Worker threads write only to slots of their own, and
// the main thread reads these after joining them. The last tests drive the worker pool directly
// and count the threads of the process around the engine's lifetime.
struct Job {
  uint32_t frame, format, flags;
};

// The call takes pointers to the sizes and the format, so each decode passes locals of its own;
// the shared Job stays untouched and threads cannot disturb each other through these arguments.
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
    // Two jobs per frame: frame 4, for example, gives a full picture in formats[1], BGR24, and an
    // RGB24 DC picture.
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
  // Sized before the threads start, so storing a result never reallocates and needs no lock.
  std::vector<std::vector<uint8_t>> parallel(jobs.size());
  std::vector<uint32_t> results(jobs.size(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread takes jobs in turn, twice over, so that different frames
      // and formats overlap in time.
      for (size_t n; (n = next.fetch_add(1)) < 2 * jobs.size();) {
        // fetch_add hands out each n once. With 16 jobs, n 3 and n 19 both decode job 3, the
        // second time in the second pass.
        const size_t j = n % jobs.size();
        uint32_t r = 1;
        std::vector<uint8_t> out = DecodeWith(engine.get(), s, jobs[j], &r);
        // Only the second pass stores, so each slot has a single writer. The first pass serves to
        // create overlap.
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
// serial picture, in every full-size format and in all three layouts,
// through the instance's helpers and through a pool of the caller's. The
// pool's count shows that its helpers took part in the threaded decodes,
// and in none of the serial ones.
TEST(VideoThreads, OneFrameOnSeveralThreadsEqualsSerial) {
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  qel::dvengine::WorkerPool pool(3);
  uint64_t helperTasks = 0;
  for (const qel::test::video::VideoFixture& st : qel::test::video::kVideoFixtures) {
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(st.file, st.is625_50);
    const std::vector<uint8_t> frame = s.Copy(0);
    for (uint32_t format : {DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_BGRA32, DVVIDEO_FORMAT_RGB24,
                            DVVIDEO_FORMAT_YUY2, DVVIDEO_FORMAT_UYVY, DVVIDEO_FORMAT_GREY8}) {
      std::vector<uint8_t> pictures[3];
      for (uint32_t way = 0; way < 3; ++way) {
        const uint32_t flags = way ? uint32_t{DVVIDEO_FLAG_THREADS} : 0u;
        pictures[way].assign(DvVideoPictureSize(format, flags, st.is625_50), 0);
        uint32_t size = static_cast<uint32_t>(pictures[way].size()), frameSize = s.frameSize, f = format;
        const uint64_t before = pool.TasksRunByHelpers();
        const uint32_t r = way == 2 ? engine->DecodeVideo(frame.data(), pictures[way].data(), &frameSize, &size, &f, flags)
                                    : qel::dvengine::DecodeDvVideo(frame.data(), s.frameSize, pictures[way].data(),
                                                                   &size, format, flags, &pool);
        ASSERT_EQ(r, DVENGINE_OK);
        if (way == 0) {
          EXPECT_EQ(pool.TasksRunByHelpers(), before) << "a serial decode used the helpers";
        } else if (way == 1) {
          helperTasks += pool.TasksRunByHelpers() - before;
        }
      }
      EXPECT_TRUE(pictures[0] == pictures[1]) << st.file << " format " << format << " (pool)";
      EXPECT_TRUE(pictures[0] == pictures[2]) << st.file << " format " << format << " (instance)";
    }
  }
  // Any one call may end before a helper wakes; over all of them the
  // helpers decode their share.
  EXPECT_GT(helperTasks, 0u);
}

// Threaded decodes from several threads at once on one instance: the calls
// that find the helpers taken decode alone, and every picture is the serial
// one, including the damage count of concealed frames.
TEST(VideoThreads, ThreadedCallsFromSeveralThreadsAtOnce) {
  const qel::test::dv::DvStream s = qel::test::dv::LoadStream("ntsc-scenes.dv", false);
  ASSERT_GE(s.Frames(), 8u);
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    frames.push_back(s.Copy(f));
    // Overwrites 50 whole DIF blocks of 80 bytes, IDs included, from byte 22400 in frame 3 and
    // 25600 in frame 7. The start moves with f, so the range has to stay inside the frame for the
    // longest stream used.
    if (f % 4 == 3) std::memset(frames.back().data() + 20000 + 800 * f, 0xFF, 4000);  // damaged
  }
  std::vector<Job> jobs;
  for (uint32_t f = 0; f < frames.size(); ++f) jobs.push_back({f, f % 2 ? DVVIDEO_FORMAT_BGR24 : DVVIDEO_FORMAT_PLANAR,
                                                               DVVIDEO_FLAG_THREADS});
  // Reads from the damaged copies in frames, not from the stream, which is why DecodeWith does not
  // serve here.
  auto decode = [&](const Job& j, uint32_t* r) {
    std::vector<uint8_t> out(DvVideoPictureSize(j.format, j.flags, false));
    uint32_t frameSize = s.frameSize, size = static_cast<uint32_t>(out.size()), format = j.format;
    *r = engine->DecodeVideo(frames[j.frame].data(), out.data(), &frameSize, &size, &format, j.flags);
    return out;
  };
  std::vector<std::vector<uint8_t>> serial;
  std::vector<uint32_t> serialResults(jobs.size());
  // These reference decodes carry the threads flag too; serial here means that no two calls
  // overlap.
  for (size_t j = 0; j < jobs.size(); ++j) serial.push_back(decode(jobs[j], &serialResults[j]));
  // Job 3 is frame 3, the first damaged one. Without this check the comparison could pass with no
  // concealment taking place.
  EXPECT_EQ(serialResults[3], DVENGINE_W_CONCEALED);

  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The rest outlives
    // the threads through the join below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < jobs.size(); ++k) {
          // Staggers the starting points: with 8 jobs the threads begin at 0, 3, 6 and 1, so
          // different frames are in flight together.
          const size_t j = (k + t * 3) % jobs.size();
          uint32_t r = 1;
          // The decode on the left of || is complete before r is read on the right.
          if (decode(jobs[j], &r) != serial[j] || r != serialResults[j]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Every task of a call runs once, whatever the count and however many
// callers share the pool at once.
TEST(VideoThreads, PoolRunsEachTaskOnceForEveryCaller) {
  qel::dvengine::WorkerPool pool(4);
  struct Tally {
    std::vector<std::atomic<int>> runs;
    explicit Tally(uint32_t n) : runs(n) {}
  };
  auto task = [](void* context, uint32_t i) { static_cast<Tally*>(context)->runs[i].fetch_add(1); };
  std::vector<std::thread> callers;
  std::vector<int> wrong(4, 0);
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      for (uint32_t count : {0u, 1u, 2u, 7u, 36u, 500u}) {
        for (int round = 0; round < 20; ++round) {
          Tally tally(count);
          pool.Run(count, task, &tally);
          for (uint32_t i = 0; i < count; ++i) wrong[c] += tally.runs[i].load() != 1;
        }
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(wrong[c], 0) << "caller " << c;
  EXPECT_EQ(pool.StartedHelpers(), 4u);
}

// The pool has one helper for each processor the process may use besides
// the caller's (its affinity mask, not the machine's count): narrowed to
// one, two and three processors it starts none, one and two, and every task
// still runs once.
TEST(VideoThreads, PoolSizeFollowsTheAffinityMask) {
  const uint32_t allowed = qel::test::ProcessorsAllowed();
  ASSERT_GE(allowed, 1u);
  for (uint32_t processors = 1; processors <= 3 && processors <= allowed; ++processors) {
    const int usable = qel::test::UnderAffinity(processors, [] { return int(qel::dvengine::UsableProcessors()); });
    const int helpers = qel::test::UnderAffinity(processors, [] {
      qel::dvengine::WorkerPool pool;
      std::atomic<uint32_t> runs[40] = {};
      pool.Run(40, [](void* context, uint32_t i) { static_cast<std::atomic<uint32_t>*>(context)[i].fetch_add(1); },
               runs);
      for (const std::atomic<uint32_t>& r : runs) {
        if (r.load() != 1) return 255;
      }
      return int(pool.StartedHelpers());
    });
    EXPECT_EQ(usable, int(processors)) << processors << " processors allowed";
    EXPECT_EQ(helpers, int(processors) - 1) << processors << " processors allowed";
  }
  qel::dvengine::WorkerPool pool;
  pool.Run(2, [](void*, uint32_t) {}, nullptr);
  EXPECT_EQ(pool.StartedHelpers(), std::min(allowed - 1, qel::dvengine::WorkerPool::kMaxHelpers)) << "all allowed";
}

#if defined(__linux__)
int ThreadsOfProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The helpers start with the first threaded decode and are gone when
// Release returns (a host may unload the library right after it).
TEST(VideoThreads, ReleaseEndsTheHelpersBeforeItReturns) {
  const qel::test::dv::DvStream s = qel::test::dv::LoadStream("pal-420-48k.dv", true);
  // Taken before the engine exists, so a thread started by its creation would also fail the first
  // comparison. Counts are compared relatively because the process may have other threads.
  const int before = ThreadsOfProcess();
  IQelDvEngine* engine = CreateQelDvEngine();
  ASSERT_NE(engine, nullptr);
  std::vector<uint8_t> out(DvVideoPictureSize(DVVIDEO_FORMAT_PLANAR, 0, true));
  uint32_t frameSize = s.frameSize, size = static_cast<uint32_t>(out.size()), format = DVVIDEO_FORMAT_PLANAR;
  ASSERT_EQ(engine->DecodeVideo(s.Frame(0), out.data(), &frameSize, &size, &format, 0), DVENGINE_OK);
  EXPECT_EQ(ThreadsOfProcess(), before) << "no helper before a threaded call";
  ASSERT_EQ(engine->DecodeVideo(s.Frame(0), out.data(), &frameSize, &size, &format, DVVIDEO_FLAG_THREADS),
            DVENGINE_OK);
  // hardware_concurrency may return 0 when the number is unknown; the growth check is then
  // skipped, as on a single processor.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(ThreadsOfProcess(), before);
  }
  engine->Release();
  // Counted at once, with no waiting or retry, so helpers that end shortly after Release would
  // fail the test.
  EXPECT_EQ(ThreadsOfProcess(), before);
}
#endif

}  // namespace
