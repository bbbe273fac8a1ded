// ColourVectors.h - SSE2 pieces of the vector converters, lane for lane the
// arithmetic of ColourFixedPoint.h (inside the dsp folder, x86 only).
#ifndef QEL_DVENGINE_DSP_COLOUR_VECTORS_H
#define QEL_DVENGINE_DSP_COLOUR_VECTORS_H

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstring>

#include "dsp/ColourFixedPoint.h"

namespace qel::dvengine::dsp {
namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

struct Terms {
  __m128i r, g, b;  // chroma parts of R, G and B, 8 chroma samples
};

inline Terms ChromaTerms8(__m128i cb8, __m128i cr8) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), c128);
  const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), c128);
  const __m128i u7 = _mm_slli_epi16(u, 7), v7 = _mm_slli_epi16(v, 7);
  const __m128i k = _mm_set1_epi16(kTermBias);
  Terms t;
  t.r = _mm_add_epi16(_mm_mulhi_epi16(v7, _mm_set1_epi16(kCrToR)), k);
  t.g = _mm_sub_epi16(k, _mm_add_epi16(_mm_mulhi_epi16(u7, _mm_set1_epi16(kCbToG)),
                                       _mm_mulhi_epi16(v7, _mm_set1_epi16(kCrToG))));
  t.b = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(u, 6), _mm_mulhi_epi16(u7, _mm_set1_epi16(kCbToB))), k);
  return t;
}

// A term of 8 chroma samples spread over the 8 x SX pixels they cover,
// 8 pixels per vector: out[0..SX-1].
template <uint32_t SX>
inline void Spread(__m128i t, __m128i out[SX]) {
  const __m128i lo = _mm_unpacklo_epi16(t, t), hi = _mm_unpackhi_epi16(t, t);
  if constexpr (SX == 2) {
    out[0] = lo;
    out[1] = hi;
  } else {
    out[0] = _mm_unpacklo_epi32(lo, lo);
    out[1] = _mm_unpackhi_epi32(lo, lo);
    out[2] = _mm_unpacklo_epi32(hi, hi);
    out[3] = _mm_unpackhi_epi32(hi, hi);
  }
}

// LumaTerm of 8 luma samples (16-bit lanes).
inline __m128i Luma(__m128i y16) { return _mm_mulhi_epi16(_mm_slli_epi16(y16, 7), _mm_set1_epi16(kLumaGain)); }

// SampleOf 16 samples: (a + ta) >> 5 and (b + tb) >> 5, saturated to bytes.
inline __m128i Pack(__m128i a, __m128i b, __m128i ta, __m128i tb) {
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(a, ta), 5), _mm_srai_epi16(_mm_add_epi16(b, tb), 5));
}

// 16 pixels of RGB as 4 vectors of 4-byte pixels (the 4th byte 255): luma
// l0/l1 (pixels 0-7, 8-15) with their chroma terms.
template <uint32_t F>
inline void Rgb16(__m128i l0, __m128i l1, const __m128i* rt, const __m128i* gt, const __m128i* bt, __m128i q[4]) {
  const __m128i R = Pack(l0, l1, rt[0], rt[1]);
  const __m128i G = Pack(l0, l1, gt[0], gt[1]);
  const __m128i B = Pack(l0, l1, bt[0], bt[1]);
  const __m128i first = F == DVVIDEO_FORMAT_RGB24 ? R : B, third = F == DVVIDEO_FORMAT_RGB24 ? B : R;
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i fg0 = _mm_unpacklo_epi8(first, G), fg1 = _mm_unpackhi_epi8(first, G);
  const __m128i ta0 = _mm_unpacklo_epi8(third, alpha), ta1 = _mm_unpackhi_epi8(third, alpha);
  q[0] = _mm_unpacklo_epi16(fg0, ta0);
  q[1] = _mm_unpackhi_epi16(fg0, ta0);
  q[2] = _mm_unpacklo_epi16(fg1, ta1);
  q[3] = _mm_unpackhi_epi16(fg1, ta1);
}

// Stores n x 16 pixels of 4 bytes (q[4 n]) as 48 n bytes of 3-byte pixels.
using Store3Fn = void (*)(uint8_t* dst, const __m128i* q, uint32_t n);

// 4 pixels of 4 bytes to 4 of 3 bytes (the 4th byte of each dropped), in
// bytes 0..11.
inline __m128i Pack12(__m128i q) {
  const __m128i even = _mm_set_epi32(0, -1, 0, -1);
  const __m128i m = _mm_and_si128(q, _mm_set1_epi32(0x00FFFFFF));
  // Each 64-bit half: pixel 0 in bytes 0-2, pixel 1 moved to bytes 3-5.
  const __m128i v = _mm_or_si128(_mm_and_si128(m, even), _mm_srli_epi64(_mm_andnot_si128(even, m), 8));
  const __m128i low = _mm_set_epi32(0, 0, -1, -1);
  return _mm_or_si128(_mm_and_si128(v, low), _mm_srli_si128(_mm_andnot_si128(low, v), 2));
}

inline void Store48(uint8_t* dst, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

inline void Store3Sse2(uint8_t* dst, const __m128i* q, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, q += 4, dst += 48) Store48(dst, Pack12(q[0]), Pack12(q[1]), Pack12(q[2]), Pack12(q[3]));
}

__attribute__((target("ssse3"))) inline void Store3Ssse3(uint8_t* dst, const __m128i* q, uint32_t n) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (uint32_t i = 0; i < n; ++i, q += 4, dst += 48) {
    Store48(dst, _mm_shuffle_epi8(q[0], drop), _mm_shuffle_epi8(q[1], drop), _mm_shuffle_epi8(q[2], drop),
            _mm_shuffle_epi8(q[3], drop));
  }
}

// The region in vector steps of 16 pixels, the pixels past the last 16 one
// at a time. Store3 packs the 3-byte formats.
template <uint32_t F, uint32_t SX, uint32_t SY, Store3Fn Store3>
void ConvertVector(const SampleRegion& s, uint8_t* dst, ptrdiff_t rowStep) {
  const __m128i zero = _mm_setzero_si128();
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  const uint32_t w16 = s.width & ~15u;
  for (uint32_t rc = 0; rc < s.height / SY; ++rc) {
    const uint8_t* cbr = s.cb + rc * s.chromaStride;
    const uint8_t* crr = s.cr + rc * s.chromaStride;
    // Groups of 8 chroma samples, 8 x SX pixels; a 4:1:1 region may end half
    // way through one (4 chroma samples).
    for (uint32_t x0 = 0; x0 < w16; x0 += 8 * SX) {
      const bool whole = w16 - x0 >= 8 * SX;
      const uint32_t chunks = whole ? SX / 2 : 1;
      const __m128i cb8 = whole ? Load8(cbr + x0 / SX) : Load4(cbr + x0 / SX);
      const __m128i cr8 = whole ? Load8(crr + x0 / SX) : Load4(crr + x0 / SX);
      __m128i rt[SX], gt[SX], bt[SX];
      __m128i uv[SX / 2];
      if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
        // Cb Cr of each pixel pair: 8 pairs per 16 pixels.
        const __m128i pairs = _mm_unpacklo_epi8(cb8, cr8);
        if constexpr (SX == 4) {
          uv[0] = _mm_unpacklo_epi16(pairs, pairs);
          uv[1] = _mm_unpackhi_epi16(pairs, pairs);
        } else {
          uv[0] = pairs;
        }
      } else if constexpr (F != DVVIDEO_FORMAT_GREY8) {
        const Terms t = ChromaTerms8(cb8, cr8);
        Spread<SX>(t.r, rt);
        Spread<SX>(t.g, gt);
        Spread<SX>(t.b, bt);
      }
      for (uint32_t j = 0; j < SY; ++j) {
        const uint32_t r = rc * SY + j;
        const uint8_t* yr = s.y + r * s.yStride + x0;
        uint8_t* d = dst + static_cast<ptrdiff_t>(r) * rowStep + x0 * bpp;
        __m128i q[SX * 2];  // the group's pixels, 4 to a vector
        for (uint32_t c = 0; c < chunks; ++c) {
          const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + 16 * c));
          uint8_t* dc = d + 16 * c * bpp;
          if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
            const __m128i lo = F == DVVIDEO_FORMAT_YUY2 ? _mm_unpacklo_epi8(yv, uv[c]) : _mm_unpacklo_epi8(uv[c], yv);
            const __m128i hi = F == DVVIDEO_FORMAT_YUY2 ? _mm_unpackhi_epi8(yv, uv[c]) : _mm_unpackhi_epi8(uv[c], yv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 16), hi);
          } else {
            const __m128i l0 = Luma(_mm_unpacklo_epi8(yv, zero)), l1 = Luma(_mm_unpackhi_epi8(yv, zero));
            if constexpr (F == DVVIDEO_FORMAT_GREY8) {
              const __m128i k = _mm_set1_epi16(kTermBias);
              _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), Pack(l0, l1, k, k));
            } else {
              Rgb16<F>(l0, l1, rt + 2 * c, gt + 2 * c, bt + 2 * c, q + 4 * c);
              if constexpr (F == DVVIDEO_FORMAT_BGRA32) {
                for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 16 * i), q[4 * c + i]);
              }
            }
          }
        }
        if constexpr (F == DVVIDEO_FORMAT_BGR24 || F == DVVIDEO_FORMAT_RGB24) Store3(d, q, chunks);
      }
    }
  }
  if (w16 == s.width) return;
  for (uint32_t r = 0; r < s.height; ++r) {
    ConvertRowPlain<F, SX, SY>(s, r, w16, dst + static_cast<ptrdiff_t>(r) * rowStep);
  }
}

}  // namespace
}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_COLOUR_VECTORS_H
