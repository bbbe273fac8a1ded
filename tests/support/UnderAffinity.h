// UnderAffinity.h - runs a measurement where the process may use fewer
// processors than it may now, on both targets, for tests of what sizes
// itself from the affinity mask.
//
// Linux: on a thread of its own whose affinity is narrowed (the threads it
// starts inherit it, and the mask the library reads is that thread's).
// Windows: in a child process, this test program again running only the
// current test, started suspended, given the narrowed process mask and then
// resumed. The child is told which of the test's calls of UnderAffinity it
// is for: that call runs the measurement and ends the child with its answer
// as the exit code, the calls before it answer -1 (so a test must make the
// same calls in the same order each time it runs).
#ifndef QEL_TESTS_SUPPORT_UNDER_AFFINITY_H
#define QEL_TESTS_SUPPORT_UNDER_AFFINITY_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <pthread.h>
#include <sched.h>

#include <thread>
#endif

namespace qel::test {

// Processors the process may use now.
inline uint32_t ProcessorsAllowed() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  uint32_t n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<uint32_t>(CPU_COUNT(&set));
#endif
}

// measure() (0 to 255) where only the first `processors` of the processors
// allowed now may be used; -1 where that could not be arranged.
inline int UnderAffinity(uint32_t processors, const std::function<int()>& measure) {
#if defined(_WIN32)
  constexpr wchar_t kChildVariable[] = L"QEL_TEST_UNDER_AFFINITY";
  // This call's number among the current test's calls, from 1.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  static std::string s_test;
  static int s_calls = 0;
  if (s_test != name) {
    s_test = name;
    s_calls = 0;
  }
  const int call = ++s_calls;
  wchar_t wanted[16];
  if (GetEnvironmentVariableW(kChildVariable, wanted, 16) != 0) {
    if (std::wcstol(wanted, nullptr, 10) != call) return -1;
    std::exit(measure());
  }

  DWORD_PTR process = 0, system = 0, mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return -1;
  for (uint32_t n = 0; n < processors && process != 0; ++n) {
    const DWORD_PTR lowest = process & (~process + 1);
    mask |= lowest;
    process &= ~lowest;
  }
  wchar_t exe[MAX_PATH];
  if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return -1;
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + std::wstring(name.begin(), name.end());
  // The child's report (its earlier calls' failures included) is not ours.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);
  if (nul == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION child = {};
  const std::wstring number = std::to_wstring(call);
  BOOL started = SetEnvironmentVariableW(kChildVariable, number.c_str());
  if (started) {
    started = CreateProcessW(exe, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &child);
  }
  SetEnvironmentVariableW(kChildVariable, nullptr);
  CloseHandle(nul);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (SetProcessAffinityMask(child.hProcess, mask) && ResumeThread(child.hThread) != static_cast<DWORD>(-1) &&
      WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.hProcess, &code);
  } else {
    TerminateProcess(child.hProcess, 1);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return code <= 255 ? static_cast<int>(code) : -1;
#else
  int answer = -1;
  std::thread narrowed([&] {
    cpu_set_t allowed, set;
    CPU_ZERO(&allowed);
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    uint32_t taken = 0;
    for (int p = 0; p < CPU_SETSIZE && taken < processors; ++p) {
      if (CPU_ISSET(p, &allowed)) {
        CPU_SET(p, &set);
        ++taken;
      }
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) return;
    answer = measure();
  });
  narrowed.join();
  return answer;
#endif
}

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_UNDER_AFFINITY_H
