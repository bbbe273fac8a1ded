// IdctAvx2.cpp - the inverse DCTs on AVX vectors of eight floats, a whole
// block row per vector. The codec is built with -ffp-contract=off, so no
// product is fused into an addition here either (a fused multiply-add rounds
// once where the other forms round twice).
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_AVX2)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "dsp/IdctTransform.h"

namespace qel::dvengine::dsp {
namespace {

struct Avx2Floats8 {
  __m256 v;
};
inline Avx2Floats8 operator+(Avx2Floats8 a, Avx2Floats8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Avx2Floats8 operator-(Avx2Floats8 a, Avx2Floats8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Avx2Floats8 operator*(Avx2Floats8 a, float k) { return {_mm256_mul_ps(a.v, _mm256_set1_ps(k))}; }

inline Avx2Floats8 Load8(Avx2Floats8, const int16_t* p) {
  const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return {_mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(0.125f))};
}

inline void Transpose8(Avx2Floats8 r[8]) {
  __m256 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(r[2 * i].v, r[2 * i + 1].v);
    t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i].v, r[2 * i + 1].v);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
    u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
  }
  for (int i = 0; i < 4; ++i) {
    r[i].v = _mm256_permute2f128_ps(u[i], u[4 + i], 0x20);
    r[4 + i].v = _mm256_permute2f128_ps(u[i], u[4 + i], 0x31);
  }
}

// Rounds to nearest even (MXCSR's default) and saturates through 16 bits
// to 0..255, as the SSE2 StoreRow; the transpose back to rows is done on
// the bytes.
inline void StoreColumns(const Avx2Floats8 o[8], uint8_t* dst, ptrdiff_t stride) {
  __m256i w[4];  // 128-bit lane 0: rows 0-3 of columns 2i, 2i+1; lane 1: rows 4-7
  for (int i = 0; i < 4; ++i) w[i] = _mm256_packs_epi32(_mm256_cvtps_epi32(o[2 * i].v), _mm256_cvtps_epi32(o[2 * i + 1].v));
  // Per lane, byte 4 x + r: column x (0-3, then 4-7), row r of the lane's four.
  const __m256i byColumn0 = _mm256_packus_epi16(w[0], w[1]), byColumn1 = _mm256_packus_epi16(w[2], w[3]);
  const __m256i toRows = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                          13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i left = _mm256_shuffle_epi8(byColumn0, toRows), right = _mm256_shuffle_epi8(byColumn1, toRows);
  // Lane 0: rows 0, 1 (first pair) and 2, 3; lane 1: rows 4, 5 and 6, 7.
  const __m256i pairs[2] = {_mm256_unpacklo_epi32(left, right), _mm256_unpackhi_epi32(left, right)};
  for (int i = 0; i < 2; ++i) {
    const __m128i top = _mm256_castsi256_si128(pairs[i]), bottom = _mm256_extracti128_si256(pairs[i], 1);
    uint8_t* row = dst + 2 * i * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), top);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), _mm_unpackhi_epi64(top, top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4 * stride), bottom);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 5 * stride), _mm_unpackhi_epi64(bottom, bottom));
  }
}

}  // namespace

void InitIdctAvx2(Kernels& k) {
  k.idct88 = Idct88Of8<Avx2Floats8>;
  k.idct248 = Idct248Of8<Avx2Floats8>;
}

}  // namespace qel::dvengine::dsp

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
namespace qel::dvengine::dsp {
void InitIdctAvx2(Kernels&) {}
}  // namespace qel::dvengine::dsp
#endif
