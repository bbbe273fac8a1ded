// The tape story's rules on their own (time code steps, clock jumps, drop-
// frame numbering) and the story told from hand-made frame facts: starts,
// gaps without packs, flags held over frames, capped lists with exact
// counts; and the report's text pieces.
#include "library/FrameFacts.h"
#include "report/TapeReport.h"
#include "report/TapeRules.h"
#include "report/TapeStory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::dvavi {
namespace {

TEST(TapeStoryRules, TimecodeSteps) {
  struct Case {
    int64_t previous, number, between;
    TimecodeStep step;
  } cases[] = {
      {100, 101, 1, TimecodeStep::kContinues},
      {100, 103, 3, TimecodeStep::kContinues},  // frames without a code between
      {100, 102, 3, TimecodeStep::kContinues},  // a repeated code in a capture gap
      {100, 100, 1, TimecodeStep::kRepeat},
      {100, 99, 1, TimecodeStep::kBreak},
      {100, 0, 1, TimecodeStep::kBreak},
      {100, 102, 1, TimecodeStep::kJump},
      {100, 5000, 10, TimecodeStep::kJump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.number));
    EXPECT_EQ(c.step, ClassifyTimecodeStep(c.previous, c.number, c.between));
  }
}

TEST(TapeStoryRules, RecordingTimeJumps) {
  struct Case {
    int64_t previous, seconds, frames;
    bool jump;
  } cases[] = {
      {1000, 1000, 1, false}, {1000, 1001, 1, false}, {1000, 1002, 1, true},  // the clock ticks once
      {1000, 1003, 1, true},  {1000, 999, 1, true},   {1000, 1040, 1000, false},  // 40 s of frames without a date
      {1000, 1100, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.seconds));
    EXPECT_EQ(c.jump, IsRecordingTimeJump(c.previous, c.seconds, c.frames, 25.0));
  }
}

TEST(TapeStoryRules, DropFrameNumbersSkipTwoAMinute) {
  auto number = [](int h, int m, int s, int f, bool drop, bool pal) {
    DV_TIMECODE t{};
    t.hours = uint8_t(h), t.minutes = uint8_t(m), t.seconds = uint8_t(s), t.frames = uint8_t(f);
    t.dropFrame = drop;
    return TimecodeFrameNumber(t, pal);
  };
  EXPECT_EQ(1799, number(0, 0, 59, 29, true, false));
  EXPECT_EQ(1800, number(0, 1, 0, 2, true, false));  // ;00 and ;01 do not exist
  EXPECT_EQ(17982, number(0, 10, 0, 0, true, false));
  EXPECT_EQ(107892, number(1, 0, 0, 0, true, false));
  EXPECT_EQ(108000, number(1, 0, 0, 0, false, false));
  EXPECT_EQ(90000, number(1, 0, 0, 0, false, true));
}

FrameRecord Frame(int64_t n, int64_t seconds, int tcFrames, bool flag = false) {
  FrameRecord r;
  r.frame = n;
  r.read = true;
  r.facts.size = sizeof r.facts;
  r.facts.is625_50 = 1;
  r.facts.videoBlocks = 1620;
  r.facts.aspect = DVENGINE_ASPECT_4_3;
  r.facts.recordingStart = flag;
  if (seconds >= 0) {
    r.facts.present |= DVFACTS_RECORDING_TIME;
    r.facts.recorded = {2001, 2, 3, uint8_t(seconds / 3600), uint8_t(seconds / 60 % 60), uint8_t(seconds % 60), 1};
  }
  if (tcFrames >= 0) {
    r.facts.present |= DVFACTS_TIMECODE;
    r.facts.timecode.seconds = uint8_t(tcFrames / 25 % 60);
    r.facts.timecode.minutes = uint8_t(tcFrames / 1500);
    r.facts.timecode.frames = uint8_t(tcFrames % 25);
  }
  return r;
}

TEST(TapeStory, RecordingsBeginAtFlagsJumpsAndBreaksNotAtGaps) {
  CTapeStory story(25.0);
  int64_t n = 0;
  for (int i = 0; i < 10; ++i) story.Add(Frame(n++, 3600, i));
  // Blank tape: no packs at all, no DV.
  for (int i = 0; i < 5; ++i) {
    FrameRecord blank;
    blank.frame = n++;
    blank.result = 0x84000002u;
    blank.read = true;
    story.Add(blank);
  }
  // The same recording goes on after the gap (clock and code in step).
  for (int i = 15; i < 20; ++i) story.Add(Frame(n++, 3600, i));
  // A recording-start flag held over three frames: one start.
  for (int i = 20; i < 30; ++i) story.Add(Frame(n++, 3600 + 1, i, i < 23));
  // The clock jumps back.
  for (int i = 30; i < 35; ++i) story.Add(Frame(n++, 100, i));
  story.Finish();
  ASSERT_EQ(3, story.RecordingCount());
  const auto& recs = story.Recordings();
  EXPECT_EQ(0, recs[0].firstFrame);
  EXPECT_EQ(19, recs[0].lastFrame);
  EXPECT_EQ(5, recs[0].damagedFrames);
  EXPECT_EQ(20, recs[1].firstFrame);
  EXPECT_EQ(uint32_t{kStartFlag}, recs[1].startReasons);
  EXPECT_EQ(30, recs[2].firstFrame);
  EXPECT_EQ(uint32_t{kStartDateJump}, recs[2].startReasons);
  EXPECT_EQ(0, story.TimecodeBreaks() + story.TimecodeJumps());
  EXPECT_EQ(5, story.NonDvFrames());
  ASSERT_EQ(1u, story.DamageRanges().size());
  EXPECT_EQ(10, story.DamageRanges()[0].first);
  EXPECT_EQ(14, story.DamageRanges()[0].last);
  EXPECT_EQ("date jump, time code break", StartReasonText(kStartDateJump | kStartTimecodeBreak));
}

TEST(TapeStory, HeavilyDamagedFramesAndDoubledFramesStartNoRecording) {
  CTapeStory story(25.0);
  for (int i = 0; i < 10; ++i) story.Add(Frame(i, 3600, i));
  // A clogged head: most blocks flagged, packs mixed from other frames.
  FrameRecord clogged = Frame(10, 7200, 2);
  clogged.facts.videoBlocksFlagged = 1000;
  story.Add(clogged);
  // A frame doubled by the capture, then the recording goes on.
  story.Add(Frame(11, 3600, 10));
  story.Add(Frame(12, 3600, 10));
  story.Add(Frame(13, 3600, 11));
  story.Finish();
  EXPECT_EQ(1, story.RecordingCount());
  EXPECT_EQ(0, story.TimecodeBreaks() + story.TimecodeJumps());
  EXPECT_EQ(1, story.DamagedFrames());
}

// A recording's picture is its first intact frame however far in (the
// search ended after 25 frames and took the first, damaged, frame), else its
// least damaged frame, the first of equals.
TEST(TapeStory, ThumbnailIsTheFirstIntactFrameElseTheLeastDamaged) {
  CTapeStory story(25.0);
  for (int i = 0; i < 100; ++i) {
    FrameRecord r = Frame(i, 3600, i);
    if (i < 3) r.facts.videoBlocksFlagged = 5;
    if (i >= 10 && i < 40) r.facts.videoBlocksFlagged = 5;  // clean from 40 on
    if (i >= 60) r.facts.videoBlocksFlagged = i == 72 || i == 75 ? 2 : 9;  // none clean
    if (i == 10 || i == 60) r.facts.recordingStart = 1;
    story.Add(r);
  }
  story.Finish();
  ASSERT_EQ(3u, story.Recordings().size());
  EXPECT_EQ(3, story.Recordings()[0].ThumbnailFrame());
  EXPECT_EQ(40, story.Recordings()[1].ThumbnailFrame());
  EXPECT_EQ(72, story.Recordings()[2].ThumbnailFrame());
}

// Where damage sits on the tape: a frame the rules trust gives its own time
// code and date; one damaged past trust (its packs may be a neighbour's)
// the last trusted time code and the frames since, and its recording's
// date; blank tape the last time code before it; the first frame of a
// recording damaged so, no date of the recording before.
TEST(TapeStory, PlacesAreTheTimeCodeAndDateAnArchivistFindsAFrameBy) {
  CTapeStory story(25.0);
  int64_t n = 0;
  auto add = [&](FrameRecord r) {
    r.frame = n++;
    story.Add(r);
  };
  for (int i = 0; i < 10; ++i) {
    FrameRecord r = Frame(0, 3600, i);
    if (i == 4) r.facts.videoBlocksFlagged = 10;   // lightly damaged: trusted
    if (i == 6) r.facts.videoBlocksFlagged = 1000;  // its packs are not
    if (i == 7) r.facts.videoBlocksLost = 1620;
    add(r);
  }
  for (int i = 0; i < 6; ++i) {  // blank tape: nothing recorded
    FrameRecord blank = Frame(0, -1, -1);
    blank.facts.videoBlocksLost = 1620;
    add(blank);
  }
  // The next recording, begun by its flag on a frame damaged past trust:
  // that frame has no date of its own, and none of the recording before.
  for (int i = 0; i < 8; ++i) {
    FrameRecord r = Frame(0, 3601, 500 + i, i == 0);
    if (i == 0) r.facts.videoBlocksFlagged = 1000;
    add(r);
  }
  story.Finish();
  ASSERT_EQ(2u, story.Recordings().size());
  struct Case {
    int64_t frame;
    const char *timecode, *recorded;
  } cases[] = {
      {4, "00:00:00:04", "2001-02-03 01:00:00"},
      {6, "00:00:00:05 +1", "2001-02-03 01:00:00"},
      {7, "00:00:00:05 +2", "2001-02-03 01:00:00"},
      {16, "00:00:00:09 +7", ""},
  };
  const auto& ranges = story.DamageRanges();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const FrameRange& r) { return r.first == c.frame; });
    const auto worst = std::find_if(story.WorstFrames().begin(), story.WorstFrames().end(),
                                    [&](const DamagedFrame& d) { return d.frame == c.frame; });
    ASSERT_NE(worst, story.WorstFrames().end());
    EXPECT_EQ(c.timecode, worst->place.timecode);
    EXPECT_EQ(c.recorded, worst->place.recorded);
    if (range != ranges.end()) {
      EXPECT_EQ(c.timecode, range->place.timecode);
      EXPECT_EQ(c.recorded, range->place.recorded);
    }
  }
  ASSERT_EQ(1u, story.BlankRanges().size());
  EXPECT_EQ("00:00:00:09 +1", story.BlankRanges()[0].place.timecode);
  EXPECT_EQ(16, story.Recordings()[1].firstFrame);
  EXPECT_EQ(17, story.Recordings()[1].firstDated.frame);
  EXPECT_EQ(18, story.TimecodedFrames());  // every frame but the six blank ones carries one
}

TEST(TapeStory, ListsAreCappedAndCountsExact) {
  CTapeStory story(25.0);
  const int64_t frames = 2 * int64_t{CTapeStory::kMaxEvents} + 200;
  for (int64_t i = 0; i < frames; ++i) {
    FrameRecord r = Frame(i, -1, static_cast<int>(i));
    if (i % 2) r.facts.videoBlocksLost = static_cast<uint32_t>(i % 1620);
    story.Add(r);
  }
  story.Finish();
  EXPECT_EQ(frames / 2, story.DamagedFrames());
  EXPECT_EQ(frames / 2, story.DamageRangeCount());
  EXPECT_EQ(CTapeStory::kMaxEvents, story.DamageRanges().size());
  ASSERT_EQ(CTapeStory::kWorstFrames, story.WorstFrames().size());
  EXPECT_EQ(1619, story.WorstFrames()[0].frame);  // 1619 lost blocks, the earliest of them
  for (size_t i = 1; i < story.WorstFrames().size(); ++i)
    EXPECT_GE(story.WorstFrames()[i - 1].share, story.WorstFrames()[i].share);
}

// Frame-fact sequences written one character a frame, and the recordings
// and blank tape the story finds in them. Every frame's clock and time code
// run on from frame 0 unless its letter says otherwise:
//   .  a frame of the recording          d  its date an hour older (a damaged pack)
//   t  its time code 50 frames back      b  both
//   D  from here on the clock is an hour on (a new recording)
//   T  from here on the time code starts again at 0
//   F  REC ST set                        x  60 % of its blocks flagged, packs mixed up
//   _  blank tape: no packs, no sound    c  every video block concealed
//   N  from here on 525/60 frames        A  from here on 32 kHz sound
//   I  from here on a date no recording can have (1970: packs at the epoch)
//   i  that date in this frame alone
struct SequenceCase {
  const char* name;
  const char* frames;
  std::vector<int64_t> starts;  // first frame of each recording
  int64_t blankFrames;
};

std::vector<FrameRecord> SequenceFrames(const std::string& letters) {
  std::vector<FrameRecord> frames;
  int64_t clockBase = 3600, codeBase = 0;
  bool ntsc = false, khz32 = false, impossible = false;
  for (size_t i = 0; i < letters.size(); ++i) {
    const char c = letters[i];
    if (c == 'D') clockBase += 3600;
    if (c == 'T') codeBase = -static_cast<int64_t>(i);
    if (c == 'N') ntsc = true;
    if (c == 'A') khz32 = true;
    if (c == 'I') impossible = true;
    const int64_t n = static_cast<int64_t>(i);
    int64_t seconds = clockBase + n / 25, code = codeBase + n + 1000;
    if (c == 'd' || c == 'b') seconds -= 3600;
    if (c == 't' || c == 'b') code -= 50;
    FrameRecord r = Frame(n, seconds, static_cast<int>(code), c == 'F');
    r.facts.present |= DVFACTS_VIDEO_CONTROL;
    r.facts.audio[0] = {khz32 ? 32000u : 48000u, 1600, 0, 16, 1, DVFACTS_AUDIO_PRESENT, 1};
    if (ntsc) r.facts.is625_50 = 0, r.facts.videoBlocks = 1350;
    if (c == 'x') {
      r.facts.videoBlocksFlagged = r.facts.videoBlocks * 6 / 10;
      r.facts.timecode.frames = 3;
    }
    if (impossible || c == 'i') r.facts.recorded.year = 1970, r.impossibleTime = true;
    if (c == '_') r.facts.present = 0, r.facts.audio[0] = {};
    if (c == 'c') r.facts.videoBlocksFlagged = r.facts.videoBlocks;
    frames.push_back(r);
  }
  return frames;
}

TEST(TapeStorySequences, RecordingsNeedConfirmationAndBlankTapeIsApart) {
  const SequenceCase cases[] = {
      {"one recording", "..............................", {0}, 0},
      {"one frame with an older date starts nothing", "..........d...................", {0}, 0},
      {"one frame with a stray time code", "..........t...................", {0}, 0},
      {"one frame with both", "..........b...................", {0}, 0},
      {"two damaged frames in a row", "..........dd..................", {0}, 0},
      {"damaged frames apart", "....d.....t.....b.....d.......", {0}, 0},
      {"a clogged head", "..........xxxxx...............", {0}, 0},
      {"a clock jump the next frames confirm", "..........D...................", {0, 10}, 0},
      {"a time code reset", "..........T...................", {0, 10}, 0},
      {"a reset whose next frame is damaged", "..........Tb..................", {0, 10}, 0},
      {"a damaged frame then a real jump", "........d.D...................", {0, 10}, 0},
      {"the flag alone starts one", "..........F...................", {0, 10}, 0},
      {"the flag held over frames starts one", "..........FFFF................", {0, 10}, 0},
      {"a change of system", "..........N...................", {0, 10}, 0},
      {"a change of audio format", "..........A...................", {0, 10}, 0},
      {"a jump in the last frame", ".............................D", {0, 29}, 0},
      {"an older date in the last frame", ".............................d", {0, 29}, 0},
      {"blank tape between recordings", "..........__________D.........", {0, 20}, 10},
      {"concealed tape between recordings", "..........ccccccT.............", {0, 16}, 6},
      {"blank tape at the start", "______........................", {6}, 6},
      {"a single blank frame is damage", "..........c...................", {0}, 0},
      {"four blank frames are damage", ".........____.................", {0}, 0},
      {"five are blank tape", ".........._____...............", {0}, 5},
      {"an impossible date in one frame", "..........i...................", {0}, 0},
      {"impossible dates from here on", "..........I...................", {0}, 0},
      {"impossible dates, the time code resets", "I.........T...................", {0, 10}, 0},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTapeStory story(25.0);
    for (const FrameRecord& r : SequenceFrames(c.frames)) story.Add(r);
    story.Finish();
    std::vector<int64_t> starts;
    for (const Recording& rec : story.Recordings()) starts.push_back(rec.firstFrame);
    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(c.blankFrames, story.BlankFrames());
    for (const DamagedFrame& d : story.WorstFrames()) {
      EXPECT_FALSE(LooksBlank(SequenceFrames(c.frames)[static_cast<size_t>(d.frame)]) && c.blankFrames > 0)
          << "blank frame " << d.frame << " among the worst";
    }
  }
}

// Each recording says its sound: the format of its frames, locked or not,
// and how far its frames' own counts run from the rate's: 32 kHz 12-bit
// frames of 1068 samples run 250 ppm fast at 29.97 frames a second; the
// locked 48 kHz run 1600, 1602 x 4 runs at the rate. A damaged frame's
// count is not taken.
TEST(TapeStory, EachRecordingSaysItsSound) {
  const double fps = 30000.0 / 1001.0;
  CTapeStory story(fps);
  for (int64_t n = 0; n < 40; ++n) {
    FrameRecord r = Frame(n, 3600 + n / 30, static_cast<int>(n + 1000));
    r.facts.is625_50 = 0;
    r.facts.videoBlocks = 1350;
    if (n < 20) {
      r.facts.audio[0] = {32000, 1068, 0, 12, 2, DVFACTS_AUDIO_PRESENT, 0};
      r.facts.audio[1] = {32000, 1068, 0, 12, 0, DVFACTS_AUDIO_NO_INFO, 0};
      if (n == 7) r.facts.audio[0].samples = 1053, r.facts.videoBlocksFlagged = 1000;
    } else {
      r.facts.audio[0] = {48000, (n - 20) % 5 == 0 ? 1600u : 1602u, 0, 16, 1, DVFACTS_AUDIO_PRESENT, 1};
      r.facts.audio[1] = r.facts.audio[0];
    }
    story.Add(r);
  }
  story.Finish();
  ASSERT_EQ(2u, story.Recordings().size());
  const RecordingSound& first = story.Recordings()[0].sound;
  EXPECT_EQ(20, story.Recordings()[1].firstFrame);
  EXPECT_EQ(32000u, first.sampleRate);
  EXPECT_EQ(12u, first.bitsPerSample);
  EXPECT_EQ(2u, first.channels);
  EXPECT_FALSE(first.Locked());
  EXPECT_EQ(19, first.frames);
  EXPECT_NEAR(249.75, first.DriftPpm(fps), 0.01);
  EXPECT_EQ("32000 Hz 12-bit 2 ch, unlocked, +250 ppm", RecordingSoundText(first, fps));
  const RecordingSound& second = story.Recordings()[1].sound;
  EXPECT_EQ(48000u, second.sampleRate);
  EXPECT_EQ(16u, second.bitsPerSample);
  EXPECT_EQ(2u, second.channels);
  EXPECT_TRUE(second.Locked());
  EXPECT_NEAR(0.0, second.DriftPpm(fps), 1e-6);
  const nlohmann::ordered_json json = RecordingSoundJson(second, fps);
  EXPECT_EQ(R"({"sampleRate":48000,"bitsPerSample":16,"channels":2,"locked":true,"driftPpm":0.0})", json.dump());
  EXPECT_TRUE(RecordingSoundJson(RecordingSound(), fps).is_null());
}

TEST(TapeStorySequences, BlankTapeEndsTheRecordingBeforeItAndIsNoDamage) {
  CTapeStory story(25.0);
  for (const FrameRecord& r : SequenceFrames("....x.....__________D....x....")) story.Add(r);
  story.Finish();
  ASSERT_EQ(2u, story.Recordings().size());
  EXPECT_EQ(9, story.Recordings()[0].lastFrame);
  EXPECT_EQ(1, story.Recordings()[0].damagedFrames);
  EXPECT_EQ(2, story.DamagedFrames());
  ASSERT_EQ(1u, story.BlankRanges().size());
  EXPECT_EQ(10, story.BlankRanges()[0].first);
  EXPECT_EQ(19, story.BlankRanges()[0].last);
  ASSERT_EQ(2u, story.WorstFrames().size());  // the clogged frames, not the blank ones
  EXPECT_EQ(4, story.WorstFrames()[0].frame);
  EXPECT_EQ(25, story.WorstFrames()[1].frame);
}

TEST(TapeRules, JudgeStep) {
  auto at = [](int64_t frame, int64_t value) { return FactReading{frame, value}; };
  struct Case {
    const char* name;
    FactReading previous, current;
    std::vector<FactReading> next;
    bool tapeEnds;
    StepVerdict verdict;
  } cases[] = {
      {"goes on", at(9, 109), at(10, 110), {at(11, 111)}, false, StepVerdict::kInLine},
      {"goes on after a gap", at(5, 105), at(10, 110), {}, false, StepVerdict::kInLine},
      {"out of line with both", at(9, 109), at(10, 50), {at(11, 111), at(12, 112)}, false, StepVerdict::kOutOfLine},
      {"the second next goes on from before", at(9, 109), at(10, 50), {at(11, 7), at(12, 112)}, false,
       StepVerdict::kOutOfLine},
      {"confirmed", at(9, 109), at(10, 0), {at(11, 1), at(12, 2)}, false, StepVerdict::kConfirmed},
      {"confirmed by one", at(9, 109), at(10, 0), {at(11, 1)}, false, StepVerdict::kConfirmed},
      {"the next but one is damaged", at(9, 109), at(10, 0), {at(11, 70), at(12, 2)}, false, StepVerdict::kConfirmed},
      {"the next go on from neither", at(9, 109), at(10, 0), {at(11, 70), at(12, 300)}, false,
       StepVerdict::kUnconfirmed},
      {"nothing after it", at(9, 109), at(10, 0), {}, false, StepVerdict::kUnconfirmed},
      {"the tape ends", at(9, 109), at(10, 0), {}, true, StepVerdict::kConfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.verdict,
              JudgeStep(c.previous, c.current, c.next.data(), c.next.size(), c.tapeEnds, TimecodeContinues, 25.0));
  }
}

TEST(TapeRules, DatesNoRecordingCanHave) {
  const int64_t latest = RecordingSeconds({2027, 1, 3, 12, 0, 0, 1});
  struct Case {
    DV_RECORDING_TIME when;
    int64_t latest;
    bool impossible;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0, 1}, latest, true},  // packs left at the Unix epoch
      {{1994, 12, 31, 23, 59, 59, 1}, latest, true},
      {{1995, 1, 1, 0, 0, 0, 1}, latest, false},
      {{2024, 5, 17, 10, 20, 30, 1}, latest, false},
      {{2027, 1, 3, 12, 0, 0, 1}, latest, false},
      {{2027, 1, 3, 12, 0, 1, 1}, latest, true},  // after the file was written
      {{2068, 1, 1, 0, 0, 0, 1}, latest, true},
      {{2068, 1, 1, 0, 0, 0, 1}, -1, false},  // the file's time unknown
      {{1970, 1, 1, 0, 0, 0, 1}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when.year);
    EXPECT_EQ(c.impossible, IsImpossibleRecordingTime(c.when, c.latest));
  }
  FrameRecord r = Frame(0, 3600, 0);
  r.facts.recorded.year = 1970;
  r.impossibleTime = true;
  EXPECT_EQ("1970-02-03 01:00:00 (impossible)", RecordingTimeText(r));
  EXPECT_EQ("1970-02-03 01:00:00", RecordingTimeText(r.facts));
}

TEST(TapeRules, BlankFramesAndRuns) {
  FrameRecord blank;
  blank.read = true;
  blank.facts.videoBlocks = 1620;
  EXPECT_TRUE(LooksBlank(blank));
  FrameRecord withVaux = blank;  // a type-2 file's frame: no sound, no subcode, a picture
  withVaux.facts.present = DVFACTS_VIDEO_CONTROL;
  EXPECT_FALSE(LooksBlank(withVaux));
  FrameRecord errorSound = blank;  // AAUX says audio, every sample the error code
  errorSound.facts.audio[0] = {48000, 1920, 1920, 16, 1, DVFACTS_AUDIO_PRESENT, 1};
  EXPECT_TRUE(LooksBlank(errorSound));
  FrameRecord concealed = Frame(0, 3600, 0);
  concealed.facts.videoBlocksFlagged = 1000;
  concealed.facts.videoBlocksLost = 620;
  EXPECT_TRUE(LooksBlank(concealed));
  FrameRecord notDv = blank;
  notDv.result = 0x84000002u;
  EXPECT_FALSE(LooksBlank(notDv));  // no DV at all is damage
  EXPECT_FALSE(IsInBlankRun(0, kBlankRun - 2));
  EXPECT_TRUE(IsInBlankRun(0, kBlankRun - 1));
  EXPECT_TRUE(IsInBlankRun(kBlankRun - 1, 0));
  EXPECT_TRUE(IsInBlankRun(2, kBlankRun - 3));
}

TEST(TapeReportText, Base64AndEscapes) {
  EXPECT_EQ("", Base64({}));
  EXPECT_EQ("TQ==", Base64({'M'}));
  EXPECT_EQ("TWE=", Base64({'M', 'a'}));
  EXPECT_EQ("TWFu", Base64({'M', 'a', 'n'}));
  EXPECT_EQ("/+8A", Base64({0xFF, 0xEF, 0x00}));
  EXPECT_EQ("a&lt;b&gt; &amp; &quot;c&#39;", HtmlEscape("a<b> & \"c'"));
}

}  // namespace
}  // namespace qel::dvavi
