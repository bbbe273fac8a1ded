// AudioInterleave.cpp - 16-bit stereo audio: the two channels of each slot
// to host order, the error code to 0, stored as a pair.
#include "dsp/DvDspInit.h"

#include <cstring>

#if defined(QEL_DSP_X86)
#include <emmintrin.h>
#endif

namespace qel::dvengine::dsp {
namespace {

// The sample at p, 0 for the error code, which sets *error.
inline int16_t Sample16(const uint8_t* p, bool* error) {
  const uint16_t v = static_cast<uint16_t>((p[0] << 8) | p[1]);
  *error |= v == 0x8000;
  return v == 0x8000 ? 0 : static_cast<int16_t>(v);
}

bool InterleavePlain(const uint8_t* left, const uint8_t* right, uint32_t slots, uint32_t stride, int16_t* out) {
  bool error = false;
  for (uint32_t s = 0; s < slots; ++s, out += 2 * stride) {
    out[0] = Sample16(left + 2 * s, &error);
    out[1] = Sample16(right + 2 * s, &error);
  }
  return error;
}

#if defined(QEL_DSP_X86)
// Eight slots at a time, the rest one by one.
bool InterleaveSse2(const uint8_t* left, const uint8_t* right, uint32_t slots, uint32_t stride, int16_t* out) {
  const __m128i error = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  __m128i errors = _mm_setzero_si128();  // lanes that held the error code
  auto host = [&](__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i isError = _mm_cmpeq_epi16(v, error);
    errors = _mm_or_si128(errors, isError);
    return _mm_andnot_si128(isError, v);
  };
  uint32_t s = 0;
  for (; s + 8 <= slots; s += 8) {
    const __m128i l = host(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 2 * s)));
    const __m128i r = host(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 2 * s)));
    uint32_t pairs[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 4), _mm_unpackhi_epi16(l, r));
    for (uint32_t k = 0; k < 8; ++k, out += 2 * stride) std::memcpy(out, pairs + k, 4);
  }
  const bool rest = InterleavePlain(left + 2 * s, right + 2 * s, slots - s, stride, out);
  return rest || _mm_movemask_epi8(errors) != 0;
}
#endif

}  // namespace

void InitAudioPlain(Kernels& k) { k.interleaveStereo16 = InterleavePlain; }

void InitAudioSse2(Kernels& k) {
#if defined(QEL_DSP_X86)
  k.interleaveStereo16 = InterleaveSse2;
#else
  (void)k;
#endif
}

}  // namespace qel::dvengine::dsp
