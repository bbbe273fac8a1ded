// DvaviRunner.cpp - see DvaviRunner.h.
#include "DvaviRunner.h"

#include "avi/write/CAviFileSink.h"
#include "avi/write/CDvAviWriter.h"

#include <algorithm>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qel::test::dvavi {
namespace {

// Wraps only and escapes nothing, so a double quote inside s would end the quoted part early;
// callers must pass plain text.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The program beside this test program (the build puts all programs into one
// folder); natively the build states its path.
std::string ProgramPath() {
#if defined(_WIN32)
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // n is the number of characters written, so the path is built from exactly those and not from
  // the whole buffer.
  std::filesystem::path path(std::wstring(self, n));
  return PathText(path.parent_path() / "dvavi.exe");
#else
  return DVAVI_PROGRAM;
#endif
}

// On POSIX std::system returns a wait status, not an exit code: on Linux exit code 2 arrives as
// 512, and WEXITSTATUS turns it back into 2. A failed std::system and an end by signal both become
// -1.
int ExitStatus(int systemResult) {
#if defined(_WIN32)
  return systemResult;
#else
  return (systemResult != -1 && WIFEXITED(systemResult)) ? WEXITSTATUS(systemResult) : -1;
#endif
}

int RunCommand(const std::string& command) {
#if defined(_WIN32)
  // cmd.exe takes off the outermost pair of quotes; the wide form keeps
  // names outside the ANSI code page.
  const std::wstring wide = std::filesystem::u8path("\"" + command + "\"").wstring();
  return ExitStatus(_wsystem(wide.c_str()));
#else
  return ExitStatus(std::system(command.c_str()));
#endif
}

// Carriage returns stay in the text; a test that compares whole lines on Windows has to take them
// out itself.
std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// UTF-8 text, which RunCommand turns back into a path with u8path on Windows, so names outside
// ASCII survive the round trip.
std::string PathText(const std::filesystem::path& path) { return path.u8string(); }

// Both streams are redirected into files of a temporary folder made for this call, so dvavi sees
// no terminal on them. The files are read only after the command has ended, and before the folder
// object leaves scope.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  qel::test::TempDir dir("dvavi-run");
  std::string command = Quote(ProgramPath());
  for (const std::string& a : args) command += " " + Quote(a);
  const std::filesystem::path out = dir.File("stdout"), err = dir.File("stderr");
  command += " >" + Quote(PathText(out)) + " 2>" + Quote(PathText(err));
  ProgramRun run;
  run.status = RunCommand(command);
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

#if !defined(_WIN32)
// Strings and the argument array are built before fork, because the child may not allocate. argv
// points into copy, so copy must not change once the pointers are taken. Its first entry is the
// program path, and a null pointer ends the array as execv requires.
CProgramChild::CProgramChild(const std::vector<std::string>& args, uint64_t fileSizeLimit) {
  const std::string program = ProgramPath();
  const std::string out = PathText(m_dir.File("stdout")), err = PathText(m_dir.File("stderr"));
  std::vector<std::string> copy = args;
  copy.insert(copy.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  m_pid = fork();
  // The parent leaves here at once, with the child's id or with -1 when fork failed; Started()
  // tells the two apart.
  if (m_pid != 0) return;
  // The child: only async-signal-safe calls until exec.
  const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit skips the exit handlers and buffered output inherited from the test program. Status 126
  // means the setup failed and 127 that execv did; Wait returns them like any exit status.
  if (fdOut < 0 || fdErr < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0) _exit(126);
  if (fileSizeLimit > 0) {
    // Soft and hard limit are both set, and the limit stays in force across execv.
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  execv(program.c_str(), argv.data());
  _exit(127);
}

// The test on m_pid matters: kill with -1 would signal every process the user may reach. SIGKILL
// cannot be caught, so waitpid returns. m_dir is destroyed after this body, when the child no
// longer writes into it.
CProgramChild::~CProgramChild() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

// Does nothing after Wait, which resets m_pid, so an id the system has since reused is not
// signalled.
void CProgramChild::Signal(int signal) {
  if (m_pid > 0) kill(m_pid, signal);
}

// An exit with 3 gives status 3 and *endedBy 0; an end by SIGKILL gives status -1 and *endedBy 9.
// When there is no child to wait for, status stays -1 and *endedBy is left untouched.
ProgramRun CProgramChild::Wait(int* endedBy) {
  ProgramRun run;
  int status = 0;
  if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (endedBy) *endedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  // The child is reaped, so the destructor and Signal must not use its id again.
  m_pid = -1;
  run.out = ReadText(m_dir.File("stdout"));
  run.err = ReadText(m_dir.File("stderr"));
  return run;
}
#endif

std::string SamplePath() { return QEL_SAMPLE_AVI; }
std::string DataPath(const std::string& name) { return std::string(QEL_TEST_DATA_DIR) + "/" + name; }

// Not recursive. The set makes the result independent of the order in which the folder is read; a
// folder that does not exist throws.
std::set<std::string> ListedNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().u8string());
  return names;
}

std::string MakeType1Avi(const qel::test::TempDir& dir, const std::string& dvName, qel::test::DvSystem system,
                         bool openDml) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath(dvName));
  const uint32_t frameSize = qel::test::DvFrameSize(system);
  // Only whole frames are taken: with frames of 120000 bytes, a file of 600000 bytes gives 5,
  // while one of 600001 is refused.
  if (dv.empty() || dv.size() % frameSize != 0) return std::string();
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.system = system;
  layout.frameCount = static_cast<uint32_t>(dv.size() / frameSize);
  // The lambda holds its own copy of the DV bytes, so it does not depend on the local vector.
  layout.frameData = [dv, frameSize](uint32_t frame) {
    const auto first = dv.begin() + static_cast<std::ptrdiff_t>(frame) * frameSize;
    return std::vector<uint8_t>(first, first + frameSize);
  };
  layout.writeOpenDml = openDml;
  const std::filesystem::path path = dir.File(dvName + (openDml ? ".odml.avi" : ".avi"));
  if (!qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(path))) return std::string();
  return PathText(path);
}

// Finds the chunk by its content, the first place where the frame's bytes occur, so a frame
// identical to an earlier one would hit the earlier chunk.
bool RemoveFrameChunk(const std::string& avi, const std::string& dvName, qel::test::DvSystem system, uint32_t frame) {
  std::vector<uint8_t> bytes = qel::test::ReadBytes(avi);
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath(dvName));
  const uint32_t frameSize = qel::test::DvFrameSize(system);
  // Frame 2 at 120000 bytes a frame needs 360000 bytes of DV; size_t keeps the sum from wrapping
  // in 32 bits.
  if (dv.size() < (size_t{frame} + 1) * frameSize) return false;
  const auto first = dv.begin() + static_cast<std::ptrdiff_t>(frame) * frameSize;
  const auto at = std::search(bytes.begin(), bytes.end(), first, first + frameSize);
  if (at == bytes.end() || at - bytes.begin() < 8) return false;
  // The 8 bytes before the data are the RIFF chunk header, a four-character id and a 32-bit
  // length. Overwriting in place keeps the file's size and every later offset.
  std::fill(at - 8, at + frameSize, uint8_t{0});
  return qel::test::WriteBytes(avi, bytes);
}

// Frames and audio are interleaved: frame f, then one chunk for each stream in settings.audio,
// then frame f + 1. frameBytes must point to a full frame, 144000 bytes for 625/50 and 120000
// otherwise. The first failing call ends the writing without Finish.
bool WriteDvFile(const std::filesystem::path& path, const qel::avi::writer::DvAviWriterSettings& settings,
                 uint32_t frames, const std::function<const uint8_t*(uint32_t)>& frameBytes,
                 const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& pcm) {
  using qel::avi::writer::WriterResult;
  qel::avi::writer::CAviFileSink::OpenResult why;
  uint32_t error = 0;
  auto sink = qel::avi::writer::CAviFileSink::Create(qel::test::Wide(path), {}, &why, &error);
  if (!sink) return false;
  qel::avi::writer::CDvAviWriter writer(settings, *sink);
  if (writer.Begin() != WriterResult::Ok) return false;
  const uint32_t frameSize = settings.is625_50 ? 144000u : 120000u;
  for (uint32_t f = 0; f < frames; ++f) {
    if (writer.AddFrame(frameBytes(f), frameSize) != WriterResult::Ok) return false;
    for (uint32_t s = 0; s < settings.audio.size(); ++s) {
      const std::vector<uint8_t> chunk = pcm(s, f);
      if (writer.AddAudio(s, chunk.data(), chunk.size()) != WriterResult::Ok) return false;
    }
  }
  return writer.Finish() == WriterResult::Ok;
}

bool HaveFfmpeg() {
#if defined(_WIN32)
  return false;
#else
  // The probe runs once per process; later calls reuse its answer.
  static const bool have = RunCommand("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
#endif
}

// args goes to the shell as it stands, so callers quote their own paths. -y overwrites without
// asking, and the empty standard input keeps ffmpeg from waiting for keys.
bool RunFfmpeg(const std::string& args) {
  return RunCommand("ffmpeg -hide_banner -loglevel error -y " + args + " </dev/null") == 0;
}

DecodedPng DecodePng(const std::vector<uint8_t>& png) {
  DecodedPng d;
  int w = 0, h = 0, c = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &c, 0);
  if (!pixels) return d;
  d.width = w, d.height = h, d.channels = c;
  // Copied so that the stb buffer can be freed here; the size is computed in size_t, since the
  // product could overflow int.
  d.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * c);
  stbi_image_free(pixels);
  return d;
}

// No bounds check: pos + 1 must lie inside b, and pos + 3 for Le32. The bytes 34 12 (hex) give
// 0x1234.
uint32_t Le16(const std::vector<uint8_t>& b, size_t pos) { return b[pos] | (b[pos + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t pos) { return Le16(b, pos) | (Le16(b, pos + 2) << 16); }

}  // namespace qel::test::dvavi
