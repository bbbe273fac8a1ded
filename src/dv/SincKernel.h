// SincKernel.h - the inner step of dv/SincResampler: two channels' taps
// under one position's coefficients, in a plain form and vector forms
// behind one table of function pointers.
//
// The plain form is the definition: every vector form gives the same
// values, bit for bit, on any input (the kernel test holds them to that on
// random input), so delivered sound is the same whichever the processor
// runs. The form in use is chosen once per process from what the processor
// has; QEL_DVENGINE_CPU=plain (or sse2, avx2), the codec's own cap, caps it
// too, and tests may ask for a form by its level.
#ifndef QEL_DV_SINC_KERNEL_H
#define QEL_DV_SINC_KERNEL_H

#include <cstdint>

namespace qel::dv {

// Taps each side of the position, and the partial sums a channel's value is
// gathered in.
constexpr int kSincHalfTaps = 24;
constexpr int kSincTaps = 2 * kSincHalfTaps;
constexpr int kSincLanes = 8;
static_assert(kSincTaps % kSincLanes == 0, "the taps split into the partial sums evenly");

// out[0] and out[1]: the values of taps x0[0..kSincTaps) and x1[...] (two
// channels, contiguous floats) under the coefficients c[t] = low[t] +
// blend x diff[t], each rounded to float on its own (no fused multiply-add).
// Channel value: partial sum k (0 <= k < kSincLanes) adds c[t] x x[t] for
// t = k, k + 8, ... in turn; then with s[k] = sum[k] + sum[k + 4] the value
// is ((s[0] + s[1]) + (s[2] + s[3])), rounded to nearest (halves away from
// zero) and held to the 16-bit range.
struct SincPairJob {
  const float* low;
  const float* diff;
  float blend;
  const float* x0;
  const float* x1;
  int16_t* out;
};
// Runs jobs[0..count): independent steps, so that a vector form overlaps
// one step's chain of sums with the next's.
using SincPairFn = void (*)(const SincPairJob* jobs, uint32_t count);

enum class SincLevel : uint8_t { kPlain, kSse2, kAvx2 };
const char* SincLevelName(SincLevel level);

// The form at `level`, or the best below it the build and the processor
// have.
SincPairFn SincPairFor(SincLevel level);
// The form in use.
SincPairFn ActiveSincPair();

// The rounding of every form.
inline int16_t SincToSample(float sum) {
  const float held = sum > 32767.0f ? 32767.0f : sum < -32768.0f ? -32768.0f : sum;
  return static_cast<int16_t>(static_cast<int>(held + (held >= 0.0f ? 0.5f : -0.5f)));
}

// A form from its step on one job: the jobs run in turn.
using SincPairStep = void (*)(const float* low, const float* diff, float blend, const float* x0, const float* x1,
                              int16_t* out);
template <SincPairStep Step>
void RunSincPairs(const SincPairJob* jobs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Step(jobs[i].low, jobs[i].diff, jobs[i].blend, jobs[i].x0, jobs[i].x1, jobs[i].out);
}

// The forms (SincKernel*.cpp); null where the build has none.
void SincPairPlain(const SincPairJob* jobs, uint32_t count);
SincPairFn SincPairSse2();
SincPairFn SincPairAvx2();

}  // namespace qel::dv

#endif  // QEL_DV_SINC_KERNEL_H
