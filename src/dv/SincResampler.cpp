// Windowed-sinc interpolation through a table of phases.
#include "dv/SincResampler.h"

#include <cmath>
#include <cstring>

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

SincResampler::SincResampler(double cutoff) : m_cutoff(cutoff), m_pair(ActiveSincPair()) {
  for (int p = 0; p <= kPhases; ++p) {
    const double frac = double(p) / kPhases;
    for (int t = 0; t < kTaps; ++t) {
      // Tap t is the sample at - kHalfTaps + 1 + t; the position lies frac
      // after `at`.
      const double offset = frac - double(t - kHalfTaps + 1);
      m_table[p][t] = static_cast<float>(PlainCoefficient(offset, cutoff));
    }
  }
  for (int p = 0; p < kPhases; ++p) {
    for (int t = 0; t < kTaps; ++t) m_diff[p][t] = m_table[p + 1][t] - m_table[p][t];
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

namespace {

// Four lanes of floats (GCC's and clang's vector extension: SSE where the
// target has it, lane by lane elsewhere, the same sums either way).
typedef float Lanes4 __attribute__((vector_size(16)));
static_assert(SincResampler::kLanes == 8, "two Lanes4 a channel");

// Vectors are passed by reference and loaded through memory, so that no
// function takes or returns one by value (whose convention differs by
// target).
inline void Load4(Lanes4* v, const float* p) { std::memcpy(v, p, sizeof *v); }

// The partial sums of a channel (lanes 0-3 in low, 4-7 in high) added in
// the fixed order ((0 + 4) + (1 + 5)) + ((2 + 6) + (3 + 7)).
inline float Sum(const Lanes4& low, const Lanes4& high) {
  const Lanes4 s = low + high;
  return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

void SincResampler::Coefficients(double frac, float* coef) const {
  const Rows rows = RowsOf(frac);
  const float* low = rows.low;
  const float* high = rows.high;
  const float blend = rows.blend;
  for (int t = 0; t < kTaps; t += 4) {
    Lanes4 l, h;
    Load4(&l, low + t);
    Load4(&h, high + t);
    const Lanes4 c = l + blend * (h - l);
    std::memcpy(coef + t, &c, sizeof c);
  }
}

int16_t SincResampler::Value(const float* coef, const float* x) {
  Lanes4 low = {}, high = {};
  for (int t = 0; t < kTaps; t += kLanes) {
    Lanes4 c0, c1, a, b;
    Load4(&c0, coef + t);
    Load4(&c1, coef + t + 4);
    Load4(&a, x + t);
    Load4(&b, x + t + 4);
    low += c0 * a;
    high += c1 * b;
  }
  return SincToSample(Sum(low, high));
}

void SincResampler::Values(double frac, const float* x0, const float* x1, int16_t* out) const {
  SincPairJob job;
  PairJob(frac, x0, x1, out, &job);
  m_pair(&job, 1);
}

int16_t SincResampler::At(const int16_t* at, int stride, double frac) const {
  float coef[kTaps], x[kTaps];
  Coefficients(frac, coef);
  const int16_t* tap = at - (kHalfTaps - 1) * stride;
  for (int t = 0; t < kTaps; ++t, tap += stride) x[t] = static_cast<float>(*tap);
  return Value(coef, x);
}

}  // namespace qel::dv
