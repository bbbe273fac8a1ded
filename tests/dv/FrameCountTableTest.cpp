// One stream's count table as a unit: a guess is kept apart from counted
// counts, so that a walk counts the frame again; counting the frame
// replaces its guess.
#include <gtest/gtest.h>

#include <cstdint>

#include "dv/FrameCountTable.h"

namespace {

using qel::dv::FrameCount;
using qel::dv::FrameCountTable;

TEST(FrameCountTable, AGuessIsNoCountUntilTheFrameIsCounted) {
  FrameCountTable table;
  ASSERT_TRUE(table.Allocate(10));
  table.Store(3, FrameCount{1600, false});
  table.Store(4, FrameCount{1600, true});  // a guess: the frame is counted again
  table.Store(5, FrameCount{0, true});     // a guess of no samples is a guess all the same

  EXPECT_TRUE(table.IsCounted(3));
  EXPECT_FALSE(table.IsCounted(4));
  EXPECT_FALSE(table.IsCounted(5));
  EXPECT_TRUE(table.Stored(4).standIn);
  EXPECT_EQ(table.Stored(4).samples, 1600);
  EXPECT_TRUE(table.Stored(5).standIn);
  EXPECT_FALSE(table.Stored(6).standIn);
  EXPECT_EQ(table.Stored(6).samples, 0);

  // Counted now: the guess is gone.
  table.Store(4, FrameCount{1602, false});
  EXPECT_TRUE(table.IsCounted(4));
  EXPECT_EQ(table.Stored(4).samples, 1602);
  // A period's sum carries the guess of frame 5 into the frames after it.
  const qel::dv::AudioPeriod period = qel::dv::AudioPeriod::For(true, 48000, qel::dv::AudioPeriod());
  const qel::dv::PeriodSoFar before7 = table.BeforeInPeriod(period, 7);
  EXPECT_EQ(before7.samples, 1600 + 1602);
  EXPECT_TRUE(before7.standIn);
}

}  // namespace
