// HandleObject.h - the common head of every object behind a HANDLE.
//
// This library is linked statically into several shared libraries, so a
// handle made by one copy of the code may be used or closed by another. No
// copy keeps a registry: a HANDLE points to an object that carries its kind,
// its reference count and its own state, laid out the same by every copy,
// and operations find everything they need in the object itself.
#ifndef QEL_WIN32_HANDLE_OBJECT_H
#define QEL_WIN32_HANDLE_OBJECT_H

#include <atomic>
#include <cstdint>

#include "platform/QelWin32.h"

namespace qel::win32 {

enum class HandleKind : uint32_t {
  File = 0x454C4946u,    // "FILE"
  Thread = 0x44524854u,  // "THRD"
};

// First member of every handle object.
struct HandleHead {
  HandleKind kind;
  std::atomic<uint32_t> references;
};

// The head of handle, or null (last error ERROR_INVALID_HANDLE) for a null,
// INVALID_HANDLE_VALUE or wrong-kind handle.
HandleHead* HeadOf(HANDLE handle, HandleKind kind);

// Last error from an errno value, for the file operations.
DWORD ErrorFromErrno(int error);

// Per-kind parts of CloseHandle.
BOOL CloseFileObject(HandleHead* head);
BOOL CloseThreadObject(HandleHead* head);

}  // namespace qel::win32

#endif  // QEL_WIN32_HANDLE_OBJECT_H
