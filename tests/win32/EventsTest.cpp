// Tests of events and module references in the Win32 subset: manual- and
// auto-reset events, timed and endless waits, events shared by threads, and
// GetModuleHandleExW with FreeLibrary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "PeerModule.h"
#include "QelWin32.h"

namespace {

// Checks events and module references of the Win32 subset by letting several threads wait on one
// handle and by taking references from code addresses. Manual-reset events stay signalled until
// reset, while an auto-reset event gives each signal to one wait. The module tests pair each
// reference gained with one release, either through FreeLibrary or by ending a thread with
// FreeLibraryAndExitThread. PeerModule supplies a second module and a thread handle of the wrong
// kind.
TEST(EventsTest, ManualResetStaysSignalledAndReleasesEveryWaiter) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  EXPECT_TRUE(SetEvent(event));
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "still signalled";
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventsTest, AutoResetReleasesOneWaiterPerSet) {
  // The third argument creates the event already signalled, so the first wait succeeds without a
  // SetEvent.
  const HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the signal";
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  // Signals do not add up: setting an auto-reset event that is still signalled changes nothing.
  // Three sets in a row could thus release fewer than three waiters and leave join hanging.
  for (int set = 1; set <= 3; ++set) {
    EXPECT_TRUE(SetEvent(event));
    // Each set lets exactly one more waiter go; wait until it has.
    while (released.load() < set) std::this_thread::yield();
    EXPECT_EQ(released.load(), set);
  }
  for (std::thread& waiter : waiters) waiter.join();
  // Three waiters used up three signals, so none may remain.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventsTest, TimedWaitEndsAfterItsTime) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // Only the lower bound is checked, as a busy machine may wake the thread much later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_TRUE(CloseHandle(event));
}

// The waiter that is released closes the handle at once, while SetEvent may
// still be returning (AddressSanitizer sees a use after the close).
TEST(EventsTest, HandleClosedByTheWaiterItReleases) {
  // The overlap of SetEvent and CloseHandle depends on timing, so it is tried many times.
  for (int round = 0; round < 200; ++round) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::thread waiter([event] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      EXPECT_TRUE(CloseHandle(event));
    });
    // The waiter may have closed the handle before this returns, so the event must not be used
    // here afterwards.
    EXPECT_TRUE(SetEvent(event));
    waiter.join();
  }
}

TEST(EventsTest, RefusesNamesAndWrongHandles) {
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"named"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(INVALID_HANDLE_VALUE));
  // A valid handle of another kind, to show that the type is checked and not just null.
  HANDLE thread = PeerStartSuspended();
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(SetEvent(thread)) << "a thread is no event";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The thread was made suspended and would never end by itself, so the wait below depends on
  // this.
  ResumeThread(thread);
  EXPECT_EQ(PeerWaitExitCodeAndClose(thread), 11u);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(ModulesTest, ReferenceFromAnAddressAndBack) {
  HMODULE peer = nullptr;
  // With this flag the name argument is read as an address inside the wanted module. Success adds
  // a reference, which FreeLibrary gives back below.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(PeerCloseHandleAddress()), &peer));
  EXPECT_NE(peer, nullptr);
  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&CloseHandle), &program));
  EXPECT_NE(program, peer);
  EXPECT_TRUE(FreeLibrary(peer));
  EXPECT_TRUE(FreeLibrary(program));

  // Starts non-null to show that a failed call clears it.
  HMODULE none = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(0, L"libc.so.6", &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(none, nullptr);
  // A local variable's address belongs to no loaded module.
  int onTheStack = 0;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&onTheStack), &none));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

// A thread that ends with FreeLibraryAndExitThread gives the reference back
// and ends with its code, destructors run, as with _endthreadex.
unsigned __stdcall EndsThroughFreeLibrary(void* context) {
  // Its destructor runs only if the stack is unwound when the thread ends, which the test sees in
  // the shared flag.
  struct Flag {
    std::atomic<bool>* unwound;
    ~Flag() { *unwound = true; }
  } flag{static_cast<std::atomic<bool>*>(context)};
  HMODULE peer = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(PeerCloseHandleAddress()), &peer)) {
    // Differs from 42, so a failure to get the reference shows up in the exit code.
    return 1;
  }
  // Gives back the reference taken above and does not return, hence no return statement follows.
  FreeLibraryAndExitThread(peer, 42);
}

TEST(ModulesTest, FreeLibraryAndExitThreadEndsTheThreadWithItsCode) {
  std::atomic<bool> unwound{false};
  const HANDLE thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndsThroughFreeLibrary, &unwound, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  // The thread writes to unwound on this stack, so it must have ended before the flag is read or
  // goes out of scope.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(unwound.load());
  EXPECT_TRUE(CloseHandle(thread));
}

}  // namespace
