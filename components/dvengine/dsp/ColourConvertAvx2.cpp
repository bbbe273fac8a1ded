// ColourConvertAvx2.cpp - the RGB converters with AVX2: two rows of 16
// pixels at once, one per 128-bit lane, with the arithmetic of the SSE2
// form: the two luma rows of a 4:2:0 chroma row (SX 2), or the two halves
// of 32 pixels of a 4:1:1 row (SX 4). Regions whose width is not a whole
// number of such groups take the SSSE3 form.
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_AVX2)
#include <immintrin.h>

#include "dsp/ColourVectors.h"

namespace qel::dvengine::dsp {
namespace {

template <uint32_t F, uint32_t SX>
__attribute__((target("avx2"))) void ConvertRgbAvx2(const SampleRegion& s, uint8_t* dst, ptrdiff_t rowStep) {
  constexpr uint32_t SY = SX == 2 ? 2 : 1;
  constexpr uint32_t kGroup = 8 * SX;  // pixels of 8 chroma samples
  if (s.width % kGroup != 0) return ConvertVector<F, SX, SY, Store3Ssse3>(s, dst, rowStep);
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ky = _mm256_set1_epi16(kLumaGain);
  const __m256i alpha = _mm256_set1_epi8(-1);
  const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                        8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (uint32_t rc = 0; rc < s.height / SY; ++rc) {
    for (uint32_t x0 = 0; x0 < s.width; x0 += kGroup) {
      const Terms t = ChromaTerms8(Load8(s.cb + rc * s.chromaStride + x0 / SX), Load8(s.cr + rc * s.chromaStride + x0 / SX));
      __m128i rs[SX], gs[SX], bs[SX];
      Spread<SX>(t.r, rs);
      Spread<SX>(t.g, gs);
      Spread<SX>(t.b, bs);
      const uint8_t* ya = s.y + rc * SY * s.yStride + x0;
      uint8_t* da = dst + static_cast<ptrdiff_t>(rc * SY) * rowStep + x0 * bpp;
      const uint8_t* yb;
      uint8_t* db;
      __m256i tr0, tr1, tg0, tg1, tb0, tb1;
      if constexpr (SX == 2) {  // lane 1: the next row, same chroma
        yb = ya + s.yStride;
        db = da + rowStep;
        tr0 = _mm256_broadcastsi128_si256(rs[0]);
        tr1 = _mm256_broadcastsi128_si256(rs[1]);
        tg0 = _mm256_broadcastsi128_si256(gs[0]);
        tg1 = _mm256_broadcastsi128_si256(gs[1]);
        tb0 = _mm256_broadcastsi128_si256(bs[0]);
        tb1 = _mm256_broadcastsi128_si256(bs[1]);
      } else {  // lane 1: pixels 16-31 of the group
        yb = ya + 16;
        db = da + 16 * bpp;
        tr0 = _mm256_set_m128i(rs[2], rs[0]);
        tr1 = _mm256_set_m128i(rs[3], rs[1]);
        tg0 = _mm256_set_m128i(gs[2], gs[0]);
        tg1 = _mm256_set_m128i(gs[3], gs[1]);
        tb0 = _mm256_set_m128i(bs[2], bs[0]);
        tb1 = _mm256_set_m128i(bs[3], bs[1]);
      }
      const __m256i yv = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ya))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(yb)), 1);
      const __m256i l0 = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(yv, zero), 7), ky);
      const __m256i l1 = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(yv, zero), 7), ky);
      const __m256i R = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(l0, tr0), 5),
                                            _mm256_srai_epi16(_mm256_add_epi16(l1, tr1), 5));
      const __m256i G = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(l0, tg0), 5),
                                            _mm256_srai_epi16(_mm256_add_epi16(l1, tg1), 5));
      const __m256i B = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(l0, tb0), 5),
                                            _mm256_srai_epi16(_mm256_add_epi16(l1, tb1), 5));
      const __m256i first = F == DVVIDEO_FORMAT_RGB24 ? R : B, third = F == DVVIDEO_FORMAT_RGB24 ? B : R;
      const __m256i fg0 = _mm256_unpacklo_epi8(first, G), fg1 = _mm256_unpackhi_epi8(first, G);
      const __m256i ta0 = _mm256_unpacklo_epi8(third, alpha), ta1 = _mm256_unpackhi_epi8(third, alpha);
      __m256i q[4] = {_mm256_unpacklo_epi16(fg0, ta0), _mm256_unpackhi_epi16(fg0, ta0),
                      _mm256_unpacklo_epi16(fg1, ta1), _mm256_unpackhi_epi16(fg1, ta1)};
      __m256i o[4];
      uint32_t n = 4;
      if constexpr (F == DVVIDEO_FORMAT_BGRA32) {
        for (int i = 0; i < 4; ++i) o[i] = q[i];
      } else {
        for (int i = 0; i < 4; ++i) q[i] = _mm256_shuffle_epi8(q[i], drop);
        o[0] = _mm256_or_si256(q[0], _mm256_bslli_epi128(q[1], 12));
        o[1] = _mm256_or_si256(_mm256_bsrli_epi128(q[1], 4), _mm256_bslli_epi128(q[2], 8));
        o[2] = _mm256_or_si256(_mm256_bsrli_epi128(q[2], 8), _mm256_bslli_epi128(q[3], 4));
        n = 3;
      }
      for (uint32_t i = 0; i < n; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(da + 16 * i), _mm256_castsi256_si128(o[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(db + 16 * i), _mm256_extracti128_si256(o[i], 1));
      }
    }
  }
}

template <uint32_t F>
void Add(Kernels& k) {
  k.convert[F - 1][kLayout411] = ConvertRgbAvx2<F, 4>;
  k.convert[F - 1][kLayout420] = ConvertRgbAvx2<F, 2>;
}

}  // namespace

void InitConvertAvx2(Kernels& k) {
  Add<DVVIDEO_FORMAT_BGR24>(k);
  Add<DVVIDEO_FORMAT_BGRA32>(k);
  Add<DVVIDEO_FORMAT_RGB24>(k);
}

}  // namespace qel::dvengine::dsp
#else
namespace qel::dvengine::dsp {
void InitConvertAvx2(Kernels&) {}
}  // namespace qel::dvengine::dsp
#endif
