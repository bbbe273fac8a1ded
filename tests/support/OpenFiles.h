// OpenFiles.h - what this process holds open, on both targets, for tests
// that check that the library closes every file it opened.
#ifndef QEL_TESTS_SUPPORT_OPEN_FILES_H
#define QEL_TESTS_SUPPORT_OPEN_FILES_H

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace qel::test {

// Descriptors open in this process now (the entries of /proc/self/fd, less
// the one the count itself holds); -1 where there is no such count. Windows
// has GetProcessHandleCount, but Wine answers it with 0 whatever is open, so
// it shows nothing there: IsFileOpen is the check on both targets.
inline int OpenDescriptors() {
#if defined(__linux__)
  int count = -1;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
#else
  return -1;
#endif
}

// True while a handle is open on `path`: on Linux one of this process's
// descriptors names the file; on Windows an open that shares nothing is
// refused with a sharing violation (which any open handle, of any process,
// causes).
inline bool IsFileOpen(const std::filesystem::path& path) {
#if defined(_WIN32)
  const HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
#else
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(path, error);
  if (error) return false;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(it->path(), linkError) == wanted && !linkError) return true;
  }
  return false;
#endif
}

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_OPEN_FILES_H
