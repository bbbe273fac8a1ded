// FuzzInputFile.h - what the file-based harnesses share: a trap for a broken
// expectation, and the one temporary file per process (in memory where the
// system offers it) into which each input is written, since the code under
// test opens paths.
#ifndef QEL_FUZZ_INPUT_FILE_H
#define QEL_FUZZ_INPUT_FILE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel::fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The file's path, made on first use and removed when the process ends.
inline const std::string& InputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp ? tmp : "/tmp");
    std::string name = std::string(dir) + "/qel-fuzz-XXXXXX";
    const int fd = mkstemp(&name[0]);
    Check(fd >= 0);
    close(fd);
    static std::string removeAtExit;
    removeAtExit = name;
    std::atexit([] { unlink(removeAtExit.c_str()); });
    return name;
  }();
  return path;
}

inline std::wstring WideInputPath() { return std::wstring(InputPath().begin(), InputPath().end()); }

// Replaces the file's content with the input.
inline void WriteInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  Check(f != nullptr);
  Check(size == 0 || std::fwrite(data, 1, size, f) == size);
  Check(std::fclose(f) == 0);
}

}  // namespace qel::fuzz

#endif  // QEL_FUZZ_INPUT_FILE_H
