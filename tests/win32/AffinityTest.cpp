// GetProcessAffinityMask of the Win32 subset: the calling thread's affinity,
// as a thread narrowed with sched_setaffinity sees it, and only for the
// current process's pseudo handle.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

#include "QelWin32.h"

namespace {

TEST(Affinity, ProcessMaskIsTheCallingThreadsAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  DWORD_PTR whole = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &whole, &system));
  EXPECT_EQ(static_cast<int>(__builtin_popcountll(whole)), CPU_COUNT(&allowed));
  EXPECT_EQ(whole & ~system, 0u) << "the process mask lies inside the system's";

  // Each allowed processor (of the first 64) alone, on a thread of its own.
  for (int p = 0; p < 64; ++p) {
    if (!CPU_ISSET(p, &allowed)) continue;
    DWORD_PTR mask = 0;
    BOOL ok = FALSE;
    std::thread narrowed([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(p, &one);
      if (sched_setaffinity(0, sizeof one, &one) == 0) ok = GetProcessAffinityMask(GetCurrentProcess(), &mask, &system);
    });
    narrowed.join();
    EXPECT_TRUE(ok) << "processor " << p;
    EXPECT_EQ(mask, DWORD_PTR{1} << p) << "processor " << p;
  }
}

TEST(Affinity, RefusesOtherHandlesAndMissingMasks) {
  DWORD_PTR process = 0, system = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetProcessAffinityMask(nullptr, &process, &system));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), nullptr, &system));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), &process, nullptr));
  EXPECT_EQ(process, 0u) << "nothing written on failure";
}

}  // namespace
