// Tests of the thread half of the Win32 subset: suspended start, resume,
// waits, exit codes, _endthreadex, TerminateThread, priorities, and that no
// path leaves a thread behind.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ProcessCounts.h"
#include "QelWin32.h"

namespace {

// A one-way signal between threads.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter that has just found it false can't miss the
  // notification before it goes to sleep.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Returns at once when the gate was opened earlier, since the flag is never reset. The predicate
  // also covers spurious wakeups.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Shared between a test and its thread. The wait and result members are plain and read without a
// lock, so they have to be set before the thread starts, and the object must live until finished
// is true or the thread has ended.
struct Work {
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};  // the procedure's last access
  Gate release;  // the procedure waits for it when wait is set
  bool wait = false;
  unsigned result = 7;
};

unsigned __stdcall DoWork(void* context) {
  Work* work = static_cast<Work*>(context);
  work->runs.fetch_add(1);
  if (work->wait) work->release.Wait();
  // Copied out before finished is set, because from then on the test may destroy the Work object.
  const unsigned result = work->result;
  work->finished.store(true);
  return result;
}

// A failed _beginthreadex returns 0, which arrives here as a null handle; callers assert against
// that.
HANDLE Start(Work* work, unsigned flags) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DoWork, work, flags, nullptr));
}

// The starting value is a code that no test expects, so a call that claims success without storing
// a code is noticed.
DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0xDEADu;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_threadsBefore = qel::test::ThreadCount(); }
  // Every test ends with no thread of its own left (threads of earlier tests
  // may still be ending when the count is first taken).
  void TearDown() override {
    // Polled, because a thread can still be listed for a moment after its handle is signalled. The
    // comparison is "at most", since a leftover of an earlier test may have been counted at the
    // start and gone since.
    EXPECT_TRUE(qel::test::Eventually([this] { return qel::test::ThreadCount() <= m_threadsBefore; }));
  }
  int m_threadsBefore = 0;
};

// Both the immediate and the timed wait must time out with the procedure not run. Only
// ResumeThread lets it start, and its return value of 7 then becomes the exit code.
TEST_F(ThreadsTest, SuspendedThreadRunsOnlyOnceResumed) {
  Work work;
  unsigned id = 0;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DoWork, &work, CREATE_SUSPENDED, &id));
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  EXPECT_EQ(work.runs.load(), 0);

  EXPECT_EQ(ResumeThread(thread), 1u);  // the previous suspend count
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_EQ(ExitCodeOf(thread), 7u);
  EXPECT_EQ(ResumeThread(thread), 0u);  // not suspended
  // An ended thread's handle is signalled for good.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ThreadsTest, StillActiveWhileRunningAndSeveralWaitersWake) {
  Work work;
  work.wait = true;
  work.result = 0x12345678u;
  HANDLE thread = Start(&work, 0);
  ASSERT_NE(thread, nullptr);
  // Makes sure that the procedure has really begun, so that STILL_ACTIVE is checked on a running
  // thread and not on one just starting.
  ASSERT_TRUE(qel::test::Eventually([&] { return work.runs.load() == 1; }));
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the waiters run.
    waiters.emplace_back([&, i] {
      // Even waiters block without limit, odd ones come back every 5 ms and wait again, so both an
      // untimed and a repeated timed wait have to see the end of the thread.
      if (i % 2 == 0) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
      } else {
        while (WaitForSingleObject(thread, 5) == WAIT_TIMEOUT) {
        }
      }
      woken.fetch_add(1);
    });
  }
  // Holds whether or not the waiters have reached their wait yet: the gate is closed, so the
  // thread can't have ended.
  EXPECT_EQ(woken.load(), 0);
  work.release.Open();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), 4);
  EXPECT_EQ(ExitCodeOf(thread), 0x12345678u);
  CloseHandle(thread);
}

// ---------------------------------------------------------------------------
// _endthreadex.
struct EndingWork {
  // Plain flags are enough, because the test reads them only after the wait has shown that the
  // thread is over.
  bool destructorRan = false;
  bool pastEnd = false;
};

struct SetsOnDestruction {
  bool* flag;
  ~SetsOnDestruction() { *flag = true; }
};

// Ends the thread one call below its procedure. The guard's destructor runs only if _endthreadex
// unwinds the stack, and pastEnd stays false only if it never returns.
void EndDeepInside(EndingWork* work) {
  SetsOnDestruction guard{&work->destructorRan};
  _endthreadex(42);
  work->pastEnd = true;
}

unsigned __stdcall EndsItself(void* context) {
  EndingWork* work = static_cast<EndingWork*>(context);
  EndDeepInside(work);
  work->pastEnd = true;
  // Differs from 42, so an exit code taken from a normal return would be noticed.
  return 1;
}

TEST_F(ThreadsTest, EndthreadexEndsTheThreadWithItsCode) {
  EndingWork work;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndsItself, &work, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 42u);
  EXPECT_TRUE(work.destructorRan);
  EXPECT_FALSE(work.pastEnd);
  CloseHandle(thread);
}

// ---------------------------------------------------------------------------
// Threads that never run, and handles closed early.
TEST_F(ThreadsTest, TerminatedBeforeResumeNeverRuns) {
  Work work;
  HANDLE thread = Start(&work, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  // Uses the largest code, which must come back unchanged and not be taken for an error value.
  EXPECT_TRUE(TerminateThread(thread, 0xFFFFFFFFu));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 0xFFFFFFFFu);
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_TRUE(TerminateThread(thread, 5));  // already ended: no change
  EXPECT_EQ(ExitCodeOf(thread), 0xFFFFFFFFu);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(qel::test::Eventually([this] { return qel::test::ThreadCount() <= m_threadsBefore; }));
  EXPECT_EQ(work.runs.load(), 0);
}

// Only a thread that hasn't been resumed can be terminated here. For a running one the call fails
// with ERROR_NOT_SUPPORTED and the thread goes on to its own exit code, 7.
TEST_F(ThreadsTest, RunningThreadCannotBeTerminated) {
  Work work;
  work.wait = true;
  HANDLE thread = Start(&work, 0);
  ASSERT_NE(thread, nullptr);
  SetLastError(0);
  EXPECT_FALSE(TerminateThread(thread, 3));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // Must come before the unlimited wait, which would otherwise never return.
  work.release.Open();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 7u);
  CloseHandle(thread);
}

// Closing the only handle to a suspended thread has to end it without running its procedure, since
// nothing could resume it later. All eight share one Work, so a single run would show.
TEST_F(ThreadsTest, ClosingANeverResumedThreadReleasesIt) {
  Work work;
  for (int i = 0; i < 8; ++i) {
    HANDLE thread = Start(&work, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
  }
  EXPECT_TRUE(qel::test::Eventually([this] { return qel::test::ThreadCount() <= m_threadsBefore; }));
  EXPECT_EQ(work.runs.load(), 0);
}

TEST_F(ThreadsTest, ClosedRunningThreadGoesOnAndFreesItself) {
  Work work;
  work.wait = true;
  HANDLE thread = Start(&work, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  work.release.Open();
  // The handle is gone, so this flag is the only way to learn that the thread is done with work,
  // which lives on this stack frame.
  EXPECT_TRUE(qel::test::Eventually([&] { return work.finished.load(); }));
  EXPECT_TRUE(qel::test::Eventually([this] { return qel::test::ThreadCount() <= m_threadsBefore; }));
  EXPECT_EQ(work.runs.load(), 1);
}

// ---------------------------------------------------------------------------
// Priorities.
struct NiceProbe {
  Gate measure;
  int nice = 0;
};

// On Linux getpriority with PRIO_PROCESS and 0 reports the calling thread's nice value, so it has
// to be read inside the thread itself.
unsigned __stdcall ReadOwnNice(void* context) {
  NiceProbe* probe = static_cast<NiceProbe*>(context);
  probe->measure.Wait();
  errno = 0;
  probe->nice = getpriority(PRIO_PROCESS, 0);
  return 0;
}

TEST_F(ThreadsTest, PrioritiesAreStoredAndLowerOnesApplied) {
  NiceProbe probe;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReadOwnNice, &probe, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  // LOWEST comes again at the end, so that it is the priority in force for the nice check below.
  for (int priority : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                       THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                       THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_LOWEST}) {
    EXPECT_TRUE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetThreadPriority(thread), priority);
  }
  // Values just outside the accepted ones: the normal range is -2 to 2, and -15 and 15 stand alone
  // for IDLE and TIME_CRITICAL.
  for (int bad : {-3, 3, 16, -16}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread, bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The refused values must leave the last accepted priority in place.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);

  errno = 0;
  const int processNice = getpriority(PRIO_PROCESS, 0);
  ResumeThread(thread);
  probe.measure.Open();
  WaitForSingleObject(thread, INFINITE);
#if defined(__linux__)
  // Two steps below normal is two nice steps; set while the thread was
  // suspended, in force once it runs.
  EXPECT_EQ(probe.nice, processNice + 2 > 19 ? 19 : processNice + 2);
#else
  (void)processNice;
#endif
  CloseHandle(thread);
}

// ---------------------------------------------------------------------------
// Arguments and the rest.
TEST_F(ThreadsTest, RefusesNullProcedureAndWrongHandles) {
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(errno, EINVAL);
  DWORD code;
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(bad), 0xFFFFFFFFu);
    EXPECT_FALSE(GetExitCodeThread(bad, &code));
    EXPECT_FALSE(TerminateThread(bad, 0));
    EXPECT_FALSE(SetThreadPriority(bad, 0));
  }
  Work work;
  HANDLE thread = Start(&work, 0);
  ASSERT_NE(thread, nullptr);
  // The handle is valid this time, so the null output pointer is what gets refused, with a
  // different error.
  EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST_F(ThreadsTest, LargeStackRequestsAreHonoured) {
  struct Deep {
    static unsigned __stdcall Run(void*) {
      // Volatile keeps the compiler from dropping the array. Writing its first and last byte
      // touches both ends of 12 MiB, which fits only if the requested 16 MiB stack was really
      // given; the sum 1 + 2 is the exit code checked below.
      volatile char big[12 << 20];  // beyond the usual 8 MiB default
      big[0] = 1;
      big[sizeof big - 1] = 2;
      return big[0] + big[sizeof big - 1];
    }
  };
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 16u << 20, Deep::Run, nullptr, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  EXPECT_EQ(ExitCodeOf(thread), 3u);
  CloseHandle(thread);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  // Only has to return; no time is measured for it.
  Sleep(0);
}

}  // namespace
