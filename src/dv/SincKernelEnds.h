// SincKernelEnds.h - the ends of the resampler's vector forms, shared by
// its SSE2 and AVX files: two channels' partial sums gathered and rounded
// at once, in the plain form's order. Included only where SSE2 is built.
#ifndef QEL_DV_SINC_KERNEL_ENDS_H
#define QEL_DV_SINC_KERNEL_ENDS_H

#include <emmintrin.h>

#include <cstdint>

namespace qel::dv::sinc {

// SincToSample of two sums at once (lanes 0 and 1), without branches:
// held by min and max (the same for any finite sum), half of the held
// value's sign added, truncated.
inline void ToSamples(__m128 sums, int16_t* out) {
  const __m128 held = _mm_min_ps(_mm_max_ps(sums, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128 half = _mm_or_ps(_mm_and_ps(held, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
  const __m128i values = _mm_cvttps_epi32(_mm_add_ps(held, half));
  out[0] = static_cast<int16_t>(_mm_cvtsi128_si32(values));
  out[1] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(1, 1, 1, 1))));
}

// ((a0 + a1) + (a2 + a3)) and the same of b, in lanes 0 and 1.
inline __m128 Gather2(__m128 a, __m128 b) {
  const __m128 t = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
  const __m128 h = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
  const __m128 z = _mm_add_ps(_mm_movelh_ps(t, h), _mm_movehl_ps(h, t));  // a0+a1 b0+b1 a2+a3 b2+b3
  return _mm_add_ps(z, _mm_movehl_ps(z, z));
}

}  // namespace qel::dv::sinc

#endif  // QEL_DV_SINC_KERNEL_ENDS_H
