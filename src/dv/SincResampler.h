// SincResampler.h - band-limited interpolation of 16-bit PCM at a
// fractional position: a Kaiser-windowed sinc of kHalfTaps taps each side,
// its coefficients tabled at kPhases phases and blended linearly between
// neighbouring phases (a polyphase filter). The cutoff is the input's
// Nyquist frequency, so position 0 of a phase is the sample itself: where
// the recorded and the delivered positions meet, the samples pass
// unchanged. Instance() serves ratios within a fraction of a percent of 1
// (an unlocked audio clock), where no band needs removing, and rises in
// rate; ForConversion gives a kernel whose cutoff lies below the output's
// Nyquist frequency for a fall in rate (48 kHz sound delivered at 32 kHz),
// so that what the lower rate cannot carry is removed, not folded back.
//
// Why a kernel of our own: the Windows DLL is cross-built and links only
// what we build, so a system resampler (libsoxr) would serve one target;
// and every delivered sample must be a function of the recorded samples
// around it alone, whatever was asked before (random access), which a
// streaming resampler's hidden state does not give.
#ifndef QEL_DV_SINC_RESAMPLER_H
#define QEL_DV_SINC_RESAMPLER_H

#include <cstdint>

#include "dv/SincKernel.h"

namespace qel::dv {

class SincResampler {
 public:
  static constexpr int kHalfTaps = kSincHalfTaps;
  static constexpr int kTaps = kSincTaps;
  static constexpr int kPhases = 512;

  // The table is made once, on first use (thread-safe static).
  static const SincResampler& Instance();
  // The kernel for sound recorded at `from` Hz delivered at `to` Hz:
  // Instance() when from <= to, else one cut off at kGuard x to / from of
  // the input's Nyquist frequency (a table per pair of DV's rates, 32000,
  // 44100 and 48000 Hz; another fall in rate takes the nearest below).
  static const SincResampler& ForConversion(uint32_t from, uint32_t to);
  // The share of the output's band a falling conversion keeps: the
  // window's transition band (about 6 % of the input rate) ends near the
  // output's Nyquist frequency.
  static constexpr double kGuard = 0.94;

  // The value at position frac (0 <= frac < 1) after sample `at` of one
  // channel: taps from at - kHalfTaps + 1 to at + kHalfTaps, `stride`
  // int16 values apart, which the caller guarantees to exist. Rounded to
  // nearest and held to the 16-bit range.
  [[nodiscard]] int16_t At(const int16_t* at, int stride, double frac) const;

  // The same in two steps, for many channels at one position: the kTaps
  // coefficients of position frac (its phases blended), then the value of
  // the taps x[0..kTaps) of one channel, contiguous floats, under them.
  // Value is summed in kLanes partial sums (a fixed order: the same value
  // on every target), rounded to nearest (halves away from zero) and held
  // to the 16-bit range.
  static constexpr int kLanes = kSincLanes;
  void Coefficients(double frac, float* coef) const;
  [[nodiscard]] static int16_t Value(const float* coef, const float* x);
  // Coefficients and Value of two channels at once (a stereo pair) into
  // out[0] and out[1]: the same values as those three calls, by the
  // processor's form of dv/SincKernel.h.
  void Values(double frac, const float* x0, const float* x1, int16_t* out) const;
  // The step of Values as a job for RunPairs, which runs a batch of them
  // at once: the same values.
  // (Written field by field in place: a job copied whole went through the
  // stack and stalled the loads that read it back.)
  void PairJob(double frac, const float* x0, const float* x1, int16_t* out, SincPairJob* job) const {
    const Rows rows = RowsOf(frac);
    job->low = rows.low;
    job->diff = rows.diff;
    job->blend = rows.blend;
    job->x0 = x0;
    job->x1 = x1;
    job->out = out;
  }
  void RunPairs(const SincPairJob* jobs, uint32_t count) const { m_pair(jobs, count); }

  // The coefficient of the tap `offset` samples before the position (the
  // window over -kHalfTaps..kHalfTaps), computed directly: the plain form
  // the table is checked against.
  [[nodiscard]] static double PlainCoefficient(double offset);
  // The same with the cutoff at `cutoff` (0 < cutoff <= 1) of the input's
  // Nyquist frequency: cutoff x sinc(cutoff x offset) under the window, so
  // that a constant passes unchanged.
  [[nodiscard]] static double PlainCoefficient(double offset, double cutoff);
  [[nodiscard]] double Cutoff() const { return m_cutoff; }

 private:
  // The phases on either side of position frac, and the blend between them.
  struct Rows {
    const float* low;
    const float* high;
    const float* diff;  // high - low, each difference rounded as Coefficients rounds it
    float blend;
  };
  [[nodiscard]] Rows RowsOf(double frac) const {
    const double scaled = frac * kPhases;
    int p = static_cast<int>(scaled);
    if (p >= kPhases) p = kPhases - 1;
    if (p < 0) p = 0;
    return Rows{m_table[p], m_table[p + 1], m_diff[p], static_cast<float>(scaled - p)};
  }
  explicit SincResampler(double cutoff);
  double m_cutoff;
  SincPairFn m_pair;
  float m_table[kPhases + 1][kTaps];  // row p: phase p / kPhases; tap t: sample at - kHalfTaps + 1 + t
  float m_diff[kPhases][kTaps];       // row p: row p + 1 less row p
};

}  // namespace qel::dv

#endif  // QEL_DV_SINC_RESAMPLER_H
