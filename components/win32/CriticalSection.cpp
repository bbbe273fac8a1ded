// CriticalSection.cpp - recursive locks on pthread mutexes.
#include <cstdlib>

#include "QelWin32.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  // Neither call fails for a valid attribute object and a recursive type;
  // like its Windows counterpart this function cannot report a failure.
  if (pthread_mutexattr_init(&attributes) != 0) std::abort();
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&section->mutex, &attributes) != 0) std::abort();
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }
