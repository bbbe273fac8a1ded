// ColourConvertAvx2.cpp - the RGB converters with AVX2: two chroma rows at
// once, one per 128-bit lane, with the arithmetic of the SSE2 form. Lane 0
// holds pixels of a luma row of the first chroma row, lane 1 those of the
// same line of the next one (SY rows further down), so each lane's chroma
// terms are computed once and used as they lie. Regions whose width is not
// a whole number of groups of 8 chroma samples take the SSSE3 form, and so
// does a last chroma row without a partner.
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_AVX2)
#include <immintrin.h>

#include "dsp/ColourVectors.h"

namespace qel::dvengine::dsp {
namespace {

// Byte masks that put 16 pixels held as three byte vectors (the pixels'
// first, second and third bytes) into 48 bytes of 3-byte pixels: output
// vector t of a lane is the three shuffles by mask[t][0..2], or-ed.
struct Pack3Masks {
  alignas(32) int8_t mask[3][3][32] = {};
};
constexpr Pack3Masks MakePack3Masks() {
  Pack3Masks m;
  for (int t = 0; t < 3; ++t) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 32; ++i) {
        const int at = 16 * t + i % 16;  // byte of the lane's 48
        m.mask[t][c][i] = static_cast<int8_t>(at % 3 == c ? at / 3 : -128);
      }
    }
  }
  return m;
}
constexpr Pack3Masks kPack3 = MakePack3Masks();

struct Terms2 {
  __m256i r, g, b;  // ChromaTerms8 of two chroma rows, one per lane
};

// 8 chroma samples of two rows, as 16-bit lanes: row 0 in lane 0.
__attribute__((target("avx2"))) inline __m256i LoadChromaPair(const uint8_t* p, uint32_t stride) {
  const __m128i rows = _mm_unpacklo_epi64(Load8(p), Load8(p + stride));
  return _mm256_cvtepu8_epi16(rows);
}

__attribute__((target("avx2"))) inline Terms2 ChromaTerms16(__m256i cb, __m256i cr) {
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i u = _mm256_sub_epi16(cb, c128), v = _mm256_sub_epi16(cr, c128);
  const __m256i u7 = _mm256_slli_epi16(u, 7), v7 = _mm256_slli_epi16(v, 7);
  const __m256i k = _mm256_set1_epi16(kTermBias);
  Terms2 t;
  t.r = _mm256_add_epi16(_mm256_mulhi_epi16(v7, _mm256_set1_epi16(kCrToR)), k);
  t.g = _mm256_sub_epi16(k, _mm256_add_epi16(_mm256_mulhi_epi16(u7, _mm256_set1_epi16(kCbToG)),
                                             _mm256_mulhi_epi16(v7, _mm256_set1_epi16(kCrToG))));
  t.b = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(u, 6), _mm256_mulhi_epi16(u7, _mm256_set1_epi16(kCbToB))),
                         k);
  return t;
}

// Spread of ColourVectors.h in each lane: out[i] holds the terms of pixels
// 8 i .. 8 i + 7 of the lane's row.
template <uint32_t SX>
__attribute__((target("avx2"))) inline void SpreadLanes(__m256i t, __m256i out[SX]) {
  const __m256i lo = _mm256_unpacklo_epi16(t, t), hi = _mm256_unpackhi_epi16(t, t);
  if constexpr (SX == 2) {
    out[0] = lo;
    out[1] = hi;
  } else {
    out[0] = _mm256_unpacklo_epi32(lo, lo);
    out[1] = _mm256_unpackhi_epi32(lo, lo);
    out[2] = _mm256_unpacklo_epi32(hi, hi);
    out[3] = _mm256_unpackhi_epi32(hi, hi);
  }
}

__attribute__((target("avx2"))) inline __m256i PackLanes(__m256i l0, __m256i l1, __m256i t0, __m256i t1) {
  return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(l0, t0), 5),
                             _mm256_srai_epi16(_mm256_add_epi16(l1, t1), 5));
}

// 16 pixels of each lane, luma y (bytes) with the terms of its pixels 0-7
// and 8-15, stored at rowA (lane 0) and rowB (lane 1).
template <uint32_t F>
__attribute__((target("avx2"))) inline void Rgb16Lanes(__m256i y, const __m256i* rt, const __m256i* gt,
                                                       const __m256i* bt, uint8_t* rowA, uint8_t* rowB) {
  const __m256i zero = _mm256_setzero_si256(), ky = _mm256_set1_epi16(kLumaGain);
  const __m256i l0 = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(y, zero), 7), ky);
  const __m256i l1 = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(y, zero), 7), ky);
  const __m256i R = PackLanes(l0, l1, rt[0], rt[1]);
  const __m256i G = PackLanes(l0, l1, gt[0], gt[1]);
  const __m256i B = PackLanes(l0, l1, bt[0], bt[1]);
  const __m256i first = F == DVVIDEO_FORMAT_RGB24 ? R : B, third = F == DVVIDEO_FORMAT_RGB24 ? B : R;
  __m256i o[4];
  uint32_t n;
  if constexpr (F == DVVIDEO_FORMAT_BGRA32) {
    const __m256i alpha = _mm256_set1_epi8(-1);
    const __m256i fg0 = _mm256_unpacklo_epi8(first, G), fg1 = _mm256_unpackhi_epi8(first, G);
    const __m256i ta0 = _mm256_unpacklo_epi8(third, alpha), ta1 = _mm256_unpackhi_epi8(third, alpha);
    o[0] = _mm256_unpacklo_epi16(fg0, ta0);
    o[1] = _mm256_unpackhi_epi16(fg0, ta0);
    o[2] = _mm256_unpacklo_epi16(fg1, ta1);
    o[3] = _mm256_unpackhi_epi16(fg1, ta1);
    n = 4;
  } else {
    for (int t = 0; t < 3; ++t) {
      const __m256i* m = reinterpret_cast<const __m256i*>(kPack3.mask[t]);
      o[t] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(first, _mm256_load_si256(m)),
                                             _mm256_shuffle_epi8(G, _mm256_load_si256(m + 1))),
                             _mm256_shuffle_epi8(third, _mm256_load_si256(m + 2)));
    }
    n = 3;
  }
  for (uint32_t i = 0; i < n; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowA + 16 * i), _mm256_castsi256_si128(o[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowB + 16 * i), _mm256_extracti128_si256(o[i], 1));
  }
}

template <uint32_t F, uint32_t SX>
__attribute__((target("avx2"))) void ConvertRgbAvx2(const SampleRegion& s, uint8_t* dst, ptrdiff_t rowStep) {
  constexpr uint32_t SY = SX == 2 ? 2 : 1;
  constexpr uint32_t kGroup = 8 * SX;  // pixels of 8 chroma samples
  if (s.width % kGroup != 0) return ConvertVector<F, SX, SY, Store3Ssse3>(s, dst, rowStep);
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  const uint32_t chromaRows = s.height / SY;
  const ptrdiff_t laneRows = SY * rowStep;  // from lane 0's row to lane 1's
  for (uint32_t rc = 0; rc + 1 < chromaRows; rc += 2) {
    const uint8_t* cb = s.cb + rc * s.chromaStride;
    const uint8_t* cr = s.cr + rc * s.chromaStride;
    for (uint32_t x0 = 0; x0 < s.width; x0 += kGroup) {
      const Terms2 t = ChromaTerms16(LoadChromaPair(cb + x0 / SX, s.chromaStride),
                                     LoadChromaPair(cr + x0 / SX, s.chromaStride));
      __m256i rs[SX], gs[SX], bs[SX];
      SpreadLanes<SX>(t.r, rs);
      SpreadLanes<SX>(t.g, gs);
      SpreadLanes<SX>(t.b, bs);
      for (uint32_t j = 0; j < SY; ++j) {
        const uint32_t r = rc * SY + j;
        const uint8_t* ya = s.y + r * s.yStride + x0;
        uint8_t* da = dst + static_cast<ptrdiff_t>(r) * rowStep + x0 * bpp;
        for (uint32_t c = 0; c < SX / 2; ++c) {  // 16 pixels of each lane
          const uint8_t* yc = ya + 16 * c;
          const __m256i y = _mm256_inserti128_si256(
              _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yc))),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(yc + SY * s.yStride)), 1);
          uint8_t* dc = da + 16 * c * bpp;
          Rgb16Lanes<F>(y, rs + 2 * c, gs + 2 * c, bs + 2 * c, dc, dc + laneRows);
        }
      }
    }
  }
  if (chromaRows % 2 == 0) return;
  const uint32_t rc = chromaRows - 1;
  const SampleRegion last{s.y + rc * SY * s.yStride, s.yStride, s.cb + rc * s.chromaStride,
                          s.cr + rc * s.chromaStride, s.chromaStride, s.width, SY};
  ConvertVector<F, SX, SY, Store3Ssse3>(last, dst + static_cast<ptrdiff_t>(rc * SY) * rowStep, rowStep);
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
