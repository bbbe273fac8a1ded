// The resampler's kernel forms held to the plain form bit for bit on random
// input, the paired step to the coefficients and value made apart, and a
// spread period's rendering to its plain form (taps gathered one by one)
// on random layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dv/PeriodSpread.h"
#include "dv/SincKernel.h"
#include "dv/SincResampler.h"

namespace {

using qel::dv::PeriodSpread;
using qel::dv::SincLevel;
using qel::dv::SincPairJob;
using qel::dv::SincResampler;

// Taps of 16-bit values, now and then all near full scale so that the sums
// pass the 16-bit range and are held.
std::vector<float> RandomTaps(std::mt19937& random, int n) {
  std::vector<float> x(static_cast<size_t>(n));
  const bool loud = random() % 4 == 0;
  for (float& v : x) {
    v = loud ? static_cast<float>(random() % 2 ? 32767 : -32768) : static_cast<float>(int(random() % 65536) - 32768);
  }
  return x;
}

TEST(SincKernel, EveryFormGivesThePlainFormsValues) {
  std::mt19937 random(21);
  std::uniform_real_distribution<float> coefficient(-1.2f, 1.2f), blend(0.0f, 1.0f), small(-0.01f, 0.01f);
  for (const SincLevel level : {SincLevel::kSse2, SincLevel::kAvx2}) {
    const qel::dv::SincPairFn form = qel::dv::SincPairFor(level);
    for (int round = 0; round < 2000; ++round) {
      std::vector<float> low(qel::dv::kSincTaps), diff(qel::dv::kSincTaps);
      for (int t = 0; t < qel::dv::kSincTaps; ++t) {
        low[t] = coefficient(random);
        diff[t] = small(random);
      }
      const std::vector<float> x0 = RandomTaps(random, qel::dv::kSincTaps), x1 = RandomTaps(random, qel::dv::kSincTaps);
      int16_t plain[2] = {}, fast[2] = {};
      // Batches of one and of several: the forms overlap the jobs of a batch.
      SincPairJob jobs[3];
      int16_t batch[3][2] = {};
      for (int i = 0; i < 3; ++i) jobs[i] = SincPairJob{low.data(), diff.data(), blend(random), x0.data(), x1.data(), batch[i]};
      const SincPairJob one{low.data(), diff.data(), jobs[0].blend, x0.data(), x1.data(), plain};
      qel::dv::SincPairPlain(&one, 1);
      SincPairJob same = one;
      same.out = fast;
      form(&same, 1);
      ASSERT_EQ(fast[0], plain[0]) << qel::dv::SincLevelName(level) << " round " << round;
      ASSERT_EQ(fast[1], plain[1]) << qel::dv::SincLevelName(level) << " round " << round;
      form(jobs, 3);
      for (int i = 0; i < 3; ++i) {
        int16_t expected[2] = {};
        SincPairJob alone = jobs[i];
        alone.out = expected;
        qel::dv::SincPairPlain(&alone, 1);
        ASSERT_EQ(batch[i][0], expected[0]) << "round " << round << " job " << i;
        ASSERT_EQ(batch[i][1], expected[1]) << "round " << round << " job " << i;
      }
    }
  }
}

TEST(SincKernel, PairedStepGivesTheCoefficientsAndValueMadeApart) {
  std::mt19937 random(22);
  std::uniform_real_distribution<double> position(0.0, 1.0);
  for (const SincResampler* kernel : {&SincResampler::Instance(), &SincResampler::ForConversion(48000, 32000)}) {
    for (int round = 0; round < 3000; ++round) {
      const double frac = round == 0 ? 0.0 : round == 1 ? 1.0 - 1e-12 : position(random);
      const std::vector<float> x0 = RandomTaps(random, SincResampler::kTaps);
      const std::vector<float> x1 = RandomTaps(random, SincResampler::kTaps);
      float coef[SincResampler::kTaps];
      kernel->Coefficients(frac, coef);
      int16_t paired[2] = {};
      kernel->Values(frac, x0.data(), x1.data(), paired);
      ASSERT_EQ(paired[0], SincResampler::Value(coef, x0.data())) << "frac " << frac;
      ASSERT_EQ(paired[1], SincResampler::Value(coef, x1.data())) << "frac " << frac;
    }
  }
}

// A period of six frames with a neighbour each side, counts near 1920 at
// 48 kHz (or 1280 at 32 kHz, or none in one frame), spread over 6 x 1920
// samples at 48 kHz, every frame loaded with random PCM.
struct LaidPeriod {
  PeriodSpread spread;
  bool laid = false;
};

void LayRandom(std::mt19937& random, LaidPeriod* laid, uint32_t channels, bool withEmptyFrame, bool mixedRates) {
  constexpr int64_t kFrames = 6, kSlot = 2944;
  std::vector<PeriodSpread::Frame> window;
  for (int64_t i = 0; i < kFrames + 2; ++i) {
    PeriodSpread::Frame f;
    f.sampleRate = mixedRates && random() % 3 == 0 ? 32000 : 48000;
    f.samples = f.sampleRate == 48000 ? 1920 + int64_t(random() % 5) - 2 : 1280 + int64_t(random() % 3) - 1;
    if (withEmptyFrame && i == 3) f.samples = 0;
    window.push_back(f);
  }
  const int64_t total = kFrames * 1920;
  laid->laid = laid->spread.Lay(1, kFrames, 0, window, 48000, total, channels, kSlot);
  if (!laid->laid) return;
  for (int64_t f = 0; f < kFrames + 2; ++f) {
    int16_t* slot = laid->spread.Slot(f);
    for (int64_t n = 0; n < kSlot * channels; ++n) slot[n] = static_cast<int16_t>(int(random() % 65536) - 32768);
    laid->spread.MarkLoaded(f, 0);
  }
}

TEST(SincKernel, SpreadRenderingGivesItsPlainForm) {
  std::mt19937 random(23);
  for (int round = 0; round < 60; ++round) {
    const uint32_t channels = 1 + random() % 4;
    LaidPeriod laid;
    LayRandom(random, &laid, channels, round % 5 == 4, round % 3 == 2);
    ASSERT_TRUE(laid.laid) << round;
    const int64_t total = laid.spread.Total();
    // The whole period, and pieces of it.
    for (int piece = 0; piece < 4; ++piece) {
      const int64_t from = piece == 0 ? 0 : int64_t(random() % uint64_t(total - 1));
      const int64_t to = piece == 0 ? total : std::min(total, from + 1 + int64_t(random() % 4000));
      std::vector<int16_t> fast(size_t(to - from) * channels), plain(fast.size());
      laid.spread.Render(from, to, fast.data());
      laid.spread.RenderPlain(from, to, plain.data());
      ASSERT_EQ(fast, plain) << "round " << round << " samples " << from << " to " << to;
    }
  }
}

}  // namespace
