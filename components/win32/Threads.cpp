// Threads.cpp - _beginthreadex and the thread operations over pthreads.
//
// A thread object is shared by its handle and by the running thread, each
// holding one reference, and every operation holds one more while it works,
// so a handle may be closed while the thread runs (the thread then frees the
// object when it ends) and the thread may end while a waiter still waits.
// Threads are detached: nobody joins them, the object's own condition
// variable tells waiters that the procedure has returned.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "HandleObject.h"

namespace qel::win32 {

// Thrown by _endthreadex and caught at the top of the thread. Named outside
// any anonymous namespace so that a copy of this library in another module
// throws a type this copy's handler matches.
struct EndThreadRequest {
  unsigned exitCode;
};

namespace {

typedef unsigned(__stdcall* ThreadProcedure)(void*);

struct ThreadObject {
  HandleHead head;
  pthread_mutex_t mutex;
  pthread_cond_t changed;  // any change below; CLOCK_MONOTONIC
  // Guarded by mutex:
  bool started;        // the OS thread runs and has set tid and baseNice
  DWORD suspendCount;  // 1 for CREATE_SUSPENDED until resumed
  bool released;       // terminated or closed before ever running: skip the procedure
  bool ended;          // exitCode is final
  DWORD exitCode;
  int priority;  // the Windows value last set
  long tid;
  int baseNice;
  // Set before the thread starts, read only by it:
  ThreadProcedure procedure;
  void* argument;
};

ThreadObject* ThreadOf(HANDLE handle) { return reinterpret_cast<ThreadObject*>(HeadOf(handle, HandleKind::Thread)); }

void Release(ThreadObject* thread) {
  if (thread->head.references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pthread_cond_destroy(&thread->changed);
    pthread_mutex_destroy(&thread->mutex);
    delete thread;
  }
}

// One reference and the lock for the span of an operation.
class LockedThread {
 public:
  explicit LockedThread(ThreadObject* thread) : m_thread(thread) {
    m_thread->head.references.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_lock(&m_thread->mutex);
  }
  ~LockedThread() {
    pthread_mutex_unlock(&m_thread->mutex);
    Release(m_thread);
  }
  LockedThread(const LockedThread&) = delete;
  LockedThread& operator=(const LockedThread&) = delete;
  ThreadObject* operator->() const { return m_thread; }
  ThreadObject* get() const { return m_thread; }

 private:
  ThreadObject* m_thread;
};

bool IsValidPriority(int priority) {
  return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
         (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

// Lowers the OS thread's nice value for priorities below normal. Raising
// above the process's value needs privileges and could starve other work,
// so normal and higher priorities all mean the value the thread began with.
// Called with the lock held, once the thread has started.
void ApplyPriority(ThreadObject* thread) {
#if defined(__linux__)
  int nice = thread->baseNice;
  if (thread->priority == THREAD_PRIORITY_IDLE) nice = 19;
  else if (thread->priority < THREAD_PRIORITY_NORMAL) nice = thread->baseNice - thread->priority;
  if (nice > 19) nice = 19;
  // May fail when returning towards the starting value without privileges;
  // the stored priority still reads back.
  setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), nice);
#else
  (void)thread;
#endif
}

void RecordStart(ThreadObject* thread) {
#if defined(__linux__)
  thread->tid = static_cast<long>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  thread->baseNice = errno == 0 ? nice : 0;
#else
  thread->tid = static_cast<long>(reinterpret_cast<uintptr_t>(thread) & 0x7FFFFFFF);
  thread->baseNice = 0;
#endif
  thread->started = true;
}

void* ThreadTop(void* context) {
  ThreadObject* thread = static_cast<ThreadObject*>(context);
  pthread_mutex_lock(&thread->mutex);
  RecordStart(thread);
  pthread_cond_broadcast(&thread->changed);
  while (thread->suspendCount > 0 && !thread->released) pthread_cond_wait(&thread->changed, &thread->mutex);
  const bool runs = !thread->released;
  pthread_mutex_unlock(&thread->mutex);

  DWORD exitCode = 0;
  if (runs) {
    try {
      exitCode = thread->procedure(thread->argument);
    } catch (const EndThreadRequest& request) {
      exitCode = request.exitCode;
    }
  }

  pthread_mutex_lock(&thread->mutex);
  if (!thread->ended) {
    thread->ended = true;
    thread->exitCode = exitCode;
  }
  pthread_cond_broadcast(&thread->changed);
  pthread_mutex_unlock(&thread->mutex);
  Release(thread);
  return nullptr;
}

ThreadObject* NewThreadObject(ThreadProcedure procedure, void* argument, bool suspended) {
  ThreadObject* thread = new (std::nothrow) ThreadObject;
  if (thread == nullptr) return nullptr;
  thread->head.kind = HandleKind::Thread;
  thread->head.references.store(2u, std::memory_order_relaxed);  // the handle and the thread
  pthread_condattr_t attributes;
  bool ready = pthread_condattr_init(&attributes) == 0;
  if (ready) {
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    ready = pthread_cond_init(&thread->changed, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
  }
  if (ready && pthread_mutex_init(&thread->mutex, nullptr) != 0) {
    pthread_cond_destroy(&thread->changed);
    ready = false;
  }
  if (!ready) {
    delete thread;
    return nullptr;
  }
  thread->started = false;
  thread->suspendCount = suspended ? 1u : 0u;
  thread->released = false;
  thread->ended = false;
  thread->exitCode = STILL_ACTIVE;
  thread->priority = THREAD_PRIORITY_NORMAL;
  thread->tid = 0;
  thread->baseNice = 0;
  thread->procedure = procedure;
  thread->argument = argument;
  return thread;
}

bool StartOsThread(ThreadObject* thread, unsigned stackSize) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // As on Windows, a requested size only ever enlarges the default stack.
  size_t defaultSize = 0;
  if (stackSize != 0 && pthread_attr_getstacksize(&attributes, &defaultSize) == 0 && stackSize > defaultSize) {
    pthread_attr_setstacksize(&attributes, stackSize);
  }
  pthread_t id;
  const bool started = pthread_create(&id, &attributes, ThreadTop, thread) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

BOOL CloseThreadObject(HandleHead* head) {
  ThreadObject* thread = reinterpret_cast<ThreadObject*>(head);
  {
    LockedThread locked(thread);
    // Nobody can resume a thread whose handle is gone: let it end unrun.
    if (thread->suspendCount > 0 && !thread->ended) {
      thread->released = true;
      pthread_cond_broadcast(&thread->changed);
    }
  }
  Release(thread);  // the handle's reference
  return TRUE;
}

}  // namespace qel::win32

using namespace qel::win32;

uintptr_t _beginthreadex(void* /*security*/, unsigned stackSize, unsigned(__stdcall* startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId) {
  if (startAddress == nullptr) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ThreadObject* thread = NewThreadObject(startAddress, argList, (initFlag & CREATE_SUSPENDED) != 0);
  if (thread == nullptr || !StartOsThread(thread, stackSize)) {
    if (thread != nullptr) {
      thread->head.references.store(1u, std::memory_order_relaxed);
      Release(thread);
    }
    errno = EAGAIN;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  LockedThread locked(thread);
  // The thread's id and scheduling values are known once it has started.
  while (!thread->started) pthread_cond_wait(&thread->changed, &thread->mutex);
  if (threadId != nullptr) *threadId = static_cast<unsigned>(thread->tid);
  return reinterpret_cast<uintptr_t>(thread);
}

void _endthreadex(unsigned exitCode) { throw EndThreadRequest{exitCode}; }

DWORD ResumeThread(HANDLE handle) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return static_cast<DWORD>(-1);
  LockedThread locked(thread);
  const DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) pthread_cond_broadcast(&thread->changed);
  return previous;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return WAIT_FAILED;
  LockedThread locked(thread);
  if (milliseconds == INFINITE) {
    while (!thread->ended) pthread_cond_wait(&thread->changed, &thread->mutex);
    return WAIT_OBJECT_0;
  }
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (!thread->ended) {
    if (pthread_cond_timedwait(&thread->changed, &thread->mutex, &deadline) == ETIMEDOUT) break;
  }
  return thread->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LockedThread locked(thread);
  *exitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return FALSE;
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LockedThread locked(thread);
  thread->priority = priority;
  if (!thread->ended) ApplyPriority(thread);
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  LockedThread locked(thread);
  return thread->priority;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return FALSE;
  LockedThread locked(thread);
  if (thread->ended) return TRUE;
  if (thread->suspendCount == 0) {
    // Its procedure may be running; there is no safe way to stop it.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  thread->suspendCount = 0;
  thread->released = true;
  thread->ended = true;
  thread->exitCode = exitCode;
  pthread_cond_broadcast(&thread->changed);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec remaining;
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
