// Files.cpp - CreateFileW, ReadFile, WriteFile, SetFilePointer,
// GetFileSizeEx, FlushFileBuffers, GetFileInformationByHandle over POSIX
// descriptors, and MoveFileExW, DeleteFileW by name.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // F_OFD_SETLK, F_OFD_GETLK
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

#include "HandleObject.h"
#include "WidePath.h"

namespace qel::win32 {

namespace {

static_assert(sizeof(off_t) == 8, "64-bit file positions are needed");

struct FileObject {
  HandleHead head;
  int fd;
  bool canRead;
  bool canWrite;
};

FileObject* FileOf(HANDLE handle) { return reinterpret_cast<FileObject*>(HeadOf(handle, HandleKind::File)); }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Share modes. Every handle of this layer holds shared advisory locks on
// marker bytes far beyond any real data: one for each access it has and one
// for each access it does not share. A new handle conflicts with an open one
// when an access of either is denied by the other, seen as a lock held by
// another open file description on the matching marker. The new handle takes
// its own locks before it looks, so of two opens racing each other at least
// one sees the other: a race may refuse both, never admit both.
enum ShareMarker : off_t {
  HAS_READ = 0,
  HAS_WRITE = 1,
  DENIES_READ = 2,
  DENIES_WRITE = 3,
};
constexpr off_t kShareMarkerBase = INT64_MAX - 16;

#if defined(F_OFD_SETLK) && defined(F_OFD_GETLK)
struct flock MarkerLock(short type, ShareMarker marker) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkerBase + marker;
  lock.l_len = 1;
  return lock;
}

bool HoldMarker(int fd, ShareMarker marker) {
  struct flock lock = MarkerLock(F_RDLCK, marker);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when another open file description holds marker.
bool MarkerHeldElsewhere(int fd, ShareMarker marker) {
  struct flock lock = MarkerLock(F_WRLCK, marker);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// ERROR_SUCCESS, or ERROR_SHARING_VIOLATION. Files whose file system keeps
// no locks (and write-only descriptors, which cannot hold read locks) are
// checked without holding markers of their own.
DWORD ApplyShareMode(int fd, bool wantRead, bool wantWrite, DWORD shareMode) {
  if (!wantRead && !wantWrite) return ERROR_SUCCESS;
  const bool deniesRead = (shareMode & FILE_SHARE_READ) == 0;
  const bool deniesWrite = (shareMode & FILE_SHARE_WRITE) == 0;
  if (wantRead) HoldMarker(fd, HAS_READ);
  if (wantWrite) HoldMarker(fd, HAS_WRITE);
  if (deniesRead) HoldMarker(fd, DENIES_READ);
  if (deniesWrite) HoldMarker(fd, DENIES_WRITE);
  const bool conflict = (wantRead && MarkerHeldElsewhere(fd, DENIES_READ)) ||
                        (wantWrite && MarkerHeldElsewhere(fd, DENIES_WRITE)) ||
                        (deniesRead && MarkerHeldElsewhere(fd, HAS_READ)) ||
                        (deniesWrite && MarkerHeldElsewhere(fd, HAS_WRITE));
  return conflict ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}
#else
DWORD ApplyShareMode(int, bool, bool, DWORD) { return ERROR_SUCCESS; }
#endif

// ---------------------------------------------------------------------------
// Opening.

// ENOENT means a missing file when the folder exists, else a missing path.
DWORD MissingError(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat info;
  const std::string folder = path.substr(0, slash);
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens for read and write when write access is wanted, so the descriptor
// can hold share markers; falls back to write-only where reading is denied.
int OpenWithAccess(const char* path, int accessFlags, int otherFlags) {
  int fd = OpenRetrying(path, accessFlags | otherFlags);
  if (fd < 0 && errno == EACCES && accessFlags == O_RDWR) fd = OpenRetrying(path, O_WRONLY | otherFlags);
  return fd;
}

// Opens an existing file or makes a new one; *existed tells which.
int OpenOrCreate(const char* path, int accessFlags, int otherFlags, bool* existed) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = OpenWithAccess(path, accessFlags, otherFlags);
    if (fd >= 0 || errno != ENOENT) {
      *existed = true;
      return fd;
    }
    fd = OpenWithAccess(path, accessFlags, otherFlags | O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) {
      *existed = false;
      return fd;
    }
    // Made by someone else between the two calls: open it.
  }
  errno = EEXIST;
  return -1;
}

void CloseDescriptor(int fd) {
  // The descriptor is gone whatever close reports (Linux never keeps it
  // after EINTR), so it is not retried.
  close(fd);
}

}  // namespace

BOOL CloseFileObject(HandleHead* head) {
  FileObject* file = reinterpret_cast<FileObject*>(head);
  const int result = close(file->fd);
  const int error = errno;
  delete file;
  if (result != 0 && error != EINTR) return Fail(ErrorFromErrno(error));
  return TRUE;
}

}  // namespace qel::win32

using namespace qel::win32;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  constexpr DWORD kGenericAll = 0x10000000u;
  const bool wantRead = (desiredAccess & (GENERIC_READ | kGenericAll)) != 0;
  const bool wantWrite = (desiredAccess & (GENERIC_WRITE | kGenericAll)) != 0;
  if (fileName == nullptr || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
      (creationDisposition == TRUNCATE_EXISTING && !wantWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path;
  const DWORD pathError = WidePathToUtf8(fileName, &path);
  if (pathError != ERROR_SUCCESS) {
    SetLastError(pathError);
    return INVALID_HANDLE_VALUE;
  }

  const bool truncates = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
  // Truncation needs a writable descriptor even when only reading is asked.
  const int accessFlags = (wantWrite || truncates) ? O_RDWR : O_RDONLY;
  const int otherFlags = O_CLOEXEC | O_NOCTTY;
  bool existed = true;
  int fd = -1;
  switch (creationDisposition) {
    case CREATE_NEW:
      fd = OpenWithAccess(path.c_str(), accessFlags, otherFlags | O_CREAT | O_EXCL);
      existed = false;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      fd = OpenOrCreate(path.c_str(), accessFlags, otherFlags, &existed);
      break;
    default:  // OPEN_EXISTING, TRUNCATE_EXISTING
      fd = OpenWithAccess(path.c_str(), accessFlags, otherFlags);
      break;
  }
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == ENOENT ? MissingError(path) : ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }

  struct stat info;
  DWORD error = ERROR_SUCCESS;
  if (fstat(fd, &info) != 0) {
    error = ErrorFromErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else {
    error = ApplyShareMode(fd, wantRead, wantWrite, shareMode);
  }
  if (error == ERROR_SUCCESS && truncates && existed && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    error = ErrorFromErrno(errno);
  }
  FileObject* file = nullptr;
  if (error == ERROR_SUCCESS) {
    file = new (std::nothrow) FileObject{{HandleKind::File, {1u}}, fd, wantRead, wantWrite};
    if (file == nullptr) error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (error != ERROR_SUCCESS) {
    CloseDescriptor(fd);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const bool reportsExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  FileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && bytesToRead != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!file->canRead) return Fail(ERROR_ACCESS_DENIED);
  char* out = static_cast<char*>(buffer);
  DWORD done = 0;
  // A short count means the end of the file, as for a synchronous read.
  while (done < bytesToRead) {
    const ssize_t got = read(file->fd, out + done, bytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (bytesRead != nullptr) *bytesRead = done;
      return Fail(ErrorFromErrno(error));
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  FileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && bytesToWrite != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
  const char* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t put = write(file->fd, in + done, bytesToWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : ENOSPC;
      if (bytesWritten != nullptr) *bytesWritten = done;
      return Fail(ErrorFromErrno(error));
    }
    done += static_cast<DWORD>(put);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  FileObject* file = FileOf(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  // With a high part the distance is its 64-bit composition, else the low
  // part alone, signed.
  int64_t distance = distanceToMove;
  if (distanceToMoveHigh != nullptr) {
    distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                    static_cast<uint32_t>(distanceToMove));
  }
  int64_t origin = 0;
  if (moveMethod == FILE_CURRENT) {
    origin = lseek(file->fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat info;
    origin = fstat(file->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (origin < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if ((distance > 0 && origin > INT64_MAX - distance) || origin + distance < 0) {
    SetLastError(distance > 0 ? ERROR_INVALID_PARAMETER : ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t target = origin + distance;
  // Without a high part only a 32-bit position can be returned.
  if (distanceToMoveHigh == nullptr && target > static_cast<int64_t>(UINT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  const DWORD low = static_cast<DWORD>(static_cast<uint64_t>(target));
  // A position whose low part looks like the failure value is told apart by
  // a cleared last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  FileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat info;
  if (fstat(file->fd, &info) != 0) return Fail(ErrorFromErrno(errno));
  size->QuadPart = static_cast<int64_t>(info.st_size);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  FileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (fsync(file->fd) != 0 && errno != EINVAL) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  FileObject* file = FileOf(handle);
  if (file == nullptr) return FALSE;
  if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  *info = BY_HANDLE_FILE_INFORMATION{};
  const uint64_t device = static_cast<uint64_t>(st.st_dev);
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  info->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  info->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  info->nFileIndexLow = static_cast<DWORD>(inode);
  info->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  info->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size));
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (existingFileName == nullptr || newFileName == nullptr || (flags & ~MOVEFILE_REPLACE_EXISTING) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string from, to;
  DWORD error = WidePathToUtf8(existingFileName, &from);
  if (error == ERROR_SUCCESS) error = WidePathToUtf8(newFileName, &to);
  if (error != ERROR_SUCCESS) return Fail(error);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
    // link() refuses an existing target, so nothing is replaced by a race.
    if (link(from.c_str(), to.c_str()) != 0) return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
    unlink(from.c_str());
    return TRUE;
  }
  if (rename(from.c_str(), to.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;
  const DWORD error = WidePathToUtf8(fileName, &path);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (unlink(path.c_str()) != 0) return Fail(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
  return TRUE;
}
