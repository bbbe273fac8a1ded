// AviTestFiles.cpp - the ffmpeg side of AviTestFiles.h.
#include "AviTestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel::test::avi {

// ParseFile compares parses through this text alone, so a property left out here goes unchecked
// there.
std::string Describe(const CAviStructure& s) {
  std::string text = "frames " + std::to_string(s.GetFrameCount()) + " size " + std::to_string(s.GetFrameSize()) +
                      " audio bytes " + std::to_string(s.GetAudioByteCount()) + " streams " +
                      std::to_string(s.GetStreamCount()) + " index type " + std::to_string(s.GetAviIndexType()) +
                      " type1 " + std::to_string(s.IsDvType1()) + "\nvideo";
  for (uint64_t p : VideoPositions(s)) text += " " + std::to_string(p);
  text += "\naudio";
  const std::vector<uint64_t> positions = AudioPositions(s);
  const std::vector<uint32_t> sizes = AudioSizes(s);
  // Both lists run over the same audio index, so one subscript fits both; a 7680-byte chunk at
  // 5000 reads "5000+7680".
  for (size_t i = 0; i < positions.size(); ++i) text += " " + std::to_string(positions[i]) + "+" + std::to_string(sizes[i]);
  return text;
}

#ifdef _WIN32

bool HaveFfmpeg() { return false; }
bool RunCommand(const std::string&) { return false; }
int64_t ReadCommandOutput(const std::string&, size_t, const std::function<bool(const std::vector<uint8_t>&)>&) {
  return -1;
}

#else

bool HaveFfmpeg() {
  // The static makes the shell run once per process; later calls reuse the answer.
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

int64_t ReadCommandOutput(const std::string& command, size_t block,
                          const std::function<bool(const std::vector<uint8_t>&)>& onBlock) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::vector<uint8_t> buffer(block);
  int64_t bytes = 0;
  bool wanted = true;
  while (wanted) {
    const size_t got = std::fread(buffer.data(), 1, block, pipe);
    if (got == 0) break;
    bytes += static_cast<int64_t>(got);
    buffer.resize(got);  // the last block may be short
    wanted = onBlock(buffer);
    // A short read means end of output or an error. Stopping here also keeps the buffer at full
    // size for every further read: 250 bytes in blocks of 100 arrive as 100, 100 and 50.
    if (got != block) break;
  }
  // Drained bytes are not counted. The buffer may have shrunk to a short block, so its own size
  // bounds these reads.
  if (!wanted)  // drain, so the command is not killed by a broken pipe
    while (std::fread(buffer.data(), 1, buffer.size(), pipe) != 0) {
    }
  // Waits for the command to exit; a failure gives -1 even after blocks were handed out.
  return pclose(pipe) == 0 ? bytes : -1;
}

#endif

}  // namespace qel::test::avi
