// HandleObject.h - the common head of every object behind a HANDLE.
//
// This library is linked statically into several shared libraries, so a
// handle made by one copy of the code may be used or closed by another. No
// copy keeps a registry: a HANDLE points to an object that carries its kind,
// its reference count and its own state, laid out the same by every copy,
// and operations find everything they need in the object itself.
#ifndef QEL_WIN32_HANDLE_OBJECT_H
#define QEL_WIN32_HANDLE_OBJECT_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "QelWin32.h"

namespace qel::win32 {

enum class HandleKind : uint32_t {
  File = 0x454C4946u,    // "FILE"
  Thread = 0x44524854u,  // "THRD"
  Event = 0x544E5645u,   // "EVNT"
};

// First member of every handle object.
struct HandleHead {
  HandleKind kind;
  std::atomic<uint32_t> references;
};

// An object behind a handle that waits on a condition: its head, a mutex and
// a condition variable (CLOCK_MONOTONIC), and the state they guard. Shared
// by its handle and by every operation working on it, each holding one
// reference; the last one frees it.
struct WaitableHead {
  HandleHead head;
  pthread_mutex_t mutex;
  pthread_cond_t changed;
};

// Makes the mutex and the condition variable; false when either fails.
[[nodiscard]] bool InitializeWaitable(WaitableHead* object);

// Gives back one reference of a Object that starts with a WaitableHead.
template <typename Object>
void ReleaseWaitable(Object* object) {
  WaitableHead* waitable = &object->waitable;
  if (waitable->head.references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pthread_cond_destroy(&waitable->changed);
    pthread_mutex_destroy(&waitable->mutex);
    delete object;
  }
}

// One reference and the lock for the span of an operation.
template <typename Object>
class Locked {
 public:
  explicit Locked(Object* object) : m_object(object) {
    m_object->waitable.head.references.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_lock(&m_object->waitable.mutex);
  }
  ~Locked() {
    pthread_mutex_unlock(&m_object->waitable.mutex);
    ReleaseWaitable(m_object);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  Object* operator->() const { return m_object; }
  Object* get() const { return m_object; }
 private:
  Object* m_object;
};

// The head of handle, or null (last error ERROR_INVALID_HANDLE) for a null,
// INVALID_HANDLE_VALUE or wrong-kind handle.
[[nodiscard]] HandleHead* HeadOf(HANDLE handle, HandleKind kind);

// Last error from an errno value, for the file operations.
[[nodiscard]] DWORD ErrorFromErrno(int error);

// Per-kind parts of CloseHandle.
BOOL CloseFileObject(HandleHead* head);
BOOL CloseThreadObject(HandleHead* head);
BOOL CloseEventObject(HandleHead* head);

// WaitForSingleObject on an event.
[[nodiscard]] DWORD WaitForEvent(HandleHead* head, DWORD milliseconds);

// An absolute CLOCK_MONOTONIC time `milliseconds` from now.
struct timespec DeadlineAfter(DWORD milliseconds);

}  // namespace qel::win32

#endif  // QEL_WIN32_HANDLE_OBJECT_H
