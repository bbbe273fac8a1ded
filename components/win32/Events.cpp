// Events.cpp - unnamed manual- and auto-reset events over a mutex and a
// condition variable (a WaitableHead, as thread objects are), so that
// closing the handle never frees an event that SetEvent or a waiter still
// uses; and the parts every waitable object shares.
#include <cerrno>
#include <new>

#include "HandleObject.h"

namespace qel::win32 {

namespace {

struct EventObject {
  WaitableHead waitable;
  bool manualReset;
  bool signalled;  // guarded by waitable.mutex
};

EventObject* EventOf(HANDLE handle) { return reinterpret_cast<EventObject*>(HeadOf(handle, HandleKind::Event)); }

using LockedEvent = Locked<EventObject>;

// SetEvent and ResetEvent.
BOOL Signal(HANDLE handle, bool signalled) {
  EventObject* object = EventOf(handle);
  if (object == nullptr) return FALSE;
  LockedEvent event(object);
  event->signalled = signalled;
  // An auto-reset event releases one waiter, but a waiter that timed out
  // must not take the wake-up of another: wake all, one finds it signalled.
  if (signalled) pthread_cond_broadcast(&event->waitable.changed);
  return TRUE;
}

}  // namespace

bool InitializeWaitable(WaitableHead* object) {
  pthread_condattr_t attributes;
  bool ready = pthread_condattr_init(&attributes) == 0;
  if (ready) {
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    ready = pthread_cond_init(&object->changed, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
  }
  if (ready && pthread_mutex_init(&object->mutex, nullptr) != 0) {
    pthread_cond_destroy(&object->changed);
    ready = false;
  }
  return ready;
}

struct timespec DeadlineAfter(DWORD milliseconds) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

BOOL CloseEventObject(HandleHead* head) {
  ReleaseWaitable(reinterpret_cast<EventObject*>(head));  // the handle's reference
  return TRUE;
}

DWORD WaitForEvent(HandleHead* head, DWORD milliseconds) {
  EventObject* const object = reinterpret_cast<EventObject*>(head);
  LockedEvent event(object);
  if (milliseconds == INFINITE) {
    while (!event->signalled) pthread_cond_wait(&event->waitable.changed, &event->waitable.mutex);
  } else {
    const struct timespec deadline = DeadlineAfter(milliseconds);
    while (!event->signalled) {
      if (pthread_cond_timedwait(&event->waitable.changed, &event->waitable.mutex, &deadline) == ETIMEDOUT) break;
    }
    if (!event->signalled) return WAIT_TIMEOUT;
  }
  if (!event->manualReset) event->signalled = false;
  return WAIT_OBJECT_0;
}

}  // namespace qel::win32

using namespace qel::win32;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*security*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  EventObject* event = new (std::nothrow) EventObject;
  if (event == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  event->waitable.head.kind = HandleKind::Event;
  event->waitable.head.references.store(1u, std::memory_order_relaxed);  // the handle
  if (!InitializeWaitable(&event->waitable)) {
    delete event;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  event->manualReset = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  return event;
}

BOOL SetEvent(HANDLE handle) { return Signal(handle, true); }

BOOL ResetEvent(HANDLE handle) { return Signal(handle, false); }
