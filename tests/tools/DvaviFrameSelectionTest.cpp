// Frames picked by number, by time and by time code, end to end: FRAME of
// frame and raw, --start/--end/--from/--to of frames, and audio's
// --from/--to, on the built tape (its time code runs 01:00:00:00.. for
// frames 0-19, starts again at 00:10:00:00 at frame 20, frame 33 carries
// none, and jumps ten frames on at frame 35).
#include "DvaviRunner.h"
#include "TapeFile.h"

#include "library/DvAviFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace qel::test::dvavi {
namespace {

using Json = nlohmann::json;

class DvaviFrameSelection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qel::test::TempDir("dvavi-selection");
    s_tape = MakeTapeAvi(*s_dir);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(s_tape.empty()); }

  // The stored frame `raw` writes for `place`; empty when it fails.
  static std::vector<uint8_t> RawFrame(const std::string& file, const std::string& place) {
    const std::string out = PathText(s_dir->File("frame.dif"));
    std::filesystem::remove(out);
    const ProgramRun run = RunProgram({"raw", file, place, "-o", out});
    if (run.status != 0) return {};
    return qel::test::ReadBytes(out);
  }

  // The frame numbers `frames --json` lists with these options.
  static std::vector<int64_t> ListedFrames(const std::vector<std::string>& options, ProgramRun* run) {
    std::vector<std::string> args = {"frames", "--json", s_tape};
    args.insert(args.end(), options.begin(), options.end());
    *run = RunProgram(args);
    std::vector<int64_t> frames;
    const Json rows = Json::parse(run->out, nullptr, false);
    if (!rows.is_array()) return frames;
    for (const Json& row : rows) frames.push_back(row.at("frame").get<int64_t>());
    return frames;
  }

  static qel::test::TempDir* s_dir;
  static std::string s_tape;
};

qel::test::TempDir* DvaviFrameSelection::s_dir = nullptr;
std::string DvaviFrameSelection::s_tape;

std::vector<int64_t> Frames(int64_t first, int64_t last) {
  std::vector<int64_t> frames;
  for (int64_t f = first; f <= last; ++f) frames.push_back(f);
  return frames;
}

TEST_F(DvaviFrameSelection, EveryFormOfAPlaceGivesItsFrame) {
  // 525/60: frame n starts at n x 1001/30000 s.
  struct Case {
    const char* place;
    int64_t frame;
  } cases[] = {
      {"7", 7},
      {"0.5s", 14},            // 14.985 frames in
      {"00:00.500", 14},
      {"0:00:01.000", 29},     // 29.97
      {"1.001s", 30},          // the start of frame 30 is that frame
      {"01:00:00:05", 5},
      {"01:00:00;05", 5},      // the drop-frame mark is not compared
      {"00:10:00:00", 20},     // the time code began again
      {"00:10:00:14", 34},
      {"00:10:00:25", 35},     // after the jump
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const std::vector<uint8_t> got = RawFrame(s_tape, c.place);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(RawFrame(s_tape, std::to_string(c.frame)), got);
  }
}

TEST_F(DvaviFrameSelection, RangesTakeFramesTimesAndTimeCodes) {
  struct Case {
    std::vector<std::string> options;
    std::vector<int64_t> frames;
  } cases[] = {
      {{"--start", "3", "--end", "6"}, Frames(3, 6)},
      {{"--start", "01:00:00:03", "--end", "01:00:00:06"}, Frames(3, 6)},
      // --to is where the range stops: its frame is left out.
      {{"--from", "01:00:00:03", "--to", "01:00:00:06"}, Frames(3, 5)},
      {{"--from", "0.1", "--to", "0.2"}, Frames(2, 5)},
      {{"--from", "00:00.100", "--to", "0:00:00.200"}, Frames(2, 5)},
      {{"--start", "36", "--to", "5s"}, Frames(36, 39)},  // a time past the end ends with the file
      // The end's time code is looked for from the range's start on.
      {{"--start", "00:10:00:10", "--to", "00:10:00:12"}, Frames(30, 31)},
      {{"--start", "18", "--end", "00:10:00:01"}, Frames(18, 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1] + " " + c.options[2] + " " + c.options[3]);
    ProgramRun run;
    EXPECT_EQ(c.frames, ListedFrames(c.options, &run));
    EXPECT_EQ(0, run.status) << run.err;
  }
}

TEST_F(DvaviFrameSelection, PlacesNotOnTheTapeAreRefusedWithWhatIsThere) {
  const std::string out = PathText(s_dir->File("refused.png"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      // Frame 33 carries no time code: the ones on either side are named.
      {{"frame", s_tape, "00:10:00:13", "-o", out}, 1,
       "time code 00:10:00:13 is not on the tape: the nearest are 00:10:00:12 (frame 32) and 00:10:00:14 (frame 34)"},
      {{"raw", s_tape, "00:10:00:20", "-o", out}, 1,
       "the nearest are 00:10:00:14 (frame 34) and 00:10:00:25 (frame 35)"},
      {{"raw", s_tape, "23:00:00:00", "-o", out}, 1, "not on the tape: the nearest is 01:00:00:19 (frame 19)"},
      {{"frames", s_tape, "--start", "25", "--end", "01:00:00:03"}, 1,
       "time code 01:00:00:03 is not on the tape from frame 25 on: the nearest is 00:10:00:29 (frame 39)"},
      {{"frame", s_tape, "2s", "-o", out}, 1, "the time '2s' is past the end: the file is 00:01.335 long (40 frames)"},
      {{"frames", s_tape, "--from", "0:00:01.5"}, 1, "the time '0:00:01.5' is past the end: the file is 00:01.335 long"},
      {{"raw", s_tape, "40", "-o", out}, 1, "frame beyond the end: frame 40, the file has 40 frames (0 to 39)"},
      {{"frames", s_tape, "--start", "10", "--to", "01:00:00:10"}, 2, "the range is empty"},
      {{"raw", SamplePath(), "00:00:01:00", "-o", out}, 1, "no frame carries a time code, so '00:00:01:00' cannot be found"},
      // 625/50 counts 25 frames a second.
      {{"raw", SamplePath(), "00:00:01:24", "-o", out}, 1, "no frame carries a time code"},
      {{"raw", SamplePath(), "00:00:01:25", "-o", out}, 1, "at 625/50 a time code's frames run from 00 to 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(DvaviFrameSelection, AudioFromATimeCodeStartsAtThatFramesTime) {
  qel::dvavi::CDvAviFile file(s_tape);
  ASSERT_FALSE(file.Info().audioStreams.empty());
  const uint32_t rate = file.Info().audioStreams[0]->sampleRate;
  const auto sampleAt = [&](int64_t frame) {
    return static_cast<int64_t>(std::floor(file.FrameSeconds(frame) * rate + 1e-6));
  };
  const std::string byTimecode = PathText(s_dir->File("tc.wav")), bySample = PathText(s_dir->File("sample.wav"));
  const ProgramRun tc = RunProgram({"audio", s_tape, "--from", "01:00:00:04", "--to", "01:00:00:09", "-o", byTimecode});
  ASSERT_EQ(0, tc.status) << tc.err;
  const ProgramRun exact = RunProgram({"audio", s_tape, "--start", std::to_string(sampleAt(4)), "--count",
                                       std::to_string(sampleAt(9) - sampleAt(4)), "-o", bySample});
  ASSERT_EQ(0, exact.status) << exact.err;
  EXPECT_EQ(qel::test::ReadBytes(bySample), qel::test::ReadBytes(byTimecode));
}

}  // namespace
}  // namespace qel::test::dvavi
