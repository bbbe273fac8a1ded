// A host that unloads the library as soon as Release has returned, as hosts
// that load decoders as plug-ins do: it loads the library by name, scans,
// releases and unloads at once, many times, with the release in each place
// a host may put it. A library thread still in the library's code when it
// is unloaded crashes the program; a release that waits for the end
// notification to return deadlocks the last case (found by a bounded wait).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "LoadedLibrary.h"
#include "QelDvAviDecode.h"
#include "support/ProcessThreads.h"

namespace qel::test {
namespace {

constexpr int kRounds = 25;  // per case
const auto kLimit = std::chrono::seconds(60);  // bounds a broken run; measures nothing

// One flag a thread waits for, set once.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit, [&] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

// The host's target: what it does inside SCENE_MSG_END is the case's.
class Target : public ISceneChgNotify {
 public:
  std::function<void()> atEnd;
  Signal ended;  // set when the end notification has done its part
  std::atomic<unsigned int> outcome{0xFFFFFFFFu};
  std::atomic<int> errors{0};

  void Notify(unsigned int id, unsigned int value) override {
    if (id != SCENE_MSG_END) return;
    outcome = value;
    if (atEnd) atEnd();
    ended.Set();
    // Still inside the library's thread when the host goes on: the window in
    // which an unload finds a library thread in its code.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void NotifyError(unsigned int) override { ++errors; }
};

enum class Release {
  AfterTheEnd,       // the host's thread, once the end notification came
  InsideTheEnd,      // the end notification itself
  WhileTheEndWaits,  // the host's thread, while the end notification waits for it
};

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// One round: load, open, describe, scan (stopped at once in the last case),
// release where the case says, unload at once.
void RunRound(Release where, int round) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded());
  const Factory create = library.factory();
  ASSERT_NE(create, nullptr);
  CQelDvAviDecode* decoder = nullptr;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  const std::wstring path = Widen(QEL_TEST_DATA_DIR "/pal-type2.avi");
  ASSERT_EQ(create(&decoder, path.c_str(), mode), DVAVI_OK);
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(decoder->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  decoder->ReleaseMediaInfo(info);

  Target target;
  Signal released;
  std::atomic<bool> releaseReturned{false};
  if (where == Release::InsideTheEnd) {
    target.atEnd = [&] {
      decoder->Release();
      releaseReturned = true;
    };
  } else if (where == Release::WhileTheEndWaits) {
    target.atEnd = [&] { EXPECT_TRUE(released.Wait()) << "the release waited for the end notification"; };
  }
  const int normalPriority = 0;  // THREAD_PRIORITY_NORMAL
  ASSERT_EQ(decoder->StartSceneDetect(0, 9, 1 + round % 9, &target, normalPriority), DVAVI_OK);
  switch (where) {
    case Release::AfterTheEnd:
      ASSERT_TRUE(target.ended.Wait());
      decoder->Release();
      break;
    case Release::InsideTheEnd:
      ASSERT_TRUE(target.ended.Wait());
      EXPECT_TRUE(releaseReturned.load());
      break;
    case Release::WhileTheEndWaits:
      decoder->StopSceneDetect();
      decoder->Release();  // stops and waits, but not for the end notification to return
      released.Set();
      ASSERT_TRUE(target.ended.Wait());  // the target lives until its end notification ran
      break;
  }
  library.Unload();  // at once: the end notification may still be returning
  EXPECT_TRUE(target.outcome == SCENE_DONE || target.outcome == SCENE_STOPPED) << target.outcome;
  EXPECT_EQ(target.errors.load(), 0);
}

class HostUnload : public ::testing::TestWithParam<Release> {};

// Waits until the process has at most `count` threads, or a few seconds
// have passed; the count then. Threads that end detached are seen to end
// only from outside.
int ThreadsOnceAtMost(int count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ThreadsOfProcess() > count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ThreadsOfProcess();
}

TEST_P(HostUnload, UnloadRightAfterReleaseManyTimes) {
  const int before = ThreadsOfProcess();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    RunRound(GetParam(), round);
    if (HasFatalFailure()) return;
  }
  // Every library thread ends: none is left waiting or suspended. The
  // system may keep a helper thread or two for the process once a COM
  // apartment has run (Wine starts one for its desktop); a thread left per
  // round would show as kRounds more.
  constexpr int kSystemHelpers = 2;
  EXPECT_LE(ThreadsOnceAtMost(before + kSystemHelpers, std::chrono::seconds(20)), before + kSystemHelpers);
}

INSTANTIATE_TEST_SUITE_P(EveryPlaceOfRelease, HostUnload,
                         ::testing::Values(Release::AfterTheEnd, Release::InsideTheEnd, Release::WhileTheEndWaits),
                         [](const ::testing::TestParamInfo<Release>& info) {
                           switch (info.param) {
                             case Release::AfterTheEnd: return std::string("AfterTheEnd");
                             case Release::InsideTheEnd: return std::string("InsideTheEnd");
                             default: return std::string("WhileTheEndWaits");
                           }
                         });

}  // namespace
}  // namespace qel::test
