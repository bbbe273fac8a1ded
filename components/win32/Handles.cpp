// Handles.cpp - last error, handle look-up and CloseHandle.
#include <cerrno>

#include "HandleObject.h"

namespace {
// Per thread, as on Windows; each module that links this library has its
// own copy, which is enough because a thread reads the error that the same
// module's call has just set.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

namespace qel::win32 {

static HandleHead* AnyHeadOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<HandleHead*>(handle);
}

HandleHead* HeadOf(HANDLE handle, HandleKind kind) {
  HandleHead* head = AnyHeadOf(handle);
  if (head == nullptr || head->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return head;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace qel::win32

BOOL CloseHandle(HANDLE object) {
  using namespace qel::win32;
  HandleHead* head = AnyHeadOf(object);
  if (head != nullptr) {
    switch (head->kind) {
      case HandleKind::File: return CloseFileObject(head);
      case HandleKind::Thread: return CloseThreadObject(head);
      case HandleKind::Event: return CloseEventObject(head);
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
