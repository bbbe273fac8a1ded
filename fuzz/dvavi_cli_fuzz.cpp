// libFuzzer harness of dvavi's command line: the input is the arguments,
// separated by NUL bytes, and dvavi runs them as a whole (RunDvavi), on two
// small files of the fixtures, in.dv (raw DV, three frames) and in.avi (a
// type-2 AVI), in a folder of its own. Whatever the arguments, the run must
// end with one of the program's statuses (0, 1 or 2: nothing interrupts
// it), and leave no temporary file behind; the sanitizers and libFuzzer's
// timeout catch the rest (numbers that overflow, loops without end).
//
// The arguments stay inside the folder: an input with a '/', a '\' or ".."
// in an argument is skipped. What a run writes is removed after it, and a
// fixture it wrote over (another command's output may be named in.dv) is
// written again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "commands/Commands.h"

namespace {

namespace fs = std::filesystem;
using qel::fuzz::Check;

constexpr size_t kMaxArguments = 24;

struct Fixture {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ReadAll(const fs::path& path, size_t most) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  bytes.resize(most);
  bytes.resize(std::fread(bytes.data(), 1, most, f));
  std::fclose(f);
  return bytes;
}

// The folder the runs work in, with the fixtures in it. Each run changes to
// it and back (libFuzzer reads its corpus by the paths it was given).
struct Sandbox {
  std::string folder;
  std::vector<Fixture> fixtures;
};

const Sandbox& TheSandbox() {
  static const Sandbox sandbox = [] {
    const fs::path data = QEL_FUZZ_DATA_DIR;
    std::vector<Fixture> made = {
        {"in.dv", ReadAll(data / "pal-420-48k.dv", 3 * 144000)},
        {"in.avi", ReadAll(data / "pal-type2.avi", size_t{1} << 24)},
    };
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp ? tmp : "/tmp")) +
                      "/qel-fuzz-dvavi-XXXXXX";
    Check(mkdtemp(&dir[0]) != nullptr);
    static std::string removeAtExit;
    removeAtExit = dir;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removeAtExit, ignored);
    });
    for (const Fixture& f : made) qel::fuzz::WriteFile(dir + "/" + f.name, f.bytes.data(), f.bytes.size());
    // The data the commands print is of no interest here; their messages go
    // to standard error with libFuzzer's.
    Check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return Sandbox{dir, made};
  }();
  return sandbox;
}

bool StaysInside(const std::string& argument) {
  return argument.find('/') == std::string::npos && argument.find('\\') == std::string::npos &&
         argument.find("..") == std::string::npos;
}

// Removes what the run wrote, puts back a fixture it changed, and traps on a
// temporary file left behind.
void Tidy(const std::vector<Fixture>& fixtures) {
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    Check(name.find(".dvavi-part") == std::string::npos);
    bool fixture = false;
    for (const Fixture& f : fixtures) fixture = fixture || f.name == name;
    if (!fixture) written.push_back(entry.path());
  }
  for (const fs::path& path : written) {
    if (fs::is_directory(path)) {
      for (const auto& inside : fs::recursive_directory_iterator(path)) {
        Check(inside.path().filename().string().find(".dvavi-part") == std::string::npos);
      }
    }
    fs::remove_all(path);
  }
  for (const Fixture& f : fixtures) {
    std::error_code error;
    if (fs::is_regular_file(f.name, error) && fs::file_size(f.name) == f.bytes.size() &&
        ReadAll(f.name, f.bytes.size() + 1) == f.bytes) {
      continue;
    }
    fs::remove_all(f.name);
    qel::fuzz::WriteFile(f.name, f.bytes.data(), f.bytes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& sandbox = TheSandbox();
  std::vector<std::string> args = {"dvavi"};
  std::string current;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      if (!StaysInside(current) || args.size() > kMaxArguments) return 0;
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  const fs::path back = fs::current_path();
  Check(chdir(sandbox.folder.c_str()) == 0);
  const int status = qel::dvavi::RunDvavi(args);
  Check(status == 0 || status == 1 || status == 2);
  Tidy(sandbox.fixtures);
  Check(chdir(back.c_str()) == 0);
  return 0;
}
