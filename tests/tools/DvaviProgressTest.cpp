// dvavi's progress bars as a user sees them: on standard error when it is a
// terminal (a pseudo-terminal here), with the rate and, at the end, the
// time taken; never when standard error is a file unless --progress asks,
// never with --no-progress; never drawn through the rows of `frames` on a
// terminal. The bar's line itself is tested in DvaviPartsTest. POSIX only
// (a pseudo-terminal); the rest runs everywhere.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qel::test::dvavi {
namespace {

// The commands with long work, each with what it needs beside the file
// (outputs into `dir`).
std::vector<std::vector<std::string>> LongCommands(const std::string& file, const qel::test::TempDir& dir) {
  return {
      {"frames", file, "--csv"},
      {"frames", file, "--xml", "-o", PathText(dir.File("frames.xml"))},
      {"report", file, "--json", "-o", PathText(dir.File("report.html"))},
      {"split", file, "-o", PathText(dir.File("parts")), "--force"},
      {"rewrap", file, "-o", PathText(dir.File("rewrap.avi")), "--format", "avi2"},
      {"repair", file, "-o", PathText(dir.File("repair.avi"))},
      {"sheet", file, "-o", PathText(dir.File("sheet.png"))},
      {"scenes", file},
      {"info", file, "--recordings"},
      {"audio", file, "-o", PathText(dir.File("sound.wav"))},
      {"audio", file, "--as-recorded", "-o", PathText(dir.File("recorded.wav"))},
  };
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// The line a bar ends with: all done, the rate and the time taken.
bool HasFinishedBar(const std::string& err) {
  return err.find("100.0%") != std::string::npos && err.find(" frames/s  in ") != std::string::npos;
}

TEST(DvaviProgress, StandardErrorAFileHasNoBarUnlessAsked) {
  qel::test::TempDir dir("dvavi-progress");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  for (const std::vector<std::string>& command : LongCommands(tape, dir)) {
    SCOPED_TRACE(Joined(command));
    const ProgramRun quiet = RunProgram(command);
    ASSERT_EQ(0, quiet.status) << quiet.err;
    EXPECT_EQ(std::string::npos, quiet.err.find('%')) << quiet.err;
    std::vector<std::string> asked = command;
    asked.push_back("--progress");
    const ProgramRun shown = RunProgram(asked);
    ASSERT_EQ(0, shown.status) << shown.err;
    EXPECT_TRUE(HasFinishedBar(shown.err)) << shown.err;
  }
}

#if !defined(_WIN32)

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what the program wrote to the terminal
};

// dvavi with its standard error on a pseudo-terminal, and its standard
// output there too or in /dev/null.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, bool outputOnTerminal) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    const int devNull = open("/dev/null", O_RDWR);
    if (slave < 0 || devNull < 0) _exit(127);
    dup2(devNull, STDIN_FILENO);
    dup2(outputOnTerminal ? slave : devNull, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    std::vector<std::string> argv = {DVAVI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  if (pid < 0) {
    close(master);
    return run;
  }
  // Read until the last holder of the terminal's other end has gone (EIO).
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.terminal.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

TEST(DvaviProgress, ATerminalShowsTheBarWithRateUnlessTurnedOff) {
  qel::test::TempDir dir("dvavi-progress-tty");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  for (const std::vector<std::string>& command : LongCommands(tape, dir)) {
    SCOPED_TRACE(Joined(command));
    const TerminalRun shown = RunOnTerminal(command, false);
    ASSERT_EQ(0, shown.status) << shown.terminal;
    EXPECT_TRUE(HasFinishedBar(shown.terminal)) << shown.terminal;
    // The bar is drawn over itself and its line ended.
    EXPECT_NE(std::string::npos, shown.terminal.find('\r')) << shown.terminal;
    std::vector<std::string> off = command;
    off.push_back("--no-progress");
    const TerminalRun quiet = RunOnTerminal(off, false);
    ASSERT_EQ(0, quiet.status) << quiet.terminal;
    EXPECT_EQ(std::string::npos, quiet.terminal.find('%')) << quiet.terminal;
  }
}

// A bar is drawn over its own line: between the rows of `frames` on the
// same terminal it would break them, so it shows only when asked there.
TEST(DvaviProgress, FramesRowsOnTheTerminalAreNotBrokenByABar) {
  qel::test::TempDir dir("dvavi-progress-rows");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  const TerminalRun rows = RunOnTerminal({"frames", tape}, true);
  ASSERT_EQ(0, rows.status) << rows.terminal;
  EXPECT_NE(std::string::npos, rows.terminal.find("01:00:00:00")) << rows.terminal;
  EXPECT_EQ(std::string::npos, rows.terminal.find('%')) << rows.terminal;
  const TerminalRun asked = RunOnTerminal({"frames", tape, "--progress"}, true);
  ASSERT_EQ(0, asked.status) << asked.terminal;
  EXPECT_TRUE(HasFinishedBar(asked.terminal)) << asked.terminal;
}

#endif

}  // namespace
}  // namespace qel::test::dvavi
