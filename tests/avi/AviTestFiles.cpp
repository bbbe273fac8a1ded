// AviTestFiles.cpp - the ffmpeg side of AviTestFiles.h.
#include "AviTestFiles.h"

#include <cstdio>
#include <cstdlib>

namespace qel::test::avi {

#ifdef _WIN32

bool HaveFfmpeg() { return false; }
bool RunCommand(const std::string&) { return false; }
int64_t ReadCommandOutput(const std::string&, size_t, const std::function<bool(const std::vector<uint8_t>&)>&) {
  return -1;
}

#else

bool HaveFfmpeg() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

int64_t ReadCommandOutput(const std::string& command, size_t block,
                          const std::function<bool(const std::vector<uint8_t>&)>& onBlock) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::vector<uint8_t> buffer(block);
  int64_t blocks = 0;
  bool wanted = true;
  while (wanted && std::fread(buffer.data(), 1, block, pipe) == block) {
    ++blocks;
    wanted = onBlock(buffer);
  }
  if (!wanted)  // drain, so the command is not killed by a broken pipe
    while (std::fread(buffer.data(), 1, block, pipe) != 0) {
    }
  return pclose(pipe) == 0 ? blocks : -1;
}

#endif

}  // namespace qel::test::avi
