// dvavi on bad input: a missing file, a file that is no DV AVI, a frame past
// the end, wrong options. Each gives a clear message on standard error,
// nothing on standard output and a non-zero status; --help works for every
// command.
#include "DvaviRunner.h"

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qel::test::dvavi {
namespace {

TEST(DvaviErrors, BadInputGivesAMessageAndANonZeroStatus) {
  qel::test::TempDir dir("dvavi-errors");
  const std::string text = PathText(dir.File("notes.avi"));
  ASSERT_TRUE(qel::test::WriteBytes(text, std::vector<uint8_t>(4096, 'x')));
  const std::string missing = PathText(dir.File("missing.avi"));
  const std::string noAudio = MakeType1Avi(dir, "ntsc-noaudio.dv", qel::test::DvSystem::System525_60, false);
  const std::string png = PathText(dir.File("out.png"));
  // An AVI of the right shape whose frames hold no DV.
  const std::string notDv = PathText(dir.File("tagged.avi"));
  ASSERT_TRUE(qel::test::AviBuilder(qel::test::AviLayout{}).WriteToFile(qel::test::Wide(notDv)));
  const std::string sample = SamplePath();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"info", missing}, 1, "cannot open the file"},
      {{"info", text}, 1, "file is not a DV AVI"},
      {{"scenes", text}, 1, "file is not a DV AVI"},
      {{"info", notDv}, 1, "file is not a DV AVI"},
      {{"frame", sample, "60", "-o", png}, 1, "frame beyond the end"},
      {{"raw", sample, "1000000", "-o", png}, 1, "frame beyond the end"},
      {{"scenes", sample, "--start", "10", "--end", "60"}, 1, "frame beyond the end"},
      {{"audio", noAudio, "-o", png}, 1, "has no audio"},
      {{"audio", sample, "--start", "200000", "-o", png}, 1, "beyond the end of the audio"},
      {{"audio", sample, "--stream", "1", "-o", png}, 2, "no audio stream 1"},
      {{"frame", sample, "0", "-o", PathText(dir.File("no-such-folder/x.png"))}, 1, "cannot create the file"},
      {{"scenes", sample, "--sensitivity", "11"}, 2, "sensitivity"},
      {{"audio", sample, "--channels", "3", "-o", png}, 2, "channels"},
      {{"audio", sample, "--start", "0", "--from", "1", "-o", png}, 2, "excludes"},
      {{"frame", sample, "0"}, 2, "output"},
      {{"frame", sample, "0", "--format", "jpeg", "-o", png}, 2, "format"},
      {{"info", "--bogus", sample}, 2, "bogus"},
      {{"convert", sample}, 2, "convert"},
      {{}, 2, "subcommand"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.rfind("dvavi: ", 0)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  // A failed command leaves no picture behind.
  EXPECT_TRUE(qel::test::ReadBytes(png).empty());
}

// A folder was "no such file, or no access"; a raw DV file shorter than a
// frame was told to be wrapped into an AVI. Each says what it is; a short
// file that is neither DV nor AVI is still "not a DV AVI".
TEST(DvaviErrors, InputsThatHoldNoFrameSayWhatTheyAre) {
  qel::test::TempDir dir("dvavi-errors");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("ntsc-411-48k.dv"));
  ASSERT_GT(dv.size(), 120000u);
  const std::string empty = PathText(dir.File("empty.dv")), shortDv = PathText(dir.File("short.dv"));
  const std::string lastByteShort = PathText(dir.File("almost.dv")), shortAvi = PathText(dir.File("short.avi"));
  const std::string text = PathText(dir.File("notes.txt"));
  ASSERT_TRUE(qel::test::WriteBytes(empty, {}));
  ASSERT_TRUE(qel::test::WriteBytes(shortDv, std::vector<uint8_t>(dv.begin(), dv.begin() + 5000)));
  ASSERT_TRUE(qel::test::WriteBytes(lastByteShort, std::vector<uint8_t>(dv.begin(), dv.begin() + 119999)));
  const std::string avi = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  const std::vector<uint8_t> aviBytes = qel::test::ReadBytes(avi);
  ASSERT_TRUE(qel::test::WriteBytes(shortAvi, std::vector<uint8_t>(aviBytes.begin(), aviBytes.begin() + 3000)));
  ASSERT_TRUE(qel::test::WriteBytes(text, std::vector<uint8_t>(300, 'x')));
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {PathText(dir.Path()), "it is a folder, not a file"},
      {empty, "the file is empty"},
      {shortDv, "the file is shorter than one DV frame: 5000 bytes"},
      {lastByteShort, "the file is shorter than one DV frame: 119999 bytes"},
      {shortAvi, "the file is shorter than one DV frame: 3000 bytes"},
      {text, "file is not a DV AVI"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"info", "frames"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      const ProgramRun run = RunProgram({command, c.file});
      EXPECT_EQ(1, run.status);
      EXPECT_EQ("", run.out);
      EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
      EXPECT_EQ(std::string::npos, run.err.find("ffmpeg")) << run.err;
      EXPECT_EQ(std::string::npos, run.err.find("no such file")) << run.err;
    }
  }
}

#if !defined(_WIN32)
// A name that is no UTF-8 once became U+FFFD in place of each bad byte on
// its way to the library and the writer: dvavi read, and wrote over, the
// file named by U+FFFD. The library takes wide names, so such an input is
// refused; an output is written under its own bytes, as every POSIX program
// takes a name, and the file of the other name stays as it was. (On Windows
// the arguments come from the wide command line and are always UTF-8.)
TEST(DvaviErrors, NameThatIsNoUtf8IsRefusedNotTakenForAnotherFile) {
  qel::test::TempDir dir("dvavi-errors");
  const std::string other = PathText(dir.File("\xEF\xBF\xBD.avi"));  // U+FFFD
  ASSERT_TRUE(qel::test::WriteBytes(other, qel::test::ReadBytes(SamplePath())));
  const std::string bad = PathText(dir.File("\xFF.avi"));
  const ProgramRun info = RunProgram({"info", bad});
  EXPECT_EQ(1, info.status);
  EXPECT_EQ("", info.out);
  EXPECT_NE(std::string::npos, info.err.find("its name is no UTF-8")) << info.err;

  const ProgramRun rewrap = RunProgram({"rewrap", SamplePath(), "-o", bad, "--format", "avi2", "--no-progress"});
  EXPECT_EQ(0, rewrap.status) << rewrap.err;
  EXPECT_TRUE(std::filesystem::exists(bad));
  EXPECT_EQ(qel::test::ReadBytes(SamplePath()), qel::test::ReadBytes(other));
}
#endif

// A frame inside the file whose chunk is gone (zeroed, header and all) is
// named as such, not as a frame past the end.
TEST(DvaviErrors, FrameWhoseChunkIsGoneIsNamedAsDamaged) {
  qel::test::TempDir dir("dvavi-errors");
  const std::string avi = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_TRUE(RemoveFrameChunk(avi, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, 2));

  const ProgramRun run = RunProgram({"frame", avi, "2", "-o", PathText(dir.File("f.png"))});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("frame 2: cannot read the stored frame (its chunk is damaged or gone)"))
      << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("beyond the end")) << run.err;
  EXPECT_EQ(0, RunProgram({"frame", avi, "3", "-o", PathText(dir.File("f.png"))}).status);
}

// Numbers from the command line are refused with their range when they lie
// outside it: CLI11 made 99999999999999999999 INT64_MAX and let NaN pass,
// frames --from 1e300 printed rows from INT64_MIN, split --every 1e-300 and
// 1e308 never ended.
TEST(DvaviErrors, NumbersOutOfRangeAreRefusedWithTheirRange) {
  qel::test::TempDir dir("dvavi-numbers");
  const std::string sample = SamplePath();
  const std::string out = PathText(dir.File("out"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"frames", sample, "--start", "99999999999999999999"}, "--start: '99999999999999999999': a frame number has at most 18 digits"},
      {{"frames", sample, "--end", "-1"}, "--end: '-1': not a frame number"},
      {{"frames", sample, "--start", "1e3"}, "--start: '1e3': not a frame number"},
      {{"frames", sample, "--from", "1e300"}, "--from: '1e300': not a number of seconds from 0 to 10000000000"},
      {{"frames", sample, "--from", "nan"}, "--from: 'nan': not a number of seconds"},
      {{"frames", sample, "--to", "inf"}, "--to: 'inf': not a number of seconds"},
      {{"scenes", sample, "--from", "-0.5"}, "--from: '-0.5': not a number of seconds"},
      {{"sheet", sample, "-o", out, "--to", "1e300"}, "--to: '1e300': not a number of seconds"},
      {{"frame", sample, "18446744073709551619", "-o", out}, "FRAME: '18446744073709551619': a frame number has at most 18 digits"},
      {{"raw", sample, "99999999999999999999", "-o", out}, "FRAME: '99999999999999999999': a frame number has"},
      {{"audio", sample, "--count", "99999999999999999999", "-o", out}, "--count: a whole number from 1"},
      {{"audio", sample, "--count", "0", "-o", out}, "--count: a whole number from 1"},
      {{"audio", sample, "--start", "1e20", "-o", out}, "--start: a whole number"},
      {{"audio", sample, "--from", "1e300", "-o", out}, "--from: '1e300': not a number of seconds"},
      {{"audio", sample, "--to", "nan", "-o", out}, "--to: 'nan': not a number of seconds"},
      {{"audio", sample, "--stream", "4294967296", "-o", out}, "--stream: a whole number from 0 to 4294967295"},
      {{"audio", sample, "--stream", "-1", "-o", out}, "--stream: a whole number from 0 to 4294967295"},
      {{"split", sample, "-o", out, "--every", "1e308"}, "--every: a number of seconds above 0 and up to 10000000000"},
      {{"split", sample, "-o", out, "--every", "0"}, "--every: a number of seconds above 0"},
      {{"split", sample, "-o", out, "--every", "nan"}, "--every: a number of seconds above 0"},
      {{"sheet", sample, "-o", out, "--columns", "4294967297"}, "--columns"},
      {{"scenes", sample, "--sensitivity", "4294967301"}, "--sensitivity"},
      // A flag's value went to std::stoll, whose exception ended the program
      // (found by dvavi_cli_fuzz).
      {{"scenes", sample, "--progress=x"}, "a flag was given a value"},
      {{"report", sample, "--json", "--no-progress=-s"}, "a flag was given a value"},
      {{"split", sample, "-o", out, "--progress=99999999999999999999"}, "a flag was given a value"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  // Inside the bounds, beyond the file: the file's own refusal.
  const ProgramRun late = RunProgram({"frames", sample, "--from", "10000000000"});
  EXPECT_EQ(1, late.status);
  EXPECT_NE(std::string::npos, late.err.find("the time '10000000000' is past the end: the file is 00:02.400 long (60 frames)"))
      << late.err;
}

// A step shorter than a frame makes one part a frame, and ends.
TEST(DvaviErrors, SplitEveryTinyStepMakesAtMostOnePartAFrame) {
  qel::test::TempDir dir("dvavi-numbers");
  const std::string type1 = MakeType1Avi(dir, "pal-420-48k.dv", qel::test::DvSystem::System625_50, false);
  const ProgramRun run = RunProgram({"split", type1, "-o", PathText(dir.File("parts")), "--every", "1e-300",
                                     "--no-progress"});
  ASSERT_EQ(0, run.status) << run.err;
  size_t parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("parts"))) parts += entry.is_regular_file();
  qel::dvavi::CDvAviFile file(type1);
  EXPECT_EQ(static_cast<size_t>(file.FrameCount()), parts);
}

// The frame walk stays inside the file whatever range it is given.
TEST(DvaviErrors, FrameWalkKeepsToTheFilesFrames) {
  qel::dvavi::CDvAviFile file(SamplePath());
  const int64_t count = file.FrameCount();
  const std::pair<int64_t, int64_t> ranges[] = {{-5, count + 4}, {INT64_MIN, INT64_MAX}, {3, 2}, {count, count + 9}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.first) + ".." + std::to_string(range.second));
    std::vector<int64_t> frames;
    qel::dvavi::ForEachFrameRecord(file, range.first, range.second, false, "frames",
                                   [&](const qel::dvavi::FrameRecord& r) { frames.push_back(r.frame); });
    const int64_t first = std::max<int64_t>(range.first, 0), last = std::min(range.second, count - 1);
    std::vector<int64_t> expected;
    for (int64_t f = first; f <= last; ++f) expected.push_back(f);
    EXPECT_EQ(expected, frames);
  }
}

TEST(DvaviErrors, HelpForEveryCommand) {
  for (const char* command : {"info", "frame", "raw", "audio", "scenes", "sheet"}) {
    SCOPED_TRACE(command);
    const ProgramRun run = RunProgram({command, "--help"});
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find(std::string("dvavi ") + command)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("FILE")) << run.out;
  }
  const ProgramRun top = RunProgram({"--help"});
  EXPECT_EQ(0, top.status);
  for (const char* command : {"info", "frame", "raw", "audio", "scenes", "sheet"})
    EXPECT_NE(std::string::npos, top.out.find(command)) << command;
}

}  // namespace
}  // namespace qel::test::dvavi
