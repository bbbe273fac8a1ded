// Sound recorded with the audio clock running free of the video's, through
// the real codec: frames whose counts leave a period a few samples off its
// total keep the period's positions and deliver every recorded sample,
// spread over the total, with no jump or silence where periods meet. The
// figure is the signal-to-noise ratio of a tone against the ideal tone at
// the delivered positions, around every period boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "dv/DvFrameFixture.h"
#include "dv/SincResampler.h"
#include "support/DvAudioWriter.h"
#include "support/VectorFrames.h"
#include "../dvengine/DvTestFrames.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 29000.0;
constexpr double kCycles = 997.0 / 48000.0;  // per recorded sample

double Tone(double recorded) { return kAmplitude * std::sin(2.0 * kPi * kCycles * recorded); }

struct UnlockedRecording {
  std::vector<uint32_t> counts;  // recorded per frame
  qel::test::VectorFrames stored{CDvFrame::FRAME_SIZE_525_60};
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  std::unique_ptr<CDvFrame> dv;

  // 525/60 48 kHz, 16-bit stereo, the tone in both channels; recorded
  // `locked` or not, the frame `damaged` (when not -1) with the AAUX source
  // pack of every sequence lost (no count, no sound).
  explicit UnlockedRecording(const std::vector<uint32_t>& frameCounts, bool locked = false, int64_t damaged = -1)
      : counts(frameCounts) {
    const qel::test::dv::DvStream source = qel::test::dv::LoadStream("ntsc-411-48k.dv", false);
    int64_t at = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
      std::vector<uint8_t> frame = source.Copy(static_cast<uint32_t>(f % source.Frames()));
      std::vector<int16_t> pcm(counts[f]);
      for (uint32_t n = 0; n < counts[f]; ++n) pcm[n] = static_cast<int16_t>(std::lround(Tone(double(at + n))));
      at += counts[f];
      qel::test::DvAudioFrameFormat format;
      format.is625_50 = false;
      format.sampleRate = 48000;
      format.samples = counts[f];
      format.locked = locked;
      EXPECT_TRUE(qel::test::WriteDvAudio16(frame.data(), format, pcm.data(), pcm.data()));
      if (static_cast<int64_t>(f) == damaged) {
        for (uint32_t sequence = 0; sequence < 10; ++sequence) {
          // The source pack: the first audio block of channel 3 in even
          // sequences, of channel 0 in odd ones; its bytes after the ID.
          const uint32_t block = 6 + 16 * (sequence % 2 == 0 ? 3 : 0);
          std::memset(frame.data() + 12000 * sequence + 80 * block + 3, 0xFF, 5);
        }
      }
      stored.frames.push_back(frame);
    }
    dv = std::make_unique<CDvFrame>(stored, *engine);
    EXPECT_EQ(dv->DescribeWithFrameAudio(
                  qel::test::DescribedStream(false, static_cast<int64_t>(counts.size()), 48000, 1, 2), 48000),
              DVAVI_OK);
  }

  // The ideal tone at delivered sample p: period k's sample j lies j x
  // recorded / 48048 of the way into the period's recorded samples.
  double Ideal(int64_t p) const {
    const int64_t period = p / 48048, j = p % 48048;
    int64_t first = 0, recorded = 0;
    for (int64_t f = 0; f < (period + 1) * 30; ++f) (f < period * 30 ? first : recorded) += counts[f];
    return Tone(double(first) + double(j) * double(recorded) / 48048.0);
  }

  std::vector<int16_t> Read(int64_t start, uint32_t count, uint32_t* result) {
    std::vector<int16_t> pcm(size_t{count} * 2);
    uint32_t size = count * 4;
    *result = dv->ReadDvAudio(start, &count, pcm.data(), &size, 2, 0);
    pcm.resize(size / 2);
    return pcm;
  }
};

// The worst ratio, in dB, over the 400 samples about each period boundary
// inside the recording.
double WorstBoundarySnr(UnlockedRecording& r, int64_t periods) {
  double worst = 1e9;
  for (int64_t k = 1; k < periods; ++k) {
    const int64_t from = k * 48048 - 200;
    uint32_t result = 0;
    const std::vector<int16_t> got = r.Read(from, 400, &result);
    EXPECT_EQ(result, DVAVI_OK);
    EXPECT_EQ(got.size(), 800u);
    double signal = 0, noise = 0;
    for (int64_t i = 0; i < 400 && 2 * i + 1 < static_cast<int64_t>(got.size()); ++i) {
      const double ideal = r.Ideal(from + i);
      for (int c = 0; c < 2; ++c) {
        signal += ideal * ideal;
        noise += (got[2 * i + c] - ideal) * (got[2 * i + c] - ideal);
      }
    }
    worst = std::min(worst, 10.0 * std::log10(signal / (noise > 0 ? noise : 1e-9)));
  }
  return worst;
}

TEST(DvFrameAudioSpread, UnlockedToneIsContinuousAtEveryPeriodBoundary) {
  struct Case {
    const char* what;
    uint32_t (*count)(uint32_t frame);
  };
  const Case cases[] = {
      {"clock slow: 1601 a frame, 48030 a period", [](uint32_t) { return 1601u; }},
      {"clock fast: 1602 a frame, 48060 a period", [](uint32_t) { return 1602u; }},
      {"1601 and 1602 unevenly", [](uint32_t f) { return f % 7 < 4 ? 1602u : 1601u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> counts(120);
    for (uint32_t f = 0; f < counts.size(); ++f) counts[f] = c.count(f);
    UnlockedRecording r(counts);
    const double snr = WorstBoundarySnr(r, 4);
    std::printf("unlocked tone, %s: worst SNR at a period boundary %.1f dB\n", c.what, snr);
    EXPECT_GE(snr, 90.0);
  }
}

TEST(DvFrameAudioSpread, PeriodsKeepTheirTotalsAndRandomPiecesEqualASequentialRead) {
  std::vector<uint32_t> counts(95);
  for (uint32_t f = 0; f < counts.size(); ++f) counts[f] = f % 3 ? 1602u : 1601u;
  UnlockedRecording r(counts);
  // Three complete periods of 48048, then five frames as recorded.
  int64_t total = 3 * 48048;
  for (size_t f = 90; f < counts.size(); ++f) total += counts[f];
  uint32_t result = 0;
  const std::vector<int16_t> whole = r.Read(0, static_cast<uint32_t>(total), &result);
  EXPECT_EQ(result, DVAVI_OK);
  ASSERT_EQ(whole.size(), static_cast<size_t>(total) * 2);
  uint32_t beyond = 0;
  (void)r.Read(total - 10, 20, &beyond);
  EXPECT_EQ(beyond, DVAVI_W_ENDOFSTREAM);

  UnlockedRecording cold(counts);
  std::mt19937 random(7);
  for (int run = 0; run < 30; ++run) {
    int64_t pos = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
    const int64_t first = pos;
    std::vector<int16_t> joined;
    while (pos < total && joined.size() < 2 * 60000) {
      const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 5000)(random);
      const std::vector<int16_t> piece = (run % 2 ? cold : r).Read(pos, n, &result);
      joined.insert(joined.end(), piece.begin(), piece.end());
      pos += n;
    }
    ASSERT_EQ(joined, std::vector<int16_t>(whole.begin() + first * 2, whole.begin() + first * 2 + joined.size()))
        << "from sample " << first;
  }
}

// Random pieces of the sound, from a cold recording, joined: they must equal
// `whole` from each piece's start on.
void ExpectRandomPiecesEqual(UnlockedRecording& r, const std::vector<int16_t>& whole, uint32_t seed) {
  const int64_t total = static_cast<int64_t>(whole.size() / 2);
  std::mt19937 random(seed);
  for (int run = 0; run < 20; ++run) {
    int64_t pos = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
    const int64_t first = pos;
    std::vector<int16_t> joined;
    uint32_t result = 0;
    while (pos < total && joined.size() < 2 * 30000) {
      const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 5000)(random);
      const std::vector<int16_t> piece = r.Read(pos, n, &result);
      joined.insert(joined.end(), piece.begin(), piece.end());
      pos += n;
    }
    ASSERT_EQ(joined, std::vector<int16_t>(whole.begin() + first * 2, whole.begin() + first * 2 + joined.size()))
        << "from sample " << first;
  }
}

// A locked recording whose run starts at phase 2 (frames 2, 7, ... hold
// 1600), frame 30 without AAUX: its silence takes 1602, its place in the
// run after frame 27, whatever was read first. Frame 30's own phase (a
// multiple of 5) said 1600 when period 1 was read first, the frames after it
// then began two samples early, and the period, short of its total within
// half a percent, went through the resampler.
TEST(DvFrameAudioSpread, LockedRecordingWithALostSourcePackIsCopiedAsRecordedInAnyOrder) {
  constexpr int64_t kDamaged = 30;
  std::vector<uint32_t> counts(90);
  for (uint32_t f = 0; f < counts.size(); ++f) counts[f] = f % 5 == 2 ? 1600u : 1602u;
  std::vector<int16_t> expected(2 * 3 * 48048);
  int64_t damagedFirst = 0;
  for (int64_t f = 0; f < kDamaged; ++f) damagedFirst += counts[f];
  for (int64_t p = 0; p < 3 * 48048; ++p) {
    const bool silent = p >= damagedFirst && p < damagedFirst + 1602;
    expected[2 * p] = expected[2 * p + 1] = silent ? int16_t{0} : static_cast<int16_t>(std::lround(Tone(double(p))));
  }

  struct Order {
    const char* what;
    bool periodOneFirst;
  };
  for (const Order order : {Order{"from the start", false}, Order{"period 1 first", true}}) {
    SCOPED_TRACE(order.what);
    UnlockedRecording r(counts, true, kDamaged);
    uint32_t result = 0;
    if (order.periodOneFirst) {
      const std::vector<int16_t> one = r.Read(48048, 48048, &result);
      EXPECT_EQ(result, DVAVI_W_AUDIOSILENCE);
      EXPECT_EQ(one, std::vector<int16_t>(expected.begin() + 2 * 48048, expected.begin() + 4 * 48048));
    }
    int64_t first31 = 0;
    EXPECT_EQ(r.dv->LocateFrameStart(31, 0, &first31), DVAVI_OK);
    EXPECT_EQ(first31, damagedFirst + 1602);
    const std::vector<int16_t> whole = r.Read(0, 3 * 48048, &result);
    EXPECT_EQ(result, DVAVI_W_AUDIOSILENCE);
    EXPECT_EQ(whole, expected);
  }
  UnlockedRecording cold(counts, true, kDamaged);
  ExpectRandomPiecesEqual(cold, expected, 11);
}

// An unlocked recording whose frame lost its source pack: the period is
// damaged, not a free clock, and its frames are copied as placed (the
// silence at its place), never resampled.
TEST(DvFrameAudioSpread, PeriodWithALostSourcePackIsNotSpread) {
  constexpr int64_t kDamaged = 40;
  std::vector<uint32_t> counts(90, 1602u);
  UnlockedRecording r(counts, false, kDamaged);
  uint32_t result = 0;
  const std::vector<int16_t> two = r.Read(48048, 48048, &result);
  EXPECT_EQ(result, DVAVI_W_AUDIOSILENCE);
  ASSERT_EQ(two.size(), 2u * 48048);
  // Frames 30 to 39 as recorded, from recorded sample 30 x 1602 on.
  for (int64_t p = 0; p < 10 * 1602; ++p) {
    ASSERT_EQ(two[2 * p], static_cast<int16_t>(std::lround(Tone(double(30 * 1602 + p))))) << "sample " << p;
  }
  // Frame 40's silence takes the rule's 1600 (no 1600 among the five
  // before it, its own place in the run), then frame 41 as recorded.
  for (int64_t p = 10 * 1602; p < 10 * 1602 + 1600; ++p) ASSERT_EQ(two[2 * p], 0) << "sample " << p;
  for (int64_t p = 10 * 1602 + 1600; p < 11 * 1602 + 1600; ++p) {
    ASSERT_EQ(two[2 * p], static_cast<int16_t>(std::lround(Tone(double(41 * 1602 + p - 10 * 1602 - 1600)))))
        << "sample " << p;
  }
}

// Where a frame's sound begins in a spread period: the first delivered
// sample made from it, sample j lying j x recorded / total of the way into
// the period's recorded samples (frame 45 of 1602-sample frames: 72072; the
// placed counts said 72078).
TEST(DvFrameAudioSpread, FrameStartInASpreadPeriodIsWhereItsSoundIsDelivered) {
  std::vector<uint32_t> counts(90);
  for (uint32_t f = 0; f < counts.size(); ++f) counts[f] = f % 3 ? 1602u : 1601u;
  UnlockedRecording r(counts);
  for (const int64_t frame : {0, 31, 45, 59, 60, 77}) {
    const int64_t period = frame / 30;
    int64_t before = 0, recorded = 0;
    for (int64_t f = period * 30; f < period * 30 + 30; ++f) (f < frame ? before : recorded) += counts[f];
    recorded += before;
    // The first j with j x recorded / 48048 >= before.
    const int64_t expected = period * 48048 + (before * 48048 + recorded - 1) / recorded;
    int64_t first = 0;
    EXPECT_EQ(r.dv->LocateFrameStart(frame, 0, &first), DVAVI_OK);
    EXPECT_EQ(first, expected) << "frame " << frame;
  }
  std::vector<uint32_t> even(90, 1602u);
  UnlockedRecording steady(even);
  int64_t first45 = 0;
  EXPECT_EQ(steady.dv->LocateFrameStart(45, 0, &first45), DVAVI_OK);
  EXPECT_EQ(first45, 72072);
}

// A locked recording passes unchanged: no period is spread.
TEST(DvFrameAudioSpread, LockedPatternIsCopiedAsRecorded) {
  std::vector<uint32_t> counts(60);
  for (uint32_t f = 0; f < counts.size(); ++f) counts[f] = f % 5 == 0 ? 1600u : 1602u;
  UnlockedRecording r(counts);
  uint32_t result = 0;
  const std::vector<int16_t> whole = r.Read(0, 2 * 48048, &result);
  EXPECT_EQ(result, DVAVI_OK);
  ASSERT_EQ(whole.size(), 4u * 48048);
  for (int64_t p = 0; p < 2 * 48048; ++p) {
    ASSERT_EQ(whole[2 * p], static_cast<int16_t>(std::lround(Tone(double(p))))) << "sample " << p;
  }
}

// The table of phases against the coefficients computed directly, for the
// kernel of an unlocked clock and those that lower the rate.
TEST(SincResampler, TableAgreesWithThePlainForm) {
  struct Case {
    uint32_t from, to;
  } cases[] = {{48000, 48000}, {48000, 44100}, {44100, 32000}, {48000, 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    const qel::dv::SincResampler& kernel = qel::dv::SincResampler::ForConversion(c.from, c.to);
    EXPECT_NEAR(kernel.Cutoff(), c.from == c.to ? 1.0 : qel::dv::SincResampler::kGuard * c.to / c.from, 1e-12);
    std::mt19937 random(3);
    std::vector<int16_t> x(200);
    for (int16_t& v : x) v = static_cast<int16_t>(std::uniform_int_distribution<int>(-30000, 30000)(random));
    constexpr int kHalf = qel::dv::SincResampler::kHalfTaps;
    double worst = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      const int at = std::uniform_int_distribution<int>(kHalf, 200 - kHalf - 1)(random);
      const double frac = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      double plain = 0;
      for (int k = at - kHalf + 1; k <= at + kHalf; ++k) {
        plain += qel::dv::SincResampler::PlainCoefficient(double(at - k) + frac, kernel.Cutoff()) * x[k];
      }
      const double got = kernel.At(&x[at], 1, frac);
      worst = std::max(worst, std::fabs(got - std::max(-32768.0, std::min(32767.0, plain))));
    }
    EXPECT_LE(worst, 1.0);  // rounding of the plain value, and the table's blend
    // Phase 0 of the full band is the sample itself.
    if (kernel.Cutoff() == 1.0) {
      for (int at = kHalf; at < 200 - kHalf; ++at) EXPECT_EQ(kernel.At(&x[at], 1, 0.0), x[at]);
    }
  }
}

}  // namespace
