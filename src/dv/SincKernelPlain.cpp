// The plain form of the resampler's step: the definition the vector forms
// are held to, and the choice of the form in use.
#include <cstdlib>
#include <cstring>

#include "dv/SincKernel.h"

namespace qel::dv {

namespace {

// The order and grouping of these additions settle how each sum rounds, so a change here must be
// made in the vector forms too, or they stop agreeing bit for bit.
void Pair(const float* low, const float* diff, float blend, const float* x0, const float* x1, int16_t* out) {
  float sum0[kSincLanes] = {}, sum1[kSincLanes] = {};
  for (int t = 0; t < kSincTaps; t += kSincLanes) {
    // Each partial sum takes every eighth tap, six in all: k = 3 gathers taps 3, 11, 19, 27, 35
    // and 43.
    for (int k = 0; k < kSincLanes; ++k) {
      const float product = blend * diff[t + k];
      const float c = low[t + k] + product;
      const float p0 = c * x0[t + k], p1 = c * x1[t + k];
      sum0[k] = sum0[k] + p0;
      sum1[k] = sum1[k] + p1;
    }
  }
  const float* sums[2] = {sum0, sum1};
  for (int ch = 0; ch < 2; ++ch) {
    const float* s = sums[ch];
    // Lanes four apart are added first because that is what adding a register's upper half to its
    // lower half does.
    const float s0 = s[0] + s[4], s1 = s[1] + s[5], s2 = s[2] + s[6], s3 = s[3] + s[7];
    out[ch] = SincToSample((s0 + s1) + (s2 + s3));
  }
}

}  // namespace

void SincPairPlain(const SincPairJob* jobs, uint32_t count) { RunSincPairs<Pair>(jobs, count); }

const char* SincLevelName(SincLevel level) {
  switch (level) {
    case SincLevel::kPlain: return "plain";
    case SincLevel::kSse2: return "sse2";
    case SincLevel::kAvx2: return "avx2";
  }
  return "?";
}

namespace {

bool ProcessorHas(SincLevel level) {
#if defined(__i386__) || defined(__x86_64__)
  if (level == SincLevel::kAvx2) return __builtin_cpu_supports("avx2");
  if (level == SincLevel::kSse2) return __builtin_cpu_supports("sse2");
#endif
  return level == SincLevel::kPlain;
}

// The codec's cap, read the same way (QEL_DVENGINE_CPU=plain, sse2, ssse3,
// avx2); ssse3 adds nothing here.
SincLevel Cap() {
  // An unset or unrecognised value sets no cap.
  const char* cap = std::getenv("QEL_DVENGINE_CPU");
  if (!cap) return SincLevel::kAvx2;
  if (std::strcmp(cap, "plain") == 0) return SincLevel::kPlain;
  if (std::strcmp(cap, "sse2") == 0 || std::strcmp(cap, "ssse3") == 0) return SincLevel::kSse2;
  return SincLevel::kAvx2;
}

}  // namespace

SincPairFn SincPairFor(SincLevel level) {
  // The comparisons rely on SincLevel's enumerators rising from plain to AVX2. A level is taken
  // only if the processor has it and the build returns a form; otherwise the next lower one is
  // tried, down to the plain form, which is there in every build.
  if (level >= SincLevel::kAvx2 && ProcessorHas(SincLevel::kAvx2)) {
    if (const SincPairFn f = SincPairAvx2()) return f;
  }
  if (level >= SincLevel::kSse2 && ProcessorHas(SincLevel::kSse2)) {
    if (const SincPairFn f = SincPairSse2()) return f;
  }
  return SincPairPlain;
}

SincPairFn ActiveSincPair() {
  // Initialised on the first call, so later changes to the environment variable have no effect.
  static const SincPairFn active = SincPairFor(Cap());
  return active;
}

}  // namespace qel::dv
