// Windowed-sinc interpolation through a table of phases.
#include "dv/SincResampler.h"

#include <cmath>

namespace qel::dv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Kaiser window beta: side lobes near -90 dB.
constexpr double kBeta = 9.0;

// Modified Bessel function of the first kind, order 0 (its power series).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

double SincResampler::PlainCoefficient(double offset) { return PlainCoefficient(offset, 1.0); }

double SincResampler::PlainCoefficient(double offset, double cutoff) {
  const double r = offset / kHalfTaps;
  if (r <= -1.0 || r >= 1.0) return 0.0;
  const double window = BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
  const double x = cutoff * offset;
  const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
  return cutoff * sinc * window;
}

SincResampler::SincResampler(double cutoff) : m_cutoff(cutoff) {
  for (int p = 0; p <= kPhases; ++p) {
    const double frac = double(p) / kPhases;
    for (int t = 0; t < kTaps; ++t) {
      // Tap t is the sample at - kHalfTaps + 1 + t; the position lies frac
      // after `at`.
      const double offset = frac - double(t - kHalfTaps + 1);
      m_table[p][t] = static_cast<float>(PlainCoefficient(offset, cutoff));
    }
  }
}

const SincResampler& SincResampler::Instance() {
  static const SincResampler instance(1.0);
  return instance;
}

const SincResampler& SincResampler::ForConversion(uint32_t from, uint32_t to) {
  if (from <= to || to == 0) return Instance();
  // The falls in rate between DV's rates; another takes the next lower
  // cutoff of these (or the lowest), so that nothing folds back.
  static const SincResampler to44100From48000(kGuard * 44100.0 / 48000.0);
  static const SincResampler to32000From44100(kGuard * 32000.0 / 44100.0);
  static const SincResampler to32000From48000(kGuard * 32000.0 / 48000.0);
  const double ratio = double(to) / double(from);
  if (ratio >= 44100.0 / 48000.0) return to44100From48000;
  if (ratio >= 32000.0 / 44100.0) return to32000From44100;
  return to32000From48000;
}

int16_t SincResampler::At(const int16_t* at, int stride, double frac) const {
  const double scaled = frac * kPhases;
  int p = static_cast<int>(scaled);
  if (p >= kPhases) p = kPhases - 1;
  if (p < 0) p = 0;
  const float blend = static_cast<float>(scaled - p);
  const float* low = m_table[p];
  const float* high = m_table[p + 1];
  const int16_t* x = at - (kHalfTaps - 1) * stride;
  float sumLow = 0.0f, sumHigh = 0.0f;
  for (int t = 0; t < kTaps; ++t, x += stride) {
    const float v = static_cast<float>(*x);
    sumLow += low[t] * v;
    sumHigh += high[t] * v;
  }
  const double value = std::floor(double(sumLow) + double(blend) * double(sumHigh - sumLow) + 0.5);
  return static_cast<int16_t>(value > 32767.0 ? 32767.0 : value < -32768.0 ? -32768.0 : value);
}

}  // namespace qel::dv
