// "-o -": every command that writes one file writes it to standard output,
// the same bytes it writes to a file, and never makes a file named "-". A
// WAV there cannot be patched afterwards: a range inside the audio states
// its sizes up front, an open one the sizes of a stream of unknown length,
// which ffmpeg reads from a pipe. An AVI (sizes and index after the frames)
// and split's folder are refused there.
#include "DvaviRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace qel::test::dvavi {
namespace {

namespace fs = std::filesystem;

std::string Line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += a + " ";
  return line;
}

// The command with "-o OUT" after its other arguments.
std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& out) {
  args.push_back("-o");
  args.push_back(out);
  return args;
}

TEST(DvaviStandardOutput, EveryOneFileCommandWritesTheFilesBytes) {
  qel::test::TempDir dir("dvavi-stdout");
  const std::string sample = SamplePath();
  const std::string dv = DataPath("ntsc-411-48k.dv");
  // The file's name, which gives a picture its kind; the command.
  const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
      {"f.png", {"frame", sample, "3"}},
      {"f.png", {"frame", dv, "2", "--dc"}},
      {"f", {"frame", sample, "1", "--format", "jpg"}},
      {"f.ppm", {"frame", sample, "1", "--format", "ppm"}},
      {"f", {"frame", sample, "0", "--format", "yuy2"}},
      {"f.dif", {"frame", sample, "4", "--raw"}},
      {"f.dif", {"raw", dv, "5"}},
      {"a.wav", {"audio", sample, "--start", "1001", "--count", "30000"}},
      {"a.wav", {"audio", dv, "--channels", "1", "--from", "0.1", "--to", "0.2"}},
      {"r.html", {"report", sample, "--no-scenes", "--no-progress"}},
      {"s.png", {"sheet", dv, "--no-progress"}},
      {"x.dv", {"rewrap", dv, "--format", "dv", "--no-progress"}},
      {"f.xml", {"frames", dv, "--xml"}},
      {"x.dv", {"rewrap", dv, "--format", "dv", "--start", "2", "--end", "6", "--no-progress"}},
  };
  for (const auto& [name, args] : commands) {
    SCOPED_TRACE(Line(args));
    const std::string file = PathText(dir.File(name));
    const ProgramRun toFile = RunProgram(WithOutput(args, file));
    ASSERT_EQ(0, toFile.status) << toFile.err;
    const ProgramRun toOutput = RunProgram(WithOutput(args, "-"));
    EXPECT_EQ(0, toOutput.status) << toOutput.err;
    const std::vector<uint8_t> written = qel::test::ReadBytes(file);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::vector<uint8_t>(toOutput.out.begin(), toOutput.out.end()) == written)
        << toOutput.out.size() << " bytes on standard output, " << written.size() << " in the file";
    EXPECT_FALSE(fs::exists("-"));
    fs::remove(file);
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The whole sound, whose end only the writing finds: the data as in the
// file, both sizes 0xFFFFFFFF.
TEST(DvaviStandardOutput, OpenRangeWavStatesAStreamOfUnknownLength) {
  qel::test::TempDir dir("dvavi-stdout");
  const std::string file = PathText(dir.File("a.wav"));
  ASSERT_EQ(0, RunProgram({"audio", SamplePath(), "-o", file}).status);
  const ProgramRun run = RunProgram({"audio", SamplePath(), "-o", "-"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<uint8_t> streamed(run.out.begin(), run.out.end()), written = qel::test::ReadBytes(file);
  ASSERT_EQ(written.size(), streamed.size());
  EXPECT_EQ(0xFFFFFFFFu, Le32(streamed, 4));
  EXPECT_EQ(0xFFFFFFFFu, Le32(streamed, 40));
  // Everything but the two sizes is the file's.
  EXPECT_TRUE(std::equal(streamed.begin(), streamed.begin() + 4, written.begin()));
  EXPECT_TRUE(std::equal(streamed.begin() + 8, streamed.begin() + 40, written.begin() + 8));
  EXPECT_TRUE(std::equal(streamed.begin() + 44, streamed.end(), written.begin() + 44));
}

// ffmpeg reads both headers from a pipe (no seeking) to the same samples
// as from the file dvavi writes.
TEST(DvaviStandardOutput, WavOnAPipeIsWhatFfmpegReads) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-stdout");
  const std::vector<std::vector<std::string>> ranges = {{}, {"--start", "500", "--count", "48000"}};
  for (const std::vector<std::string>& range : ranges) {
    SCOPED_TRACE(Line(range));
    std::vector<std::string> args = {"audio", SamplePath()};
    args.insert(args.end(), range.begin(), range.end());
    const std::string file = PathText(dir.File("a.wav")), piped = PathText(dir.File("piped.wav"));
    ASSERT_EQ(0, RunProgram(WithOutput(args, file)).status);
    const ProgramRun run = RunProgram(WithOutput(args, "-"));
    ASSERT_EQ(0, run.status) << run.err;
    ASSERT_TRUE(qel::test::WriteBytes(piped, std::vector<uint8_t>(run.out.begin(), run.out.end())));
    const std::string fromFile = PathText(dir.File("file.pcm")), fromPipe = PathText(dir.File("pipe.pcm"));
    ASSERT_TRUE(RunFfmpeg("-i '" + file + "' -f s16le '" + fromFile + "'"));
    // Descriptor 3, opened by the shell on the bytes of standard output:
    // a pipe to ffmpeg, which cannot seek in it.
    ASSERT_TRUE(RunFfmpeg("-f wav -i pipe:3 -f s16le '" + fromPipe + "' 3<'" + piped + "'"));
    const std::vector<uint8_t> expected = qel::test::ReadBytes(fromFile);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(qel::test::ReadBytes(fromPipe) == expected);
  }
}

TEST(DvaviStandardOutput, WhatCannotGoThereIsRefusedBeforeAnyWork) {
  const std::string sample = SamplePath();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"rewrap", sample, "-o", "-", "--format", "avi1"}, "--format dv"},
      {{"rewrap", sample, "-o", "-", "--format", "avi2"}, "cannot be written to standard output"},
      {{"repair", sample, "-o", "-"}, "cannot be written to standard output"},
      {{"split", sample, "-o", "-"}, "give a folder"},
      // The page and the JSON were written one after the other.
      {{"report", sample, "-o", "-", "--json"}, "would both go to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.args));
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    EXPECT_FALSE(fs::exists("-"));
  }
}

}  // namespace
}  // namespace qel::test::dvavi
