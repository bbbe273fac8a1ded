// ProcessThreads.h - the number of threads this process has now, on both
// targets, for tests that check that library threads end.
#ifndef QEL_TESTS_SUPPORT_PROCESS_THREADS_H
#define QEL_TESTS_SUPPORT_PROCESS_THREADS_H

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace qel::test {

// Threads of this process now.
inline int ThreadsOfProcess() {
#if defined(_WIN32)
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
#else
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
#endif
}

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_PROCESS_THREADS_H
