// The resampler's step with AVX: a channel's eight partial sums in one
// register. Built with -mavx2 (this file alone) and chosen only where the
// processor has it; not on 32-bit Windows, whose stack GCC cannot align for
// the 32-byte registers it may spill.
#include "dv/SincKernel.h"

#if defined(__AVX2__) && !(defined(_WIN32) && !defined(_WIN64))
#include <immintrin.h>

#include "dv/SincKernelEnds.h"

namespace qel::dv {
namespace {

static_assert(kSincLanes == 8, "one register a channel");

using sinc::Gather2;
using sinc::ToSamples;

inline void Pair(const float* low, const float* diff, float blend, const float* x0, const float* x1, int16_t* out) {
  const __m256 b = _mm256_set1_ps(blend);
  __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps();
  for (int t = 0; t < kSincTaps; t += kSincLanes) {
    const __m256 c = _mm256_add_ps(_mm256_loadu_ps(low + t), _mm256_mul_ps(b, _mm256_loadu_ps(diff + t)));
    sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(c, _mm256_loadu_ps(x0 + t)));
    sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(c, _mm256_loadu_ps(x1 + t)));
  }
  const __m128 s0 = _mm_add_ps(_mm256_castps256_ps128(sum0), _mm256_extractf128_ps(sum0, 1));
  const __m128 s1 = _mm_add_ps(_mm256_castps256_ps128(sum1), _mm256_extractf128_ps(sum1, 1));
  ToSamples(Gather2(s0, s1), out);
}

}  // namespace

SincPairFn SincPairAvx2() { return RunSincPairs<Pair>; }

}  // namespace qel::dv

#else

namespace qel::dv {
SincPairFn SincPairAvx2() { return nullptr; }
}  // namespace qel::dv

#endif
