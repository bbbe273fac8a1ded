// dvavi frames, report, scenes --by recording and info on the real footage
// and on a built tape whose recordings, breaks, aspect change and damage sit
// at known frames (TapeFile.h).
#include "DvaviRunner.h"
#include "TapeFile.h"
#include "console/Failure.h"
#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

namespace qel::test::dvavi {
namespace {

using Json = nlohmann::json;

// Runs the program and parses its standard output as one JSON document. EXPECT is used because
// gtest's fatal ASSERT macros do not compile in a function that returns a value, so a failed run
// still returns to the caller; the next at() on a discarded value then throws, and gtest reports
// that as a failure too.
Json RunJson(const std::vector<std::string>& args) {
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(0, run.status) << run.err;
  // With exceptions turned off, malformed output gives a discarded value, so the message below can
  // show the start of what was printed.
  const Json j = Json::parse(run.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << run.out.substr(0, 2000);
  return j;
}

// Collects one integer field from an array of objects, in the array's order, so a comparison
// checks order as well as content. An entry without the key throws and fails the test.
std::vector<int64_t> Frames(const Json& list, const char* key = "frame") {
  std::vector<int64_t> frames;
  for (const Json& e : list) frames.push_back(e.at(key).get<int64_t>());
  return frames;
}

// The source files are built once and shared by the tests of the suite, which read them and write
// their own results beside them in s_dir. A new test needs file names of its own there: noisy.avi,
// joined.avi, parts and tape.html are taken.
class DvaviTape : public ::testing::Test {
 protected:
  // The directory comes first because the three files are made in it. A fatal check is left to the
  // tests, which compare the path they need with the empty string before using it.
  static void SetUpTestSuite() {
    s_dir = new qel::test::TempDir("dvavi-tape");
    s_tape = MakeTapeAvi(*s_dir);
    s_good = MakeFootageAvi(*s_dir, "sony_good_quality.dv");
    s_clog = MakeFootageAvi(*s_dir, "sony_head_clog.dv");
  }
  static void TearDownTestSuite() { delete s_dir; }
  static qel::test::TempDir* s_dir;
  static std::string s_tape, s_good, s_clog;
};
qel::test::TempDir* DvaviTape::s_dir = nullptr;
std::string DvaviTape::s_tape, DvaviTape::s_good, DvaviTape::s_clog;

TEST_F(DvaviTape, FramesGiveTheFactsOfTheFootage) {
  ASSERT_FALSE(s_good.empty());
  const Json frames = RunJson({"frames", "--json", s_good});
  ASSERT_EQ(5u, frames.size());
  // The codes run on by one frame while the recorded second stays the same for the five frames.
  // The semicolon is the customary mark of drop-frame time code.
  const char* timecodes[] = {"00:00:02;17", "00:00:02;18", "00:00:02;19", "00:00:02;20", "00:00:02;21"};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int64_t(i), frames[i].at("frame").get<int64_t>());
    EXPECT_EQ(timecodes[i], frames[i].at("timecode"));
    EXPECT_EQ("2024-07-08 19:55:58", frames[i].at("recorded"));
    EXPECT_EQ("4:3", frames[i].at("aspect"));
    EXPECT_EQ("bottom first", frames[i].at("fieldOrder"));
    EXPECT_EQ(0, frames[i].at("videoBlocksFlagged"));
    // The array holds one entry per audio channel pair: the first carries 12-bit sound at 32 kHz,
    // the second is there but reports that it has no information.
    const Json& a = frames[i].at("audio");
    EXPECT_EQ(32000, a[0].at("sampleRate"));
    EXPECT_EQ(12, a[0].at("bits"));
    EXPECT_FALSE(a[0].at("locked").get<bool>());
    EXPECT_EQ("no information", a[1].at("state"));
  }
  const Json clog = RunJson({"frames", "--json", s_clog});
  ASSERT_EQ(1u, clog.size());
  // A 525-line frame has 10 sequences of 135 video blocks, 1350 in total, so 810 flagged blocks
  // are 60 % of the picture. The date is still read from such a frame.
  EXPECT_EQ(810, clog[0].at("videoBlocksFlagged"));
  EXPECT_GT(clog[0].at("audio")[0].at("errorSamples").get<int>(), 0);
  EXPECT_EQ("2000-12-03 10:15:57", clog[0].at("recorded"));
}

TEST_F(DvaviTape, FramesStreamARangeAsCsvTextOrJson) {
  ASSERT_FALSE(s_tape.empty());
  const ProgramRun csv = RunProgram({"frames", "--csv", "--start", "30", "--end", "34", s_tape});
  ASSERT_EQ(0, csv.status) << csv.err;
  std::istringstream lines(csv.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(6u, rows.size());  // header and five frames
  EXPECT_EQ(0u, rows[0].find("frame,seconds,dv,timecode,recorded,recording_start"));
  // find() returning 0 means the row begins with this text; later columns are left open. The
  // seconds are 30 * 1001 / 30000 = 1.001. The 1 after the date is the recording-start flag, set
  // at this frame while the time code simply runs on from frame 20.
  EXPECT_EQ(0u, rows[1].find("30,1.001,1,00:10:00:10,2024-05-17 11:20:30,1,4:3,")) << rows[1];
  EXPECT_EQ(0u, rows[4].find("33,1.101,0,,,0,,")) << rows[4];  // no DV
  const Json json = RunJson({"frames", "--json", s_tape});
  EXPECT_EQ(kTapeFrames, json.size());
  const ProgramRun text = RunProgram({"frames", "--end", "1", s_tape});
  ASSERT_EQ(0, text.status);
  EXPECT_NE(std::string::npos, text.out.find("01:00:00:01")) << text.out;
  // Status 2 is for a command line that makes no sense, here two output formats at once. Status 1
  // is for a request the file cannot meet: the tape's last frame is 39, so a start at 40 lies just
  // past it.
  EXPECT_EQ(2, RunProgram({"frames", "--json", "--csv", s_tape}).status);
  EXPECT_EQ(1, RunProgram({"frames", "--start", "40", s_tape}).status);
}

TEST_F(DvaviTape, ReportFindsRecordingsBreaksAspectAndDamageAtTheirFrames) {
  ASSERT_FALSE(s_tape.empty());
  const Json r = RunJson({"report", "--json", s_tape});
  EXPECT_EQ(kTapeFrames, r.at("frames").get<uint32_t>());
  const Json& recordings = r.at("recordings");
  EXPECT_EQ(4, recordings.at("count"));
  EXPECT_EQ((std::vector<int64_t>{0, 10, 20, 30}), Frames(recordings.at("list"), "firstFrame"));
  EXPECT_EQ((std::vector<int64_t>{9, 19, 29, 39}), Frames(recordings.at("list"), "lastFrame"));
  const Json& second = recordings.at("list")[1];
  EXPECT_EQ("date jump", second.at("startReason"));
  EXPECT_EQ("01:00:00:10", second.at("timecodeFirst"));
  EXPECT_EQ("01:00:00:19", second.at("timecodeLast"));
  EXPECT_EQ("2024-05-17 11:20:30", second.at("recorded"));
  EXPECT_EQ("time code break", recordings.at("list")[2].at("startReason"));
  EXPECT_EQ("recording-start flag", recordings.at("list")[3].at("startReason"));
  EXPECT_EQ(2, recordings.at("list")[0].at("damagedFrames"));

  const Json& tc = r.at("timecode");
  EXPECT_EQ(1, tc.at("breaks"));
  EXPECT_EQ(1, tc.at("jumps"));
  EXPECT_EQ((std::vector<int64_t>{20, 35}), Frames(tc.at("events")));
  EXPECT_EQ("jump", tc.at("events")[1].at("kind"));
  EXPECT_EQ("00:10:00:14", tc.at("events")[1].at("from"));
  EXPECT_EQ("00:10:00:25", tc.at("events")[1].at("to"));

  EXPECT_EQ((std::vector<int64_t>{38}), Frames(r.at("aspectChanges").at("list")));
  EXPECT_EQ("16:9", r.at("aspectChanges").at("list")[0].at("to"));

  const Json& damage = r.at("damage");
  EXPECT_EQ(4, damage.at("frames"));
  EXPECT_EQ(1, damage.at("notDv"));
  EXPECT_EQ((std::vector<int64_t>{5, 25, 33}), Frames(damage.at("ranges"), "firstFrame"));
  EXPECT_EQ((std::vector<int64_t>{6, 25, 33}), Frames(damage.at("ranges"), "lastFrame"));
  EXPECT_EQ((std::vector<int64_t>{33, 5, 6, 25}), Frames(damage.at("worstFrames")));
  EXPECT_EQ(100, damage.at("worstFrames")[1].at("videoBlocksFlagged"));
  EXPECT_EQ(30, damage.at("worstFrames")[3].at("videoBlocksLost"));
  // Where each is found on the tape: its time code, or for frame 33 (no DV,
  // no packs) the last one before it and the frames since; the date of its
  // recording.
  struct Place {
    const Json& entry;
    const char *timecode, *recorded;
  } places[] = {
      {damage.at("ranges")[0], "01:00:00:05", "2024-05-17 10:20:30"},
      {damage.at("ranges")[1], "00:10:00:05", "2024-05-17 11:20:30"},
      {damage.at("worstFrames")[0], "00:10:00:12 +1", "2024-05-17 11:20:30"},
      {r.at("aspectChanges").at("list")[0], "00:10:00:28", "2024-05-17 11:20:30"},
      {r.at("audioErrors").at("ranges")[0], "01:00:00:12", "2024-05-17 11:20:30"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.entry.dump());
    EXPECT_EQ(p.timecode, p.entry.at("timecode"));
    EXPECT_EQ(p.recorded, p.entry.at("recorded"));
  }
  EXPECT_EQ("2024-05-17 11:20:30", tc.at("events")[0].at("recorded"));

  const Json& audio = r.at("audioErrors");
  EXPECT_EQ(1, audio.at("frames"));
  EXPECT_EQ((std::vector<int64_t>{12}), Frames(audio.at("ranges"), "firstFrame"));
  EXPECT_GT(audio.at("samples").get<int>(), 0);

  // Each scene is labelled with what its first frame carries.
  const Json& scenes = r.at("scenes").at("list");
  ASSERT_GE(scenes.size(), 4u);
  EXPECT_EQ(0, scenes[0].at("frame"));
  EXPECT_EQ("01:00:00:00", scenes[0].at("timecode"));
  EXPECT_EQ("2024-05-17 10:20:30", scenes[0].at("recorded"));
}

TEST_F(DvaviTape, ScenesByRecordingReadNoPicture) {
  // The same tape with every video block's picture bits replaced by noise:
  // the pictures cut at every frame, the recordings stay where they were.
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  // The callback keeps its own copy of the fixture's bytes and builds frame i just as the plain
  // tape does before it overwrites the picture.
  const std::string noisy = MakeAvi525(*s_dir, "noisy.avi", kTapeFrames, [scenes](uint32_t i) {
    std::vector<uint8_t> frame = TapeFrame(scenes, i);
    // The seed differs by frame, so two neighbouring frames never get the same noise.
    uint32_t x = 12345 + i;
    // Frame 33 is the one that is not DV, so it has no video blocks to fill and stays as built.
    if (i == 33) return frame;
    for (uint32_t seq = 0; seq < 10; ++seq)
      for (uint32_t b = 0; b < 135; ++b) {
        uint8_t* block = qel::test::dv::VideoBlock(frame, seq, b);
        // Bytes 0 to 3 of the 80-byte block hold its ID and its status and quantiser byte; they
        // stay, so the blocks keep their place and damage marks. The generator wraps at 32 bits,
        // and its top byte is taken because the low bits repeat after short periods.
        for (int k = 4; k < 80; ++k) block[k] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
      }
    return frame;
  });
  ASSERT_FALSE(noisy.empty());
  for (const std::string& file : {s_tape, noisy}) {
    SCOPED_TRACE(file);
    const Json j = RunJson({"scenes", "--by", "recording", "--json", file});
    EXPECT_EQ((std::vector<int64_t>{0, 10, 20, 30}), Frames(j.at("scenes")));
    EXPECT_EQ("recording", j.at("by"));
    EXPECT_EQ("00:10:00:00", j.at("scenes")[2].at("timecode"));
    EXPECT_EQ("2024-05-17 11:20:30", j.at("scenes")[3].at("recorded"));
  }
  const Json ranged = RunJson({"scenes", "--by", "recording", "--json", "--start", "12", "--end", "31", s_tape});
  // A range's first frame opens the list even when no recording begins there: 12 lies inside the
  // recording from 10. Starts at 20 and 30 fall within the range and keep their numbers in the
  // whole file.
  EXPECT_EQ((std::vector<int64_t>{12, 20, 30}), Frames(ranged.at("scenes")));
  const ProgramRun text = RunProgram({"scenes", "--by", "recording", s_tape});
  ASSERT_EQ(0, text.status);
  EXPECT_NE(std::string::npos, text.out.find("00:10:00:00  2024-05-17 11:20:30")) << text.out;
  EXPECT_EQ(2, RunProgram({"scenes", "--by", "sound", s_tape}).status);
}

// Real footage joined: a good recording, a clogged-head frame, a blank frame,
// the good recording again. The damaged frames' packs (a time code of
// another frame) start nothing and give no time code range; every command
// that finds recordings finds the same two.
TEST_F(DvaviTape, JoinedFootageGivesTheSameRecordingsToEveryCommand) {
  // Raw DV is frames one after another without a header, so appending the files' bytes gives a
  // valid longer stream.
  std::vector<uint8_t> joined;
  for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv", "sony_drop_frame.dv", "sony_good_quality.dv"}) {
    const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath(std::string("footage/") + name));
    joined.insert(joined.end(), dv.begin(), dv.end());
  }
  const std::string file = MakeAvi525(*s_dir, "joined.avi", static_cast<uint32_t>(joined.size() / 120000),
                                      [joined](uint32_t i) {
                                        // 120000 bytes is one 525-line frame. The size_t factor
                                        // makes the offset a size_t product instead of a 32-bit
                                        // one.
                                        const auto first = joined.begin() + size_t{120000} * i;
                                        return std::vector<uint8_t>(first, first + 120000);
                                      });
  ASSERT_FALSE(file.empty());
  // Five good frames, one clogged and one blank take 0 to 6, so the second copy of the good
  // recording starts at 7.
  const std::vector<int64_t> expected = {0, 7};
  EXPECT_EQ(expected, Frames(RunJson({"scenes", "--by", "recording", "--json", file}).at("scenes")));
  EXPECT_EQ(2, RunJson({"info", "--json", "--recordings", file}).at("recordings"));
  const Json report = RunJson({"report", "--json", "--no-scenes", file});
  EXPECT_EQ(expected, Frames(report.at("recordings").at("list"), "firstFrame"));
  const Json& first = report.at("recordings").at("list")[0];
  EXPECT_EQ("00:00:02;17", first.at("timecodeFirst"));
  // The code of frame 4. Frames 5 and 6 belong to the first recording but do not extend its time
  // code range.
  EXPECT_EQ("00:00:02;21", first.at("timecodeLast"));
  // The last usable code is ;21 at frame 4 and the next ;17 at frame 7, which runs backwards. Both
  // copies carry the same date, so no date jump is named.
  EXPECT_EQ("time code break", report.at("recordings").at("list")[1].at("startReason"));
  EXPECT_EQ(1, report.at("timecode").at("breaks"));

  const std::string parts = PathText(s_dir->File("parts"));
  const ProgramRun split = RunProgram({"split", file, "-o", parts, "--by", "recording"});
  ASSERT_EQ(0, split.status) << split.err;
  std::istringstream lines(split.out);
  std::vector<int64_t> starts;
  // split prints a line per part with tab-separated fields, the path first and then the start
  // frame. Splitting at tabs keeps paths with spaces whole.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string path, frame;
    std::getline(fields, path, '\t');
    std::getline(fields, frame, '\t');
    starts.push_back(std::stoll(frame));
  }
  EXPECT_EQ(expected, starts) << split.out;
}

// The first column of split's lines (one per part): the part's first frame
// and its frames.
std::vector<std::pair<int64_t, int64_t>> SplitParts(const std::string& out) {
  std::vector<std::pair<int64_t, int64_t>> parts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string path, first, frames;
    std::getline(fields, path, '\t');
    std::getline(fields, first, '\t');
    std::getline(fields, frames, '\t');
    parts.emplace_back(std::stoll(first), std::stoll(frames));
  }
  return parts;
}

// 40 frames of one camera: frames 0-19 a recording whose frame 12 carries
// an older date of its own (a damaged pack), 20-29 blank tape (the footage's
// frame of it: no packs, every block concealed), 30-39 a recording an hour
// later with a clogged-head frame (36).
std::string MakeDamagedDateTape(const qel::test::TempDir& dir) {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  const std::vector<uint8_t> blank = qel::test::ReadBytes(DataPath("footage/sony_drop_frame.dv"));
  const std::vector<uint8_t> clog = qel::test::ReadBytes(DataPath("footage/sony_head_clog.dv"));
  if (scenes.size() != 20u * DVENGINE_FRAME_SIZE_525 || blank.size() != DVENGINE_FRAME_SIZE_525 ||
      clog.size() != DVENGINE_FRAME_SIZE_525) {
    return std::string();
  }
  return MakeAvi525(dir, "damaged-date.avi", 40, [=](uint32_t i) {
    if (i >= 20 && i < 30) return blank;
    if (i == 36) return clog;
    std::vector<uint8_t> frame(scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i % 20),
                               scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i % 20 + 1));
    qel::test::dv::SetRecordingTime(frame, i == 12 ? 9 : i < 20 ? 10 : 11, 20, 30);
    SetTapeTimecode(frame, 1, 0, static_cast<int>(i));
    return frame;
  });
}

TEST_F(DvaviTape, OneFrameWithAnOlderDateStartsNoRecordingAndBlankTapeIsApart) {
  const std::string file = MakeDamagedDateTape(*s_dir);
  ASSERT_FALSE(file.empty());
  // Frames 12 and 13 each started a recording, and the blank frames were
  // the first recording's damage and the worst frames.
  const std::vector<int64_t> expected = {0, 30};
  EXPECT_EQ(expected, Frames(RunJson({"scenes", "--by", "recording", "--json", file}).at("scenes")));
  EXPECT_EQ(2, RunJson({"info", "--json", "--recordings", file}).at("recordings"));
  const Json report = RunJson({"report", "--json", "--no-scenes", file});
  const Json& list = report.at("recordings").at("list");
  EXPECT_EQ(expected, Frames(list, "firstFrame"));
  EXPECT_EQ(19, list[0].at("lastFrame"));
  EXPECT_EQ(0, list[0].at("damagedFrames"));
  EXPECT_EQ("2024-05-17 10:20:30", list[0].at("recorded"));
  EXPECT_EQ("date jump", list[1].at("startReason"));
  EXPECT_EQ(1, list[1].at("damagedFrames"));
  EXPECT_EQ(10, report.at("blank").at("frames"));
  ASSERT_EQ(1u, report.at("blank").at("ranges").size());
  EXPECT_EQ(20, report.at("blank").at("ranges")[0].at("firstFrame"));
  EXPECT_EQ(29, report.at("blank").at("ranges")[0].at("lastFrame"));
  EXPECT_EQ(1, report.at("damage").at("frames"));
  EXPECT_EQ(std::vector<int64_t>{36}, Frames(report.at("damage").at("worstFrames")));

  const ProgramRun split = RunProgram({"split", file, "-o", PathText(s_dir->File("damaged-parts"))});
  ASSERT_EQ(0, split.status) << split.err;
  const std::vector<std::pair<int64_t, int64_t>> parts = {{0, 20}, {30, 10}};
  EXPECT_EQ(parts, SplitParts(split.out)) << split.out;
  const ProgramRun kept =
      RunProgram({"split", file, "-o", PathText(s_dir->File("damaged-kept")), "--keep-blank"});
  ASSERT_EQ(0, kept.status) << kept.err;
  const std::vector<std::pair<int64_t, int64_t>> keptParts = {{0, 30}, {30, 10}};
  EXPECT_EQ(keptParts, SplitParts(kept.out)) << kept.out;
  EXPECT_EQ(2, RunProgram({"split", file, "-o", PathText(s_dir->File("x")), "--every", "1", "--keep-blank"}).status);
}

// Frames 0-19 dated 2024, 20-39 with the year "70" of packs left at the
// Unix epoch (as ffmpeg writes them): 1970, a date no recording can have.
TEST_F(DvaviTape, DatesNoRecordingCanHaveAreShownSoAndStartNoRecording) {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  ASSERT_EQ(20u * DVENGINE_FRAME_SIZE_525, scenes.size());
  const std::string file = MakeAvi525(*s_dir, "epoch.avi", 40, [=](uint32_t i) {
    std::vector<uint8_t> frame(scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i % 20),
                               scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i % 20 + 1));
    qel::test::dv::SetRecordingTime(frame, 0, 0, 0);
    if (i >= 20) qel::test::dv::EditPacks(frame, 0x62, [](uint8_t* p) { p[2] = 0xC1, p[3] = 0xE1, p[4] = 0x70; });
    SetTapeTimecode(frame, 1, 0, static_cast<int>(i));
    return frame;
  });
  ASSERT_FALSE(file.empty());
  const Json frames = RunJson({"frames", "--json", file, "--start", "19", "--end", "20"});
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ("2024-05-17 00:00:00", frames[0].at("recorded"));
  EXPECT_EQ("1970-01-01 00:00:00 (impossible)", frames[1].at("recorded"));
  EXPECT_EQ(std::vector<int64_t>{0}, Frames(RunJson({"scenes", "--by", "recording", "--json", file}).at("scenes")));
  const ProgramRun split = RunProgram({"split", file, "-o", PathText(s_dir->File("epoch-parts"))});
  ASSERT_EQ(0, split.status) << split.err;
  EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{0, 40}}), SplitParts(split.out)) << split.out;

  // Every frame at the epoch: the recording has no date, and its part no
  // date in its name.
  const std::string epoch = MakeAvi525(*s_dir, "all-epoch.avi", 10, [=](uint32_t i) {
    std::vector<uint8_t> frame(scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * i,
                               scenes.begin() + size_t{DVENGINE_FRAME_SIZE_525} * (i + 1));
    qel::test::dv::SetRecordingTime(frame, 0, 0, 0);
    qel::test::dv::EditPacks(frame, 0x62, [](uint8_t* p) { p[2] = 0xC1, p[3] = 0xE1, p[4] = 0x70; });
    SetTapeTimecode(frame, 1, 0, static_cast<int>(i));
    return frame;
  });
  ASSERT_FALSE(epoch.empty());
  EXPECT_EQ("1970-01-01 00:00:00 (impossible)", RunJson({"info", "--json", epoch}).at("recorded"));
  const Json report = RunJson({"report", "--json", "--no-scenes", epoch});
  EXPECT_TRUE(report.at("recordings").at("list")[0].at("recorded").is_null());
  const ProgramRun parts = RunProgram({"split", epoch, "-o", PathText(s_dir->File("all-epoch-parts"))});
  ASSERT_EQ(0, parts.status) << parts.err;
  EXPECT_NE(std::string::npos, parts.out.find("part-001.avi\t0\t10\t")) << parts.out;
  EXPECT_NE(std::string::npos, parts.out.find("1970-01-01 00:00:00 (impossible)")) << parts.out;
}

TEST_F(DvaviTape, InfoShowsTheFirstFrameAndCountsRecordings) {
  const Json good = RunJson({"info", "--json", s_good});
  EXPECT_EQ("00:00:02;17", good.at("timecode"));
  EXPECT_EQ("2024-07-08 19:55:58", good.at("recorded"));
  // The count appears when --recordings asks for it; otherwise the key is left out, unlike a
  // missing time code, which is given as null.
  EXPECT_FALSE(good.contains("recordings"));
  const Json tape = RunJson({"info", "--json", "--recordings", s_tape});
  EXPECT_EQ(4, tape.at("recordings"));
  const ProgramRun text = RunProgram({"info", "--recordings", s_tape});
  ASSERT_EQ(0, text.status);
  EXPECT_NE(std::string::npos, text.out.find("time code   01:00:00:00 (first frame)")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("recorded    2024-05-17 10:20:30 (first frame)")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("recordings  4")) << text.out;
  // ffmpeg's AVI muxer writes no subcode: no time code, and no date.
  const Json sample = RunJson({"info", "--json", SamplePath()});
  EXPECT_TRUE(sample.at("timecode").is_null());
  const ProgramRun none = RunProgram({"info", SamplePath()});
  EXPECT_NE(std::string::npos, none.out.find("time code   none")) << none.out;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

std::string ReportPage(const std::string& tape, const std::string& page) {
  const ProgramRun run = RunProgram({"report", tape, "-o", page, "--no-scenes"});
  EXPECT_EQ(0, run.status) << run.err;
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(page);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(DvaviTape, ReportPageIsSelfContainedAndItsMarksLeadToTheRows) {
  const std::string html = ReportPage(s_tape, PathText(s_dir->File("tape.html")));
  EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));
  EXPECT_EQ(std::string::npos, html.find("<script"));
  EXPECT_EQ(std::string::npos, html.find("src=\"http"));
  EXPECT_EQ(std::string::npos, html.find("url("));
  EXPECT_EQ(std::string::npos, html.find("<link"));
  EXPECT_NE(std::string::npos, html.find("<svg class=\"timeline\""));
  // Small JPEG thumbnails, none as PNG: the four recordings' and the four
  // worst frames'.
  EXPECT_EQ(0u, Occurrences(html, "data:image/png"));
  EXPECT_EQ(4u, Occurrences(html, "class=\"thumb\" alt=\"recording"));
  EXPECT_EQ(4u, Occurrences(html, "class=\"worst\" alt=\"frame"));
  EXPECT_EQ(4u, Occurrences(html, "class=\"recording\""));
  EXPECT_NE(std::string::npos, html.find("Scene detection was not run"));
  EXPECT_NE(std::string::npos, html.find("<td>00:10:00:12 +1</td>"));
  // The recordings' table comes before their pictures, each row linked to
  // its picture and back.
  EXPECT_LT(html.find("<tr id=\"rec-1\">"), html.find("<figure id=\"pic-1\">"));
  // Every mark of the timeline leads to a row of the page.
  size_t links = 0;
  for (size_t at = 0; (at = html.find("href=\"#", at)) != std::string::npos; ++at) {
    const size_t end = html.find('"', at + 7);
    const std::string id = html.substr(at + 7, end - at - 7);
    EXPECT_NE(std::string::npos, html.find("id=\"" + id + "\"")) << id;
    ++links;
  }
  EXPECT_GT(links, 0u);
  for (const char* mark : {"href=\"#rec-4\"", "href=\"#tc-2\"", "href=\"#damage-3\"", "href=\"#audio-1\"",
                           "href=\"#pic-4\""}) {
    EXPECT_NE(std::string::npos, html.find(mark)) << mark;
  }
  EXPECT_EQ(2, RunProgram({"report", s_tape}).status);  // neither a page nor JSON asked for
}

// The sample holds no time code at all (ffmpeg's muxer writes no subcode):
// the page says so and never that the time code runs on without a break.
// Its frames hold no sound either, its PCM stream does: its recording is
// not said to have none.
TEST_F(DvaviTape, ReportOfTheSampleSaysItHasNoTimeCodeAndWhereItsSoundIs) {
  const std::string html = ReportPage(SamplePath(), PathText(s_dir->File("sample.html")));
  EXPECT_EQ(std::string::npos, html.find("runs on without a break"));
  EXPECT_NE(std::string::npos, html.find("No frame carries a time code."));
  EXPECT_NE(std::string::npos, html.find("<td class=\"words\">in a separate stream: 48000 Hz 16-bit 2 ch</td>"));
  EXPECT_EQ(std::string::npos, html.find("no sound"));
  const Json j = RunJson({"report", "--json", "--no-scenes", SamplePath()});
  EXPECT_EQ(0, j.at("timecode").at("frames"));
  const std::string tape = ReportPage(s_tape, PathText(s_dir->File("tape2.html")));
  EXPECT_EQ(std::string::npos, tape.find("No frame carries a time code."));
}

// Blank tape is its own category on the page: its section, grey in the
// recordings' band linked to its row, and no damage mark at its frames.
TEST_F(DvaviTape, ReportPageShowsBlankTapeApartFromDamage) {
  const std::string file = MakeDamagedDateTape(*s_dir);
  ASSERT_FALSE(file.empty());
  const std::string html = ReportPage(file, PathText(s_dir->File("blank.html")));
  EXPECT_NE(std::string::npos, html.find("<h2>Blank tape</h2>"));
  EXPECT_EQ(1u, Occurrences(html, "class=\"blank\""));
  EXPECT_NE(std::string::npos, html.find("<a href=\"#blank-1\"><rect class=\"blank\""));
  // The only damage is frame 36: one column of the timeline.
  EXPECT_EQ(1u, Occurrences(html, "class=\"damage\""));
}

// A tape of ninety recordings: every recording has its picture and the
// page stays small (one PNG of 120 KB a recording made 15-18 MB).
TEST_F(DvaviTape, ReportOfNinetyRecordingsStaysSmall) {
  const std::string file = MakeRecordingsTape(*s_dir, 90);
  ASSERT_FALSE(file.empty());
  const std::string html = ReportPage(file, PathText(s_dir->File("ninety.html")));
  EXPECT_EQ(90u, Occurrences(html, "class=\"thumb\""));
  EXPECT_LT(html.size(), size_t{4} << 20);
}

// A walk over more frames than one chunk of the reading threads: each frame
// once, in order, with the record one reader gives it (damage included),
// from a range that starts and ends inside a chunk as from the whole file.
TEST_F(DvaviTape, LongFrameWalkGivesEachFrameItsOwnRecordInOrder) {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  ASSERT_EQ(20u * DVENGINE_FRAME_SIZE_525, scenes.size());
  constexpr uint32_t kFrames = 150;
  const std::string long_ = MakeAvi525(*s_dir, "long.avi", kFrames, [scenes](uint32_t i) {
    std::vector<uint8_t> frame = TapeFrame(scenes, i % kTapeFrames);
    SetTapeTimecode(frame, 2, 0, static_cast<int>(i));  // no two frames alike
    return frame;
  });
  ASSERT_FALSE(long_.empty());
  qel::dvavi::CDvAviFile file(long_);
  ASSERT_EQ(kFrames, file.FrameCount());
  std::vector<qel::dvavi::FrameRecord> one;
  {
    qel::dvavi::CFrameFacts reader(file, true);
    for (uint32_t f = 0; f < kFrames; ++f) one.push_back(reader.Read(f));
  }
  const std::pair<int64_t, int64_t> ranges[] = {{0, kFrames - 1}, {7, 140}, {31, 95}, {0, 63}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.first) + ".." + std::to_string(range.second));
    int64_t next = range.first;
    qel::dvavi::ForEachFrameRecord(
        file, range.first, range.second, false, "frames",
        [&](const qel::dvavi::FrameRecord& r) {
          ASSERT_EQ(next, r.frame);
          const qel::dvavi::FrameRecord& e = one[static_cast<size_t>(next)];
          EXPECT_EQ(e.read, r.read);
          EXPECT_EQ(e.result, r.result);
          EXPECT_EQ(0, std::memcmp(&e.facts, &r.facts, sizeof e.facts)) << "frame " << next;
          EXPECT_EQ(e.impossibleTime, r.impossibleTime);
          EXPECT_EQ(e.hasDamage, r.hasDamage);
          EXPECT_EQ(0, std::memcmp(&e.damage, &r.damage, sizeof e.damage)) << "frame " << next;
          ++next;
        },
        true);
    EXPECT_EQ(range.second + 1, next);
  }
  // The damage the tape was built with is in the records compared.
  EXPECT_TRUE(one[45].hasDamage);
  EXPECT_FALSE(one[73].IsDv());

  // A raw DV capture still being written: frames added after it was opened
  // leave the walk over the frames it held as it was.
  const std::string capture = PathText(s_dir->File("capture.dv"));
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < 100; ++i) {
    const std::vector<uint8_t> frame = TapeFrame(scenes, i % kTapeFrames);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(qel::test::WriteBytes(capture, bytes));
  qel::dvavi::CDvAviFile growing(capture);
  ASSERT_EQ(100, growing.FrameCount());
  {
    std::ofstream more(capture, std::ios::binary | std::ios::app);
    more.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(30 * DVENGINE_FRAME_SIZE_525));
  }
  int64_t walked = 0;
  qel::dvavi::ForEachFrameRecord(growing, 0, 99, false, "frames", [&](const qel::dvavi::FrameRecord& r) {
    EXPECT_EQ(walked, r.frame);
    EXPECT_EQ(0, std::memcmp(&one[static_cast<size_t>(r.frame % kTapeFrames)].facts.audio, &r.facts.audio,
                             sizeof r.facts.audio));
    ++walked;
  });
  EXPECT_EQ(100, walked);

#if !defined(_WIN32)
  // A file gone before its reading threads could open it again: a failure,
  // not a wait without end.
  std::filesystem::remove(long_);
  EXPECT_THROW(qel::dvavi::ForEachFrameRecord(file, 0, kFrames - 1, false, "frames", [](const qel::dvavi::FrameRecord&) {}),
               qel::dvavi::Failure);
#endif
}

}  // namespace
}  // namespace qel::test::dvavi
