// Affinity.cpp - GetCurrentProcess and GetProcessAffinityMask.
//
// Linux: the calling thread's affinity (what taskset or sched_setaffinity
// gave it, and what every thread it starts inherits). Elsewhere on POSIX no
// affinity is known: every online processor.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "QelWin32.h"

namespace {

constexpr unsigned kMaskBits = sizeof(DWORD_PTR) * 8;

DWORD_PTR BitOf(unsigned long processor) { return DWORD_PTR{1} << (processor % kMaskBits); }

// Every online processor, numbered from 0.
DWORD_PTR SystemMask() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  DWORD_PTR mask = 0;
  for (long p = 0; p < (online > 0 ? online : 1); ++p) mask |= BitOf(static_cast<unsigned long>(p));
  return mask;
}

#if defined(__linux__)
// The calling thread's affinity; 0 if it cannot be read. The set is sized
// for the kernel's processor count, which may exceed CPU_SETSIZE.
DWORD_PTR ThreadMask() {
  for (size_t count = CPU_SETSIZE; count <= (size_t{1} << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(count);
    if (sched_getaffinity(0, size, set) == 0) {
      DWORD_PTR mask = 0;
      for (size_t p = 0; p < count; ++p) {
        if (CPU_ISSET_S(p, size, set)) mask |= BitOf(p);
      }
      CPU_FREE(set);
      return mask;
    }
    CPU_FREE(set);
    if (errno != EINVAL) return 0;  // EINVAL: the kernel's set is larger
  }
  return 0;
}
#else
DWORD_PTR ThreadMask() { return SystemMask(); }
#endif

}  // namespace

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }  // (HANDLE)-1, as on Windows

BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (processMask == nullptr || systemMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD_PTR mask = ThreadMask();
  if (mask == 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  *processMask = mask;
  *systemMask = SystemMask() | mask;
  return TRUE;
}
