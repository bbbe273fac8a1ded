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
#include <dlfcn.h>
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
  WaitableHead waitable;  // changed: any change below
  // Guarded by waitable.mutex:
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

void Release(ThreadObject* thread) { ReleaseWaitable(thread); }

using LockedThread = Locked<ThreadObject>;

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

// Keeps this module loaded while a thread it started still runs its code:
// the C library runs a thread's thread_local destructors after the thread
// has returned from ThreadTop, and glibc unloads no module whose
// thread_local destructors are still pending, so a host may unload the
// module while the thread ends. The destructor must do something, or no
// destructor would be registered.
struct ModulePin {
  volatile bool held = false;
  ~ModulePin() { held = false; }
};
thread_local ModulePin t_modulePin;

void* ThreadTop(void* context) {
  t_modulePin.held = true;
  ThreadObject* thread = static_cast<ThreadObject*>(context);
  pthread_mutex_lock(&thread->waitable.mutex);
  RecordStart(thread);
  pthread_cond_broadcast(&thread->waitable.changed);
  while (thread->suspendCount > 0 && !thread->released) pthread_cond_wait(&thread->waitable.changed, &thread->waitable.mutex);
  const bool runs = !thread->released;
  pthread_mutex_unlock(&thread->waitable.mutex);

  DWORD exitCode = 0;
  if (runs) {
    try {
      exitCode = thread->procedure(thread->argument);
    } catch (const EndThreadRequest& request) {
      exitCode = request.exitCode;
    }
  }

  pthread_mutex_lock(&thread->waitable.mutex);
  if (!thread->ended) {
    thread->ended = true;
    thread->exitCode = exitCode;
  }
  pthread_cond_broadcast(&thread->waitable.changed);
  pthread_mutex_unlock(&thread->waitable.mutex);
  Release(thread);
  return nullptr;
}

ThreadObject* NewThreadObject(ThreadProcedure procedure, void* argument, bool suspended) {
  ThreadObject* thread = new (std::nothrow) ThreadObject;
  if (thread == nullptr) return nullptr;
  thread->waitable.head.kind = HandleKind::Thread;
  thread->waitable.head.references.store(2u, std::memory_order_relaxed);  // the handle and the thread
  if (!InitializeWaitable(&thread->waitable)) {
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
      pthread_cond_broadcast(&thread->waitable.changed);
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
      thread->waitable.head.references.store(1u, std::memory_order_relaxed);
      Release(thread);
    }
    errno = EAGAIN;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  LockedThread locked(thread);
  // The thread's id and scheduling values are known once it has started.
  while (!thread->started) pthread_cond_wait(&thread->waitable.changed, &thread->waitable.mutex);
  if (threadId != nullptr) *threadId = static_cast<unsigned>(thread->tid);
  return reinterpret_cast<uintptr_t>(thread);
}

void _endthreadex(unsigned exitCode) { throw EndThreadRequest{exitCode}; }

DWORD ResumeThread(HANDLE handle) {
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return static_cast<DWORD>(-1);
  LockedThread locked(thread);
  const DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) pthread_cond_broadcast(&thread->waitable.changed);
  return previous;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
      static_cast<HandleHead*>(handle)->kind == HandleKind::Event) {
    return WaitForEvent(static_cast<HandleHead*>(handle), milliseconds);
  }
  ThreadObject* thread = ThreadOf(handle);
  if (thread == nullptr) return WAIT_FAILED;
  LockedThread locked(thread);
  if (milliseconds == INFINITE) {
    while (!thread->ended) pthread_cond_wait(&thread->waitable.changed, &thread->waitable.mutex);
    return WAIT_OBJECT_0;
  }
  const struct timespec deadline = DeadlineAfter(milliseconds);
  while (!thread->ended) {
    if (pthread_cond_timedwait(&thread->waitable.changed, &thread->waitable.mutex, &deadline) == ETIMEDOUT) break;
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
  pthread_cond_broadcast(&thread->waitable.changed);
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

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (flags != GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Dl_info info;
  if (dladdr(moduleName, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The module holding the address is loaded: opening it again only counts.
  // The program itself is not found by its name; it is never unloaded.
  *module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (*module == nullptr) *module = dlopen(nullptr, RTLD_NOW);
  if (*module == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  // Safe inside the module itself: the thread's pin keeps it loaded until
  // the thread has left it.
  if (module != nullptr) dlclose(module);
  _endthreadex(exitCode);
  for (;;) pause();  // _endthreadex does not return
}
