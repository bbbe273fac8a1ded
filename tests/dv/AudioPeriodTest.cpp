// The period figures of sound at any rate (ForAnyRate) and the even share
// of a period's frames: the table's figures for the rates of DV, the
// period's time for others, and the extra sample of 44.1 kHz at 525/60 in
// every tenth period.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dv/AudioPeriod.h"

namespace {

using qel::dv::AudioPeriod;

TEST(AudioPeriod, AnyRateHasTheTablesFiguresOrThePeriodsTime) {
  struct Case {
    bool is625_50;
    uint32_t rate;
    int64_t frame;
    int64_t evenFirst;
  };
  const Case cases[] = {
      {false, 48000, 1, 1601},     {false, 48000, 30, 48048},   {false, 32000, 29, 30964},
      {false, 44100, 30, 44144},   {false, 44100, 299, 439969}, {false, 44100, 300, 441441},
      {false, 44100, 301, 442912}, {true, 44100, 1, 1764},      {true, 48000, 26, 49920},
      {false, 22050, 1, 735},      {false, 22050, 30, 22072},   {true, 22050, 25, 22050},
      {true, 22050, 1, 882},       {false, 0, 31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.is625_50 ? " Hz 625/50, frame " : " Hz 525/60, frame ") +
                 std::to_string(c.frame));
    const AudioPeriod period = AudioPeriod::ForAnyRate(c.is625_50, c.rate);
    EXPECT_EQ(period.HasFigures(), c.rate != 0);
    EXPECT_EQ(period.FramesPerPeriod(), c.is625_50 ? 25u : 30u);
    EXPECT_EQ(period.EvenFirstSampleOf(c.frame), c.evenFirst);
    // Whole periods start where the table's arithmetic starts them.
    const int64_t first = period.FirstFrameOfPeriod(c.frame);
    EXPECT_EQ(period.EvenFirstSampleOf(first), period.FirstSampleOfPeriodAt(first));
  }
  // The rates of DV keep the figures For gives them.
  for (const uint32_t rate : {32000u, 44100u, 48000u}) {
    for (const bool is625_50 : {false, true}) {
      const AudioPeriod any = AudioPeriod::ForAnyRate(is625_50, rate);
      const AudioPeriod table = AudioPeriod::For(is625_50, rate, AudioPeriod());
      EXPECT_EQ(any.SamplesPerPeriod(), table.SamplesPerPeriod()) << rate;
      EXPECT_EQ(any.ExtraSample(), table.ExtraSample()) << rate;
    }
  }
}

}  // namespace
