// DvaviRunner.h - runs the built dvavi program for end-to-end tests and
// reads what it wrote: exit status, standard output and error, PNG and WAV
// files; builds type-1 AVIs from the raw DV fixtures.
#ifndef QEL_TESTS_TOOLS_DVAVI_RUNNER_H
#define QEL_TESTS_TOOLS_DVAVI_RUNNER_H

#include "support/AviBuilder.h"
#include "support/TempFile.h"

#include "avi/write/DvAviWriterSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::test::dvavi {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not end normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs dvavi with these arguments (no shell metacharacters in them).
ProgramRun RunProgram(const std::vector<std::string>& args);

#if !defined(_WIN32)
// dvavi as a child process of the test (POSIX only), for what std::system
// cannot give it: a file-size limit (RLIMIT_FSIZE, which counts its
// standard output and error too) and signals while it runs.
class CProgramChild {
 public:
  // Starts dvavi with these arguments; fileSizeLimit in bytes, 0 for none.
  explicit CProgramChild(const std::vector<std::string>& args, uint64_t fileSizeLimit = 0);
  // Kills and reaps a child still running.
  ~CProgramChild();
  CProgramChild(const CProgramChild&) = delete;
  CProgramChild& operator=(const CProgramChild&) = delete;

  bool Started() const { return m_pid > 0; }
  void Signal(int signal);
  // Waits for the end. status as RunProgram's; *endedBy the signal that
  // ended it, 0 when it exited.
  ProgramRun Wait(int* endedBy = nullptr);

 private:
  qel::test::TempDir m_dir{"dvavi-child"};
  int m_pid = -1;
};
#endif

// The bundled sample and a fixture of tests/data, as paths dvavi takes.
std::string SamplePath();
std::string DataPath(const std::string& name);
std::string PathText(const std::filesystem::path& path);

// The names of the entries of a folder.
std::set<std::string> ListedNames(const std::filesystem::path& dir);

// A type-1 AVI of the raw DV file `dvName` of tests/data, written into dir.
// Empty on failure.
std::string MakeType1Avi(const qel::test::TempDir& dir, const std::string& dvName, qel::test::DvSystem system,
                         bool openDml);

// Zeroes the chunk of frame `frame` of the type-1 AVI made by MakeType1Avi
// from `dvName`, header and all, so the frame is in the index but its chunk
// is gone. False when the frame is not found there.
bool RemoveFrameChunk(const std::string& avi, const std::string& dvName, qel::test::DvSystem system, uint32_t frame);

// Writes a DV file of `frames` frames with the library's DV file writer in
// these settings: frame f's stored bytes (frameBytes(f), the settings'
// frame size), then the chunk pcm(s, f) of each PCM stream s. False when
// the writer fails.
bool WriteDvFile(const std::filesystem::path& path, const qel::avi::writer::DvAviWriterSettings& settings,
                 uint32_t frames, const std::function<const uint8_t*(uint32_t)>& frameBytes,
                 const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& pcm);

// True when ffmpeg can be run (never under Wine).
bool HaveFfmpeg();
// Runs ffmpeg with these arguments, quietly; true on exit status 0.
bool RunFfmpeg(const std::string& args);

struct DecodedPng {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // rows top-down, channels bytes a pixel
};
// Decodes PNG (or JPEG) bytes as they stand (no channel conversion); width 0
// on failure.
DecodedPng DecodePng(const std::vector<uint8_t>& png);

// Little-endian 16- and 32-bit values of a byte vector.
uint32_t Le16(const std::vector<uint8_t>& b, size_t pos);
uint32_t Le32(const std::vector<uint8_t>& b, size_t pos);

}  // namespace qel::test::dvavi

#endif  // QEL_TESTS_TOOLS_DVAVI_RUNNER_H
