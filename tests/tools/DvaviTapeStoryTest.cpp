// The tape story's rules on their own (time code steps, clock jumps, drop-
// frame numbering) and the story told from hand-made frame facts: starts,
// gaps without packs, flags held over frames, capped lists with exact
// counts; and the report's text pieces.
#include "library/FrameFacts.h"
#include "report/TapeReport.h"
#include "report/TapeStory.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(1, story.RecordingCount());
  EXPECT_EQ(0, story.TimecodeBreaks() + story.TimecodeJumps());
  EXPECT_EQ(1, story.DamagedFrames());
}

TEST(TapeStory, ThumbnailSkipsDamagedFramesAtTheStart) {
  CTapeStory story(25.0);
  for (int i = 0; i < 40; ++i) {
    FrameRecord r = Frame(i, 3600, i);
    if (i < 3 || (i >= 10 && i < 40)) r.facts.videoBlocksFlagged = 5;
    if (i == 10) r.facts.recordingStart = 1;
    story.Add(r);
  }
  ASSERT_EQ(2u, story.Recordings().size());
  EXPECT_EQ(3, story.Recordings()[0].ThumbnailFrame());
  EXPECT_EQ(10, story.Recordings()[1].ThumbnailFrame());  // none clean in its first 25: its first
}

TEST(TapeStory, ListsAreCappedAndCountsExact) {
  CTapeStory story(25.0);
  const int64_t frames = 2 * int64_t{CTapeStory::kMaxEvents} + 200;
  for (int64_t i = 0; i < frames; ++i) {
    FrameRecord r = Frame(i, -1, -1);
    if (i % 2) r.facts.videoBlocksLost = static_cast<uint32_t>(i % 1620);
    story.Add(r);
  }
  EXPECT_EQ(frames / 2, story.DamagedFrames());
  EXPECT_EQ(frames / 2, story.DamageRangeCount());
  EXPECT_EQ(CTapeStory::kMaxEvents, story.DamageRanges().size());
  ASSERT_EQ(CTapeStory::kWorstFrames, story.WorstFrames().size());
  EXPECT_EQ(1619, story.WorstFrames()[0].frame);  // 1619 lost blocks, the earliest of them
  for (size_t i = 1; i < story.WorstFrames().size(); ++i)
    EXPECT_GE(story.WorstFrames()[i - 1].share, story.WorstFrames()[i].share);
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
