// The resampler's step with SSE2: four partial sums a register, two
// registers a channel.
#include "dv/SincKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dv/SincKernelEnds.h"

namespace qel::dv {
namespace {

static_assert(kSincLanes == 8, "two registers of four a channel");

using sinc::Gather2;
using sinc::ToSamples;

inline void Pair(const float* low, const float* diff, float blend, const float* x0, const float* x1, int16_t* out) {
  const __m128 b = _mm_set1_ps(blend);
  // The digit is the channel: low0 holds channel 0's partial sums 0 to 3 and high0 its sums 4 to
  // 7.
  __m128 low0 = _mm_setzero_ps(), high0 = _mm_setzero_ps(), low1 = _mm_setzero_ps(), high1 = _mm_setzero_ps();
  for (int t = 0; t < kSincTaps; t += kSincLanes) {
    // Unaligned loads, because the taps may start at any sample. Both channels share c0 and c1, so
    // the coefficients are blended once per step.
    const __m128 c0 = _mm_add_ps(_mm_loadu_ps(low + t), _mm_mul_ps(b, _mm_loadu_ps(diff + t)));
    const __m128 c1 = _mm_add_ps(_mm_loadu_ps(low + t + 4), _mm_mul_ps(b, _mm_loadu_ps(diff + t + 4)));
    low0 = _mm_add_ps(low0, _mm_mul_ps(c0, _mm_loadu_ps(x0 + t)));
    high0 = _mm_add_ps(high0, _mm_mul_ps(c1, _mm_loadu_ps(x0 + t + 4)));
    low1 = _mm_add_ps(low1, _mm_mul_ps(c0, _mm_loadu_ps(x1 + t)));
    high1 = _mm_add_ps(high1, _mm_mul_ps(c1, _mm_loadu_ps(x1 + t + 4)));
  }
  // Adding low to high gives sum[k] + sum[k + 4], the plain form's first pairing; Gather2 then
  // adds the four results in its order.
  ToSamples(Gather2(_mm_add_ps(low0, high0), _mm_add_ps(low1, high1)), out);
}

}  // namespace

SincPairFn SincPairSse2() { return RunSincPairs<Pair>; }

}  // namespace qel::dv

#else

namespace qel::dv {
// Null makes SincPairFor pass on to the plain form.
SincPairFn SincPairSse2() { return nullptr; }
}  // namespace qel::dv

#endif
