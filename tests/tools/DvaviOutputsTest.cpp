// What dvavi writes, end to end: no command writes over one of its inputs
// (under any name), and a full disk, a file-size limit or an interrupt
// leaves the old file as it was and no temporary file beside it.
#include "DvaviRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#endif

namespace qel::test::dvavi {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Listed(const fs::path& dir) { return ListedNames(dir); }

// Every command that writes a file, writing to `out`.
std::vector<std::vector<std::string>> WritingCommands(const std::string& in, const std::string& out) {
  return {
      {"report", in, "--no-scenes", "-o", out, "--no-progress"},
      {"raw", in, "0", "-o", out},
      {"frame", in, "0", "-o", out},
      {"frame", in, "0", "--raw", "-o", out},
      {"frame", in, "0", "--format", "yuy2", "-o", out},
      {"sheet", in, "-o", out, "--no-progress"},
      {"audio", in, "-o", out},
      {"rewrap", in, "-o", out, "--format", "avi2", "--no-progress"},
      {"repair", in, "-o", out, "--no-progress"},
  };
}

std::string Line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += a + " ";
  return line;
}

// report, raw, frame and sheet replaced their input; audio truncated it,
// failed and deleted it. Hard links and symbolic links are the same file.
TEST(DvaviOutputs, NoCommandWritesOverItsInputUnderAnyName) {
  qel::test::TempDir dir("dvavi-outputs");
  const std::string input = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_FALSE(input.empty());
  const std::vector<uint8_t> before = qel::test::ReadBytes(input);
  std::vector<std::string> names = {input, PathText(dir.File("hard.avi"))};
  fs::create_hard_link(input, dir.File("hard.avi"));
#if !defined(_WIN32)
  fs::create_symlink(input, dir.File("link.avi"));
  names.push_back(PathText(dir.File("link.avi")));
#endif
  const std::set<std::string> listed = Listed(dir.Path());
  for (const std::string& name : names) {
    for (const std::vector<std::string>& args : WritingCommands(input, name)) {
      SCOPED_TRACE(Line(args));
      const ProgramRun run = RunProgram(args);
      EXPECT_EQ(1, run.status);
      EXPECT_NE(std::string::npos, run.err.find("that is the input file")) << run.err;
      EXPECT_TRUE(qel::test::ReadBytes(input) == before);
      EXPECT_EQ(listed, Listed(dir.Path()));
    }
  }
}

// A part of a split may have the input's own name, in the input's folder.
TEST(DvaviOutputs, SplitNeverWritesAPartOverItsInput) {
  qel::test::TempDir dir("dvavi-outputs");
  const std::string made = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_EQ(0, RunProgram({"split", made, "-o", PathText(dir.File("first")), "--no-progress"}).status);
  const std::set<std::string> parts = Listed(dir.File("first"));
  ASSERT_FALSE(parts.empty());
  fs::create_directory(dir.File("here"));
  const fs::path input = dir.File("here") / *parts.begin();
  fs::rename(made, input);
  const std::vector<uint8_t> before = qel::test::ReadBytes(input);
  const ProgramRun run = RunProgram({"split", PathText(input), "-o", PathText(dir.File("here")), "--no-progress"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("that is the input file")) << run.err;
  EXPECT_TRUE(qel::test::ReadBytes(input) == before);
  EXPECT_EQ(std::set<std::string>{*parts.begin()}, Listed(dir.File("here")));
}

#if !defined(_WIN32)
std::vector<uint8_t> Old() { return {'o', 'l', 'd'}; }

// `audio -o X` on a full disk deleted the X that was there. Every file
// written now keeps the old one: the limit on the child's file size fails
// its writes (EFBIG) as a full disk would.
TEST(DvaviOutputs, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
  qel::test::TempDir dir("dvavi-outputs");
  const std::string input = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  // A picture's name must say its kind; the other commands take any.
  const fs::path out = dir.File("out.png");
  for (const std::vector<std::string>& args : WritingCommands(input, PathText(out))) {
    SCOPED_TRACE(Line(args));
    ASSERT_TRUE(qel::test::WriteBytes(out, Old()));
    CProgramChild child(args, 8 * 1024);  // less than any of the files, more than the messages
    ASSERT_TRUE(child.Started());
    const ProgramRun run = child.Wait();
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("the disk is full (nothing was kept)")) << run.err;
    EXPECT_TRUE(qel::test::ReadBytes(out) == Old());
    EXPECT_EQ((std::set<std::string>{"ntsc-411-48k.dv.avi", "out.png"}), Listed(dir.Path()));
  }
}

// A raw DV file long enough that writing it takes a while.
std::string LongRecording(const qel::test::TempDir& dir) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  std::vector<uint8_t> all;
  for (int i = 0; i < 30; ++i) all.insert(all.end(), dv.begin(), dv.end());
  const fs::path path = dir.File("long.dv");
  return qel::test::WriteBytes(path, all) ? PathText(path) : std::string();
}

// Waits until a temporary file appears in the folder: the child is then
// writing. False after 30 s.
bool WaitForTemporary(const fs::path& folder) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().u8string().find(".dvavi-part") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool HasTemporary(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().u8string().find(".dvavi-part") != std::string::npos) return true;
  }
  return false;
}

// Ctrl-C, SIGTERM and SIGHUP while a file is written: status 130, the old
// file as it was, no temporary file. split --by recording and --by scene
// swallowed Ctrl-C while they wrote (status 0, every part written).
TEST(DvaviOutputs, AnInterruptWhileWritingKeepsTheOldFileAndStopsWith130) {
  qel::test::TempDir dir("dvavi-outputs");
  const std::string input = LongRecording(dir);
  ASSERT_FALSE(input.empty());
  const fs::path out = dir.File("out");
  const fs::path parts = dir.File("parts");
  struct Case {
    std::vector<std::string> args;
    int signal;
    fs::path watched;  // where the temporary file appears
  } cases[] = {
      {{"rewrap", input, "-o", PathText(out), "--format", "avi2", "--no-progress"}, SIGINT, dir.Path()},
      {{"rewrap", input, "-o", PathText(out), "--format", "dv", "--no-progress"}, SIGTERM, dir.Path()},
      {{"repair", input, "-o", PathText(out), "--no-progress"}, SIGHUP, dir.Path()},
      {{"audio", input, "-o", PathText(out)}, SIGINT, dir.Path()},
      {{"split", input, "-o", PathText(parts), "--by", "recording", "--no-progress"}, SIGINT, parts},
      {{"split", input, "-o", PathText(parts), "--by", "scene", "--no-progress"}, SIGINT, parts},
      {{"split", input, "-o", PathText(parts), "--every", "1", "--no-progress"}, SIGTERM, parts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args) + " signal " + std::to_string(c.signal));
    ASSERT_TRUE(qel::test::WriteBytes(out, Old()));
    fs::remove_all(parts);
    fs::create_directory(parts);
    CProgramChild child(c.args);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForTemporary(c.watched));
    child.Signal(c.signal);
    int endedBy = 0;
    const ProgramRun run = child.Wait(&endedBy);
    EXPECT_EQ(130, run.status) << run.err;
    EXPECT_EQ(0, endedBy);
    EXPECT_NE(std::string::npos, run.err.find("stopped")) << run.err;
    EXPECT_TRUE(qel::test::ReadBytes(out) == Old());
    EXPECT_FALSE(HasTemporary(dir.Path()));
  }
}

// A run killed outright leaves its temporary file; the next run removes it
// (it wrote NAME.part1 beside the stale NAME.part before).
TEST(DvaviOutputs, TheTemporaryFileOfAKilledRunIsRemovedByTheNext) {
  qel::test::TempDir dir("dvavi-outputs");
  const std::string input = LongRecording(dir);
  ASSERT_FALSE(input.empty());
  const fs::path out = dir.File("out.avi");
  {
    CProgramChild child({"rewrap", input, "-o", PathText(out), "--format", "avi2", "--no-progress"});
    ASSERT_TRUE(WaitForTemporary(dir.Path()));
    child.Signal(SIGKILL);
    child.Wait();
  }
  ASSERT_EQ((std::set<std::string>{"long.dv", "out.avi.dvavi-part"}), Listed(dir.Path()));
  const ProgramRun run = RunProgram({"rewrap", input, "-o", PathText(out), "--format", "avi2", "--no-progress"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ((std::set<std::string>{"long.dv", "out.avi"}), Listed(dir.Path()));
}
#endif

}  // namespace
}  // namespace qel::test::dvavi
