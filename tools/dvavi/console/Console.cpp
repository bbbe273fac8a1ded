#include "console/Console.h"

#include "console/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "QelUtf8.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace qel::dvavi {
namespace {

// Set by the interrupt handler; lock-free, so a signal handler may write it.
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt flag is written by a signal handler");

#if defined(_WIN32)
std::string NarrowToUtf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

// Runs on a thread of the console: the first Ctrl-C only sets the flag, a
// second one falls through to the default handler, which ends the program.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return g_interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
}
#else
// A second signal ends the program at once, by the signal's default action,
// once the temporary files of the outputs being written are deleted.
void OnSignal(int signal) {
  if (g_interrupts.fetch_add(1) == 0) return;
  DeleteTemporariesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered when the handler returns
}
#endif

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> args;
#if defined(_WIN32)
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) args.push_back(NarrowToUtf8(wide[i]));
    LocalFree(wide);
    return args;
  }
#endif
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

bool WidenPath(const std::string& utf8Path, std::wstring* wide) {
  return utf8::Widen(utf8Path.data(), utf8Path.size(), utf8::Policy::kRefuse, wide);
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
#if defined(_WIN32)
  std::wstring wide;
  if (!WidenPath(utf8Path, &wide)) {
    errno = EILSEQ;  // strerror: "Illegal byte sequence"
    return nullptr;
  }
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(wide.c_str(), wideMode.c_str());
#else
  return std::fopen(utf8Path.c_str(), mode);
#endif
}

bool RemoveFile(const std::string& utf8Path) {
#if defined(_WIN32)
  std::wstring wide;
  return WidenPath(utf8Path, &wide) && _wremove(wide.c_str()) == 0;
#else
  return std::remove(utf8Path.c_str()) == 0;
#endif
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void PrepareConsole() {
#if defined(_WIN32)
  SetConsoleOutputCP(CP_UTF8);
#endif
}

void CatchInterrupts() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
#endif
}

bool InterruptRequested() { return g_interrupts.load() != 0; }

}  // namespace qel::dvavi
