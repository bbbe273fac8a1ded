// FuzzInputFile.h - what the file-based harnesses share: a trap for a broken
// expectation, and the temporary files of the process (in memory where the
// system offers it) into which each input, and what a harness writes from
// it, is written, since the code under test opens paths.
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

// A temporary file of this process (in memory where the system offers it),
// made on first use of its slot and removed when the process ends.
template <int kSlot>
const std::string& ProcessTempPath() {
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

// The input's file, and a second one for what a harness writes from it.
inline const std::string& InputPath() { return ProcessTempPath<0>(); }
inline const std::string& OutputPath() { return ProcessTempPath<1>(); }

// The paths are ASCII: widened character by character.
inline std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }
inline std::wstring WideInputPath() { return Wide(InputPath()); }

// Replaces the content of the file at `path` with size bytes at data.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(size == 0 || std::fwrite(data, 1, size, f) == size);
  Check(std::fclose(f) == 0);
}

// Replaces the input file's content with the input.
inline void WriteInput(const uint8_t* data, size_t size) { WriteFile(InputPath(), data, size); }

}  // namespace qel::fuzz

#endif  // QEL_FUZZ_INPUT_FILE_H
