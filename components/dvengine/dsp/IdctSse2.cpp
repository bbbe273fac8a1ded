// IdctSse2.cpp - the inverse DCTs on SSE2 vectors of four floats.
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_X86)
#include <emmintrin.h>

#include "dsp/IdctTransform.h"

namespace qel::dvengine::dsp {
namespace {

struct Sse2Floats4 {
  __m128 v;
};
inline Sse2Floats4 operator+(Sse2Floats4 a, Sse2Floats4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Sse2Floats4 operator-(Sse2Floats4 a, Sse2Floats4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Sse2Floats4 operator*(Sse2Floats4 a, float k) { return {_mm_mul_ps(a.v, _mm_set1_ps(k))}; }

inline Sse2Floats4 Load(Sse2Floats4, const int16_t* p) {
  // Reads exactly the four coefficients, 8 bytes, with no alignment needed.
  __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  // Pairing each word with itself puts it in the upper half of a 32-bit lane, and the arithmetic
  // shift brings it down with its sign: 0xFFFD becomes 0xFFFDFFFD, then -3.
  x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  return {_mm_mul_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(0.125f))};
}

inline void Transpose(Sse2Floats4& a, Sse2Floats4& b, Sse2Floats4& c, Sse2Floats4& d) {
  _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}

// Rounds to nearest even (MXCSR's default) and saturates to 0..255.
inline void StoreRow(Sse2Floats4 lo, Sse2Floats4 hi, uint8_t* dst) {
  // Both packs saturate, first to signed 16 bits, then to unsigned 8, so 300 ends as 255 and -5 as
  // 0.
  const __m128i w = _mm_packs_epi32(_mm_cvtps_epi32(lo.v), _mm_cvtps_epi32(hi.v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(w, w));
}

}  // namespace

void InitIdctSse2(Kernels& k) {
  k.idct88 = Idct88Of<Sse2Floats4>;
  k.idct248 = Idct248Of<Sse2Floats4>;
}

}  // namespace qel::dvengine::dsp
#else
namespace qel::dvengine::dsp {
// Without QEL_DSP_X86 the kernels already in the table stay as they are.
void InitIdctSse2(Kernels&) {}
}  // namespace qel::dvengine::dsp
#endif
