// ReplacingFile.cpp - see ReplacingFile.h. Like Console.cpp, this file
// differs between Windows and POSIX.
#include "console/ReplacingFile.h"

#include "console/Console.h"
#include "console/Failure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "avi/write/CAviFileSink.h"
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qel::dvavi {
namespace {

// Small appends (audio chunks, index entries, headers) are gathered to
// this size before they go to the file; one of kDirectBytes or more (a DV
// frame) goes as it is after what is gathered, as copying it into the
// buffer cost more than the system call it saves (rewrap type 1 to type
// 2: 5 % of its processor time).
constexpr size_t kBufferBytes = 4u << 20;
constexpr size_t kDirectBytes = 64u << 10;
// One write moves at most this much (a Win32 count is 32-bit).
constexpr size_t kMaxWrite = 1u << 30;
// Temporary names tried beside the target: the first, then "2" to "16"
// after it, one for each other run writing the same target at once.
constexpr int kTemporaryNames = 16;
const char kTemporarySuffix[] = ".dvavi-part";

std::string TemporaryName(const std::string& target, int n) {
  return target + kTemporarySuffix + (n == 0 ? std::string() : std::to_string(n + 1));
}

// The temporary files that exist now, for the interrupt handler: fixed
// slots of fixed size, filled by the main thread once a file is made (never
// before: the name might still be another run's) and cleared after it is
// renamed or deleted, so the handler only reads finished names. A file the
// handler cannot know of (a name too long for a slot, a signal between the
// making and the listing) is removed by the next run as a stale one.
constexpr int kSlots = 4;
constexpr size_t kSlotBytes = 4096;
struct Slot {
  std::atomic<bool> used{false};
#if defined(_WIN32)
  wchar_t path[kSlotBytes / sizeof(wchar_t)];
#else
  char path[kSlotBytes];
#endif
};
Slot g_slots[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "the slots are read by a signal handler");

#if defined(_WIN32)
using NativeChar = wchar_t;
// Empty for a name that is no UTF-8, which RefuseAsOutput refuses first.
std::wstring Native(const std::string& utf8) {
  std::wstring wide;
  return WidenPath(utf8, &wide) ? wide : std::wstring();
}
#else
using NativeChar = char;
#endif

int Register(const std::basic_string<NativeChar>& path) {
  if (path.size() >= sizeof(Slot::path) / sizeof(NativeChar)) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used.load()) continue;
    std::copy(path.begin(), path.end(), g_slots[i].path);
    g_slots[i].path[path.size()] = 0;
    g_slots[i].used.store(true);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) g_slots[slot].used.store(false);
}

#if defined(_WIN32)
bool IsDiskFullCode(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

std::string SystemText(DWORD code) {
  if (IsDiskFullCode(code)) return "the disk is full";
  if (code == ERROR_ACCESS_DENIED) return "access denied";
  if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) return "no such folder";
  return "system error " + std::to_string(code);
}

#else
// A file-size limit fails the write with EFBIG (SIGXFSZ is ignored while a
// file is written), which leaves as little room as a full disk.
bool IsDiskFullCode(int code) { return code == ENOSPC || code == EFBIG || code == EDQUOT; }

std::string SystemText(int code) { return IsDiskFullCode(code) ? "the disk is full" : std::strerror(code); }

// A temporary file of our name that an earlier run left: a regular file no
// run holds locked, or a symbolic link (never one of ours). Deleted when
// found so; true when the name is free again.
bool RemoveStaleTemporary(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return errno == ENOENT;
  if (S_ISLNK(named.st_mode)) return unlink(path.c_str()) == 0;
  if (!S_ISREG(named.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  bool removed = false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    removed = unlink(path.c_str()) == 0;
  }
  close(fd);
  return removed;
}
#endif

}  // namespace

void DeleteTemporariesNow() {
  for (Slot& slot : g_slots) {
    if (!slot.used.load()) continue;
#if defined(_WIN32)
    DeleteFileW(slot.path);
#else
    unlink(slot.path);
#endif
  }
}

bool IsSameFile(const std::string& a, const std::string& b) {
#if defined(_WIN32)
  // Volume serial number and file index, as the DV file writer compares them.
  return qel::avi::writer::IsSameFile(Native(a), Native(b));
#else
  // stat, not open: a pipe as the output must not block the check.
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

void RefuseAsOutput(const std::string& output, const std::vector<std::string>& inputs) {
  if (IsStandardOutput(output)) return;
#if defined(_WIN32)
  // A name that is no UTF-8 is refused, not mended into another file's.
  if (Native(output).empty()) throw Failure(output + ": cannot create the file: its name is no UTF-8");
#endif
  for (const std::string& input : inputs) {
    if (IsSameFile(input, output)) throw Failure(output + ": that is the input file; write to another name");
  }
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(Native(output).c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st {};
  const bool folder = stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
  if (folder) throw Failure(output + ": cannot create the file: it is a folder");
}

CReplacingFile::CReplacingFile(const std::string& utf8Target, const std::vector<std::string>& inputs)
    : m_target(utf8Target), m_destination(utf8Target) {
  RefuseAsOutput(utf8Target, inputs);
  // The flag, not the default action, from before the file exists: an
  // interrupt then can never leave it behind.
  CatchInterrupts();
  if (IsStandardOutput(utf8Target)) {
    m_standardOutput = true;
    // What the C library holds of standard output goes first.
    std::fflush(stdout);
#if defined(_WIN32)
    // WriteFile on the handle: bytes as they are, no text-mode line ends.
    m_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (m_handle == INVALID_HANDLE_VALUE || m_handle == nullptr) {
      m_handle = INVALID_HANDLE_VALUE;
      throw Failure("standard output: cannot write: there is none");
    }
#else
    signal(SIGXFSZ, SIG_IGN);
    m_fd = STDOUT_FILENO;
#endif
    return;
  }
#if defined(_WIN32)
  m_handle = INVALID_HANDLE_VALUE;
  const DWORD attributes = GetFileAttributesW(Native(utf8Target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    throw Failure(utf8Target + ": cannot create the file: " + SystemText(ERROR_ACCESS_DENIED));
  }
  DWORD why = 0;
  for (int n = 0; n < kTemporaryNames && m_handle == INVALID_HANDLE_VALUE; ++n) {
    const std::string name = TemporaryName(utf8Target, n);
    const std::wstring wide = Native(name);
    // CREATE_NEW: an existing file is never written into. Another run's
    // open file cannot be deleted (no FILE_SHARE_DELETE), a stale one can,
    // and its name is then taken again.
    for (int attempt = 0; attempt < 2 && m_handle == INVALID_HANDLE_VALUE; ++attempt) {
      m_handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (m_handle != INVALID_HANDLE_VALUE) break;
      why = GetLastError();
      if ((why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) || !DeleteFileW(wide.c_str())) break;
    }
    if (m_handle != INVALID_HANDLE_VALUE) {
      m_temporary = name;
      m_registration = Register(wide);
      break;
    }
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS && why != ERROR_ACCESS_DENIED &&
        why != ERROR_SHARING_VIOLATION) {
      break;
    }
  }
  if (m_handle == INVALID_HANDLE_VALUE) throw Failure(utf8Target + ": cannot create the file: " + SystemText(why));
#else
  signal(SIGXFSZ, SIG_IGN);
  struct stat existing {};
  const bool exists = stat(utf8Target.c_str(), &existing) == 0;
  // A file the user may not write is refused as before, not replaced.
  if (exists && access(utf8Target.c_str(), W_OK) != 0) {
    throw Failure(utf8Target + ": cannot create the file: " + SystemText(errno));
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe: nothing to replace, nothing to delete.
    m_fd = open(utf8Target.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) throw Failure(utf8Target + ": cannot create the file: " + SystemText(errno));
    return;
  }
  // A symbolic link to a file: the file it leads to is replaced, beside
  // itself, as writing through the link replaced its bytes before; the link
  // stays a link.
  struct stat named {};
  if (exists && lstat(utf8Target.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    if (char* resolved = realpath(utf8Target.c_str(), nullptr)) {
      m_destination = resolved;
      std::free(resolved);
    }
  }
  int why = 0;
  for (int n = 0; n < kTemporaryNames && m_fd < 0; ++n) {
    const std::string name = TemporaryName(m_destination, n);
    for (int attempt = 0; attempt < 2 && m_fd < 0; ++attempt) {
      // O_EXCL and O_NOFOLLOW: nothing that exists under the name, a link
      // least of all, is ever written into.
      m_fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (m_fd >= 0) break;
      why = errno;
      if (why != EEXIST || !RemoveStaleTemporary(name)) break;
    }
    if (m_fd >= 0) {
      // The lock tells other runs the file is being written (advisory, so
      // it holds between runs of dvavi only).
      flock(m_fd, LOCK_EX | LOCK_NB);
      // The replacement keeps the target's permissions.
      if (exists) fchmod(m_fd, existing.st_mode & 0777);
      m_temporary = name;
      m_registration = Register(name);
      break;
    }
    if (why != EEXIST) break;
  }
  if (m_fd < 0) throw Failure(utf8Target + ": cannot create the file: " + SystemText(why));
#endif
}

CReplacingFile::~CReplacingFile() {
  if (!m_done) Discard();
}

bool CReplacingFile::Fail() {
#if defined(_WIN32)
  const DWORD code = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
#else
  const int code = errno ? errno : EIO;
#endif
  if (!m_failed) {
    m_errorText = SystemText(code);
    m_diskFull = IsDiskFullCode(code);
  }
  m_failed = true;
  return false;
}

void CReplacingFile::Interrupted() {
  m_errorText = "stopped before the file was complete";
  m_interrupted = true;
  m_failed = true;
}

bool CReplacingFile::WriteOut(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t part = std::min(size, kMaxWrite);
#if defined(_WIN32)
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(m_handle), data, static_cast<DWORD>(part), &written, nullptr) || written == 0) {
      return Fail();
    }
#else
    errno = 0;
    const ssize_t written = write(m_fd, data, part);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail();
#endif
    data += written;
    size -= static_cast<size_t>(written);
    m_written += static_cast<uint64_t>(written);
  }
  return true;
}

bool CReplacingFile::Flush() {
  if (m_failed) return false;
  if (m_buffer.empty()) return true;
  const bool ok = WriteOut(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
  return ok;
}

bool CReplacingFile::Append(const void* data, size_t size) {
  if (m_failed || m_done) return false;
  if (size == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if ((m_buffer.size() + size > kBufferBytes || size >= kDirectBytes) && !Flush()) return false;
  if (size >= kDirectBytes) {
    if (!WriteOut(bytes, size)) return false;
  } else {
    if (m_buffer.capacity() < kBufferBytes) m_buffer.reserve(kBufferBytes);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
  }
  m_size += size;
  return true;
}

bool CReplacingFile::Overwrite(uint64_t pos, const void* data, size_t size) {
  if (m_failed || m_done) return false;
  if (pos > m_size || size > m_size - pos) {
    m_errorText = "a write before the start or past the end of the file";
    m_failed = true;
    return false;
  }
  if (m_standardOutput) {
    m_errorText = "standard output cannot be written back";
    m_failed = true;
    return false;
  }
  if (!Flush()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
#if defined(_WIN32)
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(pos);
  const uint64_t end = m_written;
  if (!SetFilePointerEx(static_cast<HANDLE>(m_handle), at, nullptr, FILE_BEGIN)) return Fail();
  const bool ok = WriteOut(bytes, size);
  m_written = end;
  at.QuadPart = static_cast<LONGLONG>(end);
  if (!SetFilePointerEx(static_cast<HANDLE>(m_handle), at, nullptr, FILE_BEGIN)) return Fail();
  return ok;
#else
  while (size > 0) {
    errno = 0;
    const ssize_t written = pwrite(m_fd, bytes, std::min(size, kMaxWrite), static_cast<off_t>(pos));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail();
    bytes += written;
    pos += static_cast<uint64_t>(written);
    size -= static_cast<size_t>(written);
  }
  return true;
#endif
}

bool CReplacingFile::Commit() {
  if (m_done) return !m_failed;
  if (!Flush()) {
    Discard();
    return false;
  }
  if (m_standardOutput) {
    // Nothing to sync, close or rename: the bytes are out.
    LetGoOfStandardOutput();
    m_done = true;
    return true;
  }
#if defined(_WIN32)
  HANDLE handle = static_cast<HANDLE>(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  // On the device before the name changes, so a crash never leaves a
  // complete-looking name on a file that is not.
  const bool flushed = FlushFileBuffers(handle) != 0;
  if (!flushed) Fail();
  if (!CloseHandle(handle) && !m_failed) Fail();
  if (!m_failed && InterruptRequested()) Interrupted();
  if (!m_failed && !MoveFileExW(Native(m_temporary).c_str(), Native(m_destination).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail();
  }
#else
  const int fd = m_fd;
  m_fd = -1;
  // A device or a pipe need not (and often cannot) be synced.
  if (!m_temporary.empty() && fsync(fd) != 0) Fail();
  if (close(fd) != 0 && !m_failed && errno != EINTR) Fail();
  if (!m_failed && InterruptRequested()) Interrupted();
  if (!m_failed && !m_temporary.empty() && rename(m_temporary.c_str(), m_destination.c_str()) != 0) Fail();
#endif
  if (m_failed) {
    Discard();
    return false;
  }
  m_done = true;
  Forget(m_registration);
  m_registration = -1;
  return true;
}

void CReplacingFile::LetGoOfStandardOutput() {
#if defined(_WIN32)
  m_handle = INVALID_HANDLE_VALUE;
#else
  m_fd = -1;
#endif
}

void CReplacingFile::Discard() {
  // The process's own handle is never closed.
  if (m_standardOutput) LetGoOfStandardOutput();
#if defined(_WIN32)
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = INVALID_HANDLE_VALUE;
  if (!m_temporary.empty()) DeleteFileW(Native(m_temporary).c_str());
#else
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
#endif
  m_done = true;
  m_failed = true;
  Forget(m_registration);
  m_registration = -1;
}

}  // namespace qel::dvavi
