// Tests of the critical sections: recursive ownership and mutual exclusion.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "QelWin32.h"

namespace {

// Whether another thread could take the lock right now.
bool FreeForOthers(CRITICAL_SECTION* section) {
  bool free = false;
  std::thread other([&] {
    const int result = pthread_mutex_trylock(&section->mutex);
    free = result == 0;
    if (free) pthread_mutex_unlock(&section->mutex);
  });
  other.join();
  return free;
}

TEST(CriticalSectionTest, OwnerEntersAgainAndLeavesAsOften) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // would deadlock if not recursive
  EXPECT_FALSE(FreeForOthers(&section));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(FreeForOthers(&section));
  LeaveCriticalSection(&section);
  EXPECT_TRUE(FreeForOthers(&section));
  DeleteCriticalSection(&section);
}

TEST(CriticalSectionTest, KeepsThreadsApart) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;  // guarded by section only
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&section);
}

}  // namespace
