// The count each frame takes in its period, as a unit: a period's last frame
// takes the rest of the period's total, bounded to the PCM room both ways,
// and stands in when a frame before it in its period does; a tally begun
// inside a period starts from the counts before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dv/PeriodTally.h"

namespace {

using qel::dv::AudioPeriod;
using qel::dv::FrameCount;
using qel::dv::PeriodSoFar;
using qel::dv::PeriodTally;

TEST(PeriodTally, LastFrameTakesThePeriodsRestBoundedToThePcmRoom) {
  struct Case {
    const char* what;
    int64_t others;  // the own count of each of frames 0 to 23
    FrameCount last;  // frame 24's own count
    FrameCount placed;  // what frame 24 takes
  };
  // 625/50 48 kHz: 25 frames hold 48000.
  const Case cases[] = {
      {"the rest of the total", 1920, {1000, false}, {1920, false}},
      {"one more than the others", 1919, {1920, false}, {1944, false}},
      {"overfilled: none left", 2100, {1920, false}, {0, false}},
      {"underfilled: no more than the room", 100, {1920, false}, {qel::dv::kFrameSampleRoom, false}},
      {"its own stand-in does not count", 1920, {1920, true}, {1920, false}},
  };
  const AudioPeriod period = AudioPeriod::For(true, 48000, AudioPeriod());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeriodTally tally(period, PeriodSoFar());
    for (int64_t f = 0; f < 24; ++f) {
      const FrameCount placed = tally.Place(f, FrameCount{c.others, false});
      EXPECT_EQ(placed.samples, qel::dv::BoundCount(c.others));
    }
    const FrameCount placed = tally.Place(24, c.last);
    EXPECT_EQ(placed.samples, c.placed.samples);
    EXPECT_EQ(placed.standIn, c.placed.standIn);
  }
}

TEST(PeriodTally, AStandInBeforeTheLastFrameMakesItsRestAStandInUntilTheNextPeriod) {
  const AudioPeriod period = AudioPeriod::For(false, 48000, AudioPeriod());  // 30 frames, 48048
  PeriodTally tally(period, PeriodSoFar());
  std::vector<FrameCount> placed;
  for (int64_t f = 0; f < 60; ++f) placed.push_back(tally.Place(f, FrameCount{1600, f == 3}));
  EXPECT_TRUE(placed[3].standIn);
  EXPECT_FALSE(placed[4].standIn) << "only the period's rest derives from it";
  EXPECT_EQ(placed[29].samples, 48048 - 29 * 1600);
  EXPECT_TRUE(placed[29].standIn);
  EXPECT_EQ(placed[59].samples, 48048 - 29 * 1600);
  EXPECT_FALSE(placed[59].standIn) << "the next period starts its own tally";
}

TEST(PeriodTally, ATallyBegunInsideAPeriodAndKnownCountsAddToTheRest) {
  const AudioPeriod period = AudioPeriod::For(true, 32000, AudioPeriod());  // 25 frames, 32000
  // Frames 0 to 19 counted before, one of them a stand-in; 20 to 22 known.
  PeriodTally tally(period, PeriodSoFar{20 * 1280, true});
  for (int64_t f = 20; f < 23; ++f) tally.Add(f, FrameCount{1300, false});
  EXPECT_EQ(tally.Place(23, FrameCount{1280, false}).samples, 1280);
  const FrameCount last = tally.Place(24, FrameCount{1280, false});
  EXPECT_EQ(last.samples, 32000 - 20 * 1280 - 3 * 1300 - 1280);
  EXPECT_TRUE(last.standIn);
}

}  // namespace
