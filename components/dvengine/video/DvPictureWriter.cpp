// DvPictureWriter.cpp - plane copies and colour conversion by region.
//
// Every write is a rectangle of luma samples with its chroma at a fixed
// subsampling (SX luma columns and SY luma rows per chroma sample), so one
// templated converter serves macroblocks of every shape and the DC picture.
// The portable converter is the reference; where the compiler targets SSE2
// a vector form of it takes the macroblocks, with SSSE3 byte shuffles and,
// on x86-64, AVX2 where the processor has them (asked once per process).
#include "video/DvPictureWriter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include "QelDvEngine.h"

namespace qel::dvengine::video {
namespace {

// BT.601 studio range to full range, 16-bit fixed point.
constexpr int32_t kY = 76309;     // 255 / 219
constexpr int32_t kCrR = 104597;  // 1.596027
constexpr int32_t kCbG = 25675;   // 0.391762
constexpr int32_t kCrG = 53279;   // 0.812968
constexpr int32_t kCbB = 132201;  // 2.017232
constexpr int32_t kHalf = 1 << 15;

inline uint8_t Clip(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct ChromaTerms {
  int32_t r, g, b;
};

inline ChromaTerms Chroma(uint8_t cb, uint8_t cr) {
  const int32_t u = cb - 128, v = cr - 128;
  return {kCrR * v + kHalf, -kCbG * u - kCrG * v + kHalf, kCbB * u + kHalf};
}

template <uint32_t F>
inline void PutRgb(uint8_t* p, int32_t yv, const ChromaTerms& c) {
  const uint8_t r = Clip((yv + c.r) >> 16), g = Clip((yv + c.g) >> 16), b = Clip((yv + c.b) >> 16);
  if constexpr (F == DVVIDEO_FORMAT_RGB24) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  } else {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if constexpr (F == DVVIDEO_FORMAT_BGRA32) p[3] = 255;
  }
}

template <uint32_t F>
constexpr uint32_t kBytesPerPixel = F == DVVIDEO_FORMAT_BGRA32 ? 4 : F == DVVIDEO_FORMAT_GREY8 ? 1
                                    : (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY)   ? 2
                                                                                               : 3;

// Converts w x h luma samples (w a multiple of SX and of 2) with their chroma
// into the packed format F; dst points at the region's top-left pixel.
template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertRegion(const uint8_t* y, uint32_t ys, const uint8_t* cb, const uint8_t* cr, uint32_t cs, uint32_t w,
                   uint32_t h, uint8_t* dst, ptrdiff_t rowStep) {
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  for (uint32_t r = 0; r < h; ++r, dst += rowStep) {
    const uint8_t* yr = y + r * ys;
    const uint8_t* cbr = cb + (r / SY) * cs;
    const uint8_t* crr = cr + (r / SY) * cs;
    if constexpr (F == DVVIDEO_FORMAT_GREY8) {
      for (uint32_t x = 0; x < w; ++x) dst[x] = Clip(((yr[x] - 16) * kY + kHalf) >> 16);
    } else if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
      constexpr uint32_t yo = F == DVVIDEO_FORMAT_YUY2 ? 0 : 1, co = 1 - yo;
      for (uint32_t x = 0; x < w; x += 2) {
        uint8_t* p = dst + 2 * x;
        p[yo] = yr[x];
        p[co] = cbr[x / SX];
        p[yo + 2] = yr[x + 1];
        p[co + 2] = crr[x / SX];
      }
    } else {
      for (uint32_t cx = 0; cx < w / SX; ++cx) {
        const ChromaTerms c = Chroma(cbr[cx], crr[cx]);
        for (uint32_t i = 0; i < SX; ++i) {
          const uint32_t x = cx * SX + i;
          PutRgb<F>(dst + x * bpp, (yr[x] - 16) * kY, c);
        }
      }
    }
  }
}

#if defined(__SSE2__)
// SSE2 form of ConvertRegion for regions 16 samples wide or more (w a
// multiple of 16) and chroma subsampled 2 or 4 times across. The RGB
// arithmetic is 16-bit with 5 fractional bits: Y' = (Y - 16) x 255/219,
// R = Y' + 1.596 Cr', G = Y' - 0.392 Cb' - 0.813 Cr', B = Y' + 2.017 Cb'.
namespace simd {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

struct Terms {
  __m128i r, g, b;  // chroma parts of R, G and B, 8 chroma samples
};

// 16 x 255/219 in the 5-bit fixed point of Luma().
constexpr int16_t kLumaOffset = 596;

inline Terms ChromaTerms8(const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(cb), zero), c128);
  const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(cr), zero), c128);
  const __m128i u7 = _mm_slli_epi16(u, 7), v7 = _mm_slli_epi16(v, 7);
  // Each term also carries Y' = Y x 255/219 - kLumaOffset and the rounding
  // half, so that a sample is (Luma(Y) + term) >> 5.
  const __m128i k = _mm_set1_epi16(16 - kLumaOffset);
  Terms t;
  t.r = _mm_add_epi16(_mm_mulhi_epi16(v7, _mm_set1_epi16(26149)), k);  // 1.596027 x 2^14
  t.g = _mm_sub_epi16(k, _mm_add_epi16(_mm_mulhi_epi16(u7, _mm_set1_epi16(6419)),     // 0.391762
                                       _mm_mulhi_epi16(v7, _mm_set1_epi16(13320))));  // 0.812968
  t.b = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(u, 6), _mm_mulhi_epi16(u7, _mm_set1_epi16(282))), k);  // 2 + 0.017232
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

// Y x 255/219 of 8 luma samples (16-bit lanes), 5 fractional bits.
inline __m128i Luma(__m128i y16) { return _mm_mulhi_epi16(_mm_slli_epi16(y16, 7), _mm_set1_epi16(19077)); }

// (a + term) >> 5 and (b + term) >> 5 of 16 samples, saturated to bytes.
inline __m128i Pack(__m128i a, __m128i b, __m128i ta, __m128i tb) {
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(a, ta), 5), _mm_srai_epi16(_mm_add_epi16(b, tb), 5));
}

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

// Stores n x 16 pixels of 4 bytes (q[4 n]) as 48 n bytes of 3-byte pixels.
void Store3Sse2(uint8_t* dst, const __m128i* q, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, q += 4, dst += 48) {
    const __m128i c0 = Pack12(q[0]), c1 = Pack12(q[1]), c2 = Pack12(q[2]), c3 = Pack12(q[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
  }
}

#if defined(__GNUC__) && !defined(__SSSE3__)
#define QEL_TARGET_SSSE3 __attribute__((target("ssse3")))
#else
#define QEL_TARGET_SSSE3
#endif

// The same with SSSE3's byte shuffle, on processors that have it.
QEL_TARGET_SSSE3 void Store3Ssse3(uint8_t* dst, const __m128i* q, uint32_t n) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (uint32_t i = 0; i < n; ++i, q += 4, dst += 48) {
    const __m128i c0 = _mm_shuffle_epi8(q[0], drop), c1 = _mm_shuffle_epi8(q[1], drop);
    const __m128i c2 = _mm_shuffle_epi8(q[2], drop), c3 = _mm_shuffle_epi8(q[3], drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
  }
}

using Store3Fn = void (*)(uint8_t*, const __m128i*, uint32_t);

// Chosen once per process (the processor does not change); immutable after.
Store3Fn PickStore3() {
#if defined(__GNUC__)
  return __builtin_cpu_supports("ssse3") ? Store3Ssse3 : Store3Sse2;
#else
  return Store3Sse2;
#endif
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

template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertRegion(const uint8_t* y, uint32_t ys, const uint8_t* cb, const uint8_t* cr, uint32_t cs, uint32_t w,
                   uint32_t h, uint8_t* dst, ptrdiff_t rowStep) {
  const __m128i zero = _mm_setzero_si128();
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  static const Store3Fn store3 = PickStore3();
  for (uint32_t rc = 0; rc < h / SY; ++rc) {
    const uint8_t* cbr = cb + rc * cs;
    const uint8_t* crr = cr + rc * cs;
    // Groups of 8 chroma samples, 8 x SX pixels (the region may end half way).
    for (uint32_t x0 = 0; x0 < w; x0 += 8 * SX) {
      const uint32_t chunks = (w - x0 < 8 * SX ? w - x0 : 8 * SX) / 16;
      __m128i rt[SX], gt[SX], bt[SX];
      __m128i uv[SX / 2];
      if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
        // Cb Cr of each pixel pair: 8 pairs per 16 pixels.
        const __m128i pairs = _mm_unpacklo_epi8(Load8(cbr + x0 / SX), Load8(crr + x0 / SX));
        if constexpr (SX == 4) {
          uv[0] = _mm_unpacklo_epi16(pairs, pairs);
          uv[1] = _mm_unpackhi_epi16(pairs, pairs);
        } else {
          uv[0] = pairs;
        }
      } else if constexpr (F != DVVIDEO_FORMAT_GREY8) {
        const Terms t = ChromaTerms8(cbr + x0 / SX, crr + x0 / SX);
        Spread<SX>(t.r, rt);
        Spread<SX>(t.g, gt);
        Spread<SX>(t.b, bt);
      }
      for (uint32_t j = 0; j < SY; ++j) {
        const uint32_t r = rc * SY + j;
        const uint8_t* yr = y + r * ys + x0;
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
              const __m128i k = _mm_set1_epi16(16 - kLumaOffset);
              _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), Pack(l0, l1, k, k));
            } else {
              Rgb16<F>(l0, l1, rt + 2 * c, gt + 2 * c, bt + 2 * c, q + 4 * c);
              if constexpr (F == DVVIDEO_FORMAT_BGRA32) {
                for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 16 * i), q[4 * c + i]);
              }
            }
          }
        }
        if constexpr (F == DVVIDEO_FORMAT_BGR24 || F == DVVIDEO_FORMAT_RGB24) store3(d, q, chunks);
      }
    }
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define QEL_HAVE_AVX2_PATH 1
// AVX2 form of the RGB conversion of one whole macroblock: two rows of 16
// pixels at once, one per 128-bit lane, with the same arithmetic as the
// SSE2 form: the two luma rows of a 4:2:0 macroblock over one chroma row
// (SX 2), or the two halves of a 32-pixel 4:1:1 row (SX 4). F: BGR24, RGB24
// or BGRA32. Only for x86-64, whose stack alignment such code relies on.
template <uint32_t F, uint32_t SX>
__attribute__((target("avx2"))) void ConvertRgbMacroblockAvx2(const uint8_t* y, uint32_t ys, const uint8_t* cb,
                                                               const uint8_t* cr, uint32_t cs, uint32_t h,
                                                               uint8_t* dst, ptrdiff_t rowStep) {
  constexpr uint32_t bpp = kBytesPerPixel<F>;
  constexpr uint32_t SY = SX == 2 ? 2 : 1;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ky = _mm256_set1_epi16(19077);
  const __m256i alpha = _mm256_set1_epi8(-1);
  const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                        8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (uint32_t rc = 0; rc < h / SY; ++rc) {
    const Terms t = ChromaTerms8(cb + rc * cs, cr + rc * cs);
    __m128i rs[SX], gs[SX], bs[SX];
    Spread<SX>(t.r, rs);
    Spread<SX>(t.g, gs);
    Spread<SX>(t.b, bs);
    const uint8_t* ya = y + rc * SY * ys;
    uint8_t* da = dst + static_cast<ptrdiff_t>(rc * SY) * rowStep;
    const uint8_t* yb;
    uint8_t* db;
    __m256i tr0, tr1, tg0, tg1, tb0, tb1;
    if constexpr (SX == 2) {  // lane 1: the next row, same chroma
      yb = ya + ys;
      db = da + rowStep;
      tr0 = _mm256_broadcastsi128_si256(rs[0]);
      tr1 = _mm256_broadcastsi128_si256(rs[1]);
      tg0 = _mm256_broadcastsi128_si256(gs[0]);
      tg1 = _mm256_broadcastsi128_si256(gs[1]);
      tb0 = _mm256_broadcastsi128_si256(bs[0]);
      tb1 = _mm256_broadcastsi128_si256(bs[1]);
    } else {  // lane 1: pixels 16-31 of the row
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
    __m256i q[4] = {_mm256_unpacklo_epi16(fg0, ta0), _mm256_unpackhi_epi16(fg0, ta0), _mm256_unpacklo_epi16(fg1, ta1),
                    _mm256_unpackhi_epi16(fg1, ta1)};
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

inline bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");  // set once; the processor does not change
  return have;
}
#endif

}  // namespace simd
#endif

// Regions 16 or more wide with subsampled chroma take the SSE2 form where
// it is compiled in.
template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertMacroblockRegion(const uint8_t* y, uint32_t ys, const uint8_t* cb, const uint8_t* cr, uint32_t cs,
                             uint32_t w, uint32_t h, uint8_t* dst, ptrdiff_t rowStep) {
#if defined(__SSE2__)
#if defined(QEL_HAVE_AVX2_PATH)
  constexpr bool rgb = F == DVVIDEO_FORMAT_BGR24 || F == DVVIDEO_FORMAT_RGB24 || F == DVVIDEO_FORMAT_BGRA32;
  if (rgb && w == (SX == 2 ? 16u : 32u) && simd::HaveAvx2()) {
    return simd::ConvertRgbMacroblockAvx2<F, SX>(y, ys, cb, cr, cs, h, dst, rowStep);
  }
#endif
  simd::ConvertRegion<F, SX, SY>(y, ys, cb, cr, cs, w, h, dst, rowStep);
#else
  ConvertRegion<F, SX, SY>(y, ys, cb, cr, cs, w, h, dst, rowStep);
#endif
}

void CopyRows(const uint8_t* src, uint32_t srcStride, uint32_t w, uint32_t h, uint8_t* dst, uint32_t dstStride) {
  for (uint32_t r = 0; r < h; ++r) std::memcpy(dst + r * dstStride, src + r * srcStride, w);
}

// The 4 x 16 chroma of a right-edge 4:1:1 macroblock out of its folded block
// (into 64 bytes at out).
void Unfold(const uint8_t* folded, uint8_t* out) {
  for (uint32_t r = 0; r < 8; ++r) {
    std::memcpy(out + 4 * r, folded + 8 * r, 4);
    std::memcpy(out + 4 * (r + 8), folded + 8 * r + 4, 4);
  }
}

template <uint32_t F>
void WritePacked(const PictureTarget& t, const MacroblockPixels& px, const MacroblockPlace& pl) {
  uint8_t* dst = t.top + static_cast<ptrdiff_t>(pl.y) * t.rowStep + pl.x * kBytesPerPixel<F>;
  switch (pl.shape) {
    case kShape411:
      ConvertMacroblockRegion<F, 4, 1>(px.y, 32, px.cb, px.cr, 8, 32, 8, dst, t.rowStep);
      break;
    case kShape420:
      ConvertMacroblockRegion<F, 2, 2>(px.y, 16, px.cb, px.cr, 8, 16, 16, dst, t.rowStep);
      break;
    case kShape411Edge: {
      // 8 bytes of room past the last chroma row: the SSE2 form reads 8
      // samples where a row of this shape has 4.
      uint8_t cb[64 + 8] = {}, cr[64 + 8] = {};
      Unfold(px.cb, cb);
      Unfold(px.cr, cr);
      ConvertMacroblockRegion<F, 4, 1>(px.y, 16, cb, cr, 4, 16, 16, dst, t.rowStep);
      break;
    }
  }
}

void WritePlanar(const PictureTarget& t, const MacroblockPixels& px, const MacroblockPlace& pl) {
  BlockPlaces places;
  if (PlanarBlockPlaces(t, pl, &places)) {
    MacroblockPixels& src = const_cast<MacroblockPixels&>(px);
    for (uint32_t b = 0; b < 6; ++b) {
      ptrdiff_t stride;
      const uint8_t* block = PixelBlock(src, pl.shape, b, &stride);
      CopyRows(block, static_cast<uint32_t>(stride), 8, 8, places.at[b], static_cast<uint32_t>(places.stride[b]));
    }
    return;
  }
  // The right edge of 4:1:1: 16 x 16 luma, chroma unfolded to 4 x 16.
  const uint32_t ys = static_cast<uint32_t>(t.rowStep), cs = t.chromaStride;
  CopyRows(px.y, 16, 16, 16, t.top + pl.y * ys + pl.x, ys);
  uint8_t cb[64], cr[64];
  Unfold(px.cb, cb);
  Unfold(px.cr, cr);
  const uint32_t off = pl.y * cs + pl.x / 4;
  CopyRows(cb, 4, 4, 16, t.cb + off, cs);
  CopyRows(cr, 4, 4, 16, t.cr + off, cs);
}

template <uint32_t F>
void WritePacked444(const PictureTarget& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t s) {
  ConvertRegion<F, 1, 1>(y, s, cb, cr, s, t.width, t.height, t.top, t.rowStep);
}

}  // namespace

bool PlanarBlockPlaces(const PictureTarget& t, const MacroblockPlace& pl, BlockPlaces* out) {
  if (t.format != DVVIDEO_FORMAT_PLANAR || pl.shape == kShape411Edge || t.chromaDivX == 1) return false;
  const ptrdiff_t ys = t.rowStep, cs = t.chromaStride;
  uint8_t* y = t.top + pl.y * ys + pl.x;
  const bool row = pl.shape == kShape411;  // Y0..Y3 side by side, else two over two
  for (uint32_t b = 0; b < 4; ++b) {
    out->at[b] = row ? y + 8 * b : y + 8 * (b & 1) + 8 * ys * (b >> 1);
    out->stride[b] = ys;
  }
  const ptrdiff_t c = row ? pl.y * cs + pl.x / 4 : (pl.y / 2) * cs + pl.x / 2;
  out->at[4] = t.cr + c;
  out->at[5] = t.cb + c;
  out->stride[4] = out->stride[5] = cs;
  return true;
}

PictureTarget MakePictureTarget(uint8_t* dst, uint32_t format, uint32_t flags, bool is625_50, bool is420) {
  PictureTarget t{};
  t.format = format;
  t.width = DvVideoPictureWidth(flags);
  t.height = DvVideoPictureHeight(is625_50, flags);
  const uint32_t rowBytes = DvVideoRowBytes(format, flags);
  if (format == DVVIDEO_FORMAT_PLANAR) {
    const bool dc = (flags & DVVIDEO_FLAG_DC_PICTURE) != 0;
    t.chromaDivX = dc ? 1 : is420 ? 2 : 4;
    t.chromaDivY = dc ? 1 : is420 ? 2 : 1;
    t.chromaStride = t.width / t.chromaDivX;
    const uint32_t chromaPlane = t.chromaStride * (t.height / t.chromaDivY);
    t.top = dst;
    t.rowStep = rowBytes;
    t.cb = dst + rowBytes * t.height;
    t.cr = t.cb + chromaPlane;
    return t;
  }
  bool bottomUp = format == DVVIDEO_FORMAT_BGR24 || format == DVVIDEO_FORMAT_BGRA32;
  if (flags & DVVIDEO_FLAG_FLIP) bottomUp = !bottomUp;
  t.top = bottomUp ? dst + static_cast<size_t>(rowBytes) * (t.height - 1) : dst;
  t.rowStep = bottomUp ? -static_cast<ptrdiff_t>(rowBytes) : static_cast<ptrdiff_t>(rowBytes);
  // DIB row padding: the bytes past the last pixel of each BGR24 row.
  const uint32_t used = t.width * 3;
  if (format == DVVIDEO_FORMAT_BGR24 && rowBytes > used) {
    for (uint32_t r = 0; r < t.height; ++r) std::memset(dst + r * rowBytes + used, 0, rowBytes - used);
  }
  return t;
}

void WriteMacroblock(const PictureTarget& t, const MacroblockPixels& px, const MacroblockPlace& pl) {
  switch (t.format) {
    case DVVIDEO_FORMAT_BGR24: WritePacked<DVVIDEO_FORMAT_BGR24>(t, px, pl); break;
    case DVVIDEO_FORMAT_BGRA32: WritePacked<DVVIDEO_FORMAT_BGRA32>(t, px, pl); break;
    case DVVIDEO_FORMAT_RGB24: WritePacked<DVVIDEO_FORMAT_RGB24>(t, px, pl); break;
    case DVVIDEO_FORMAT_YUY2: WritePacked<DVVIDEO_FORMAT_YUY2>(t, px, pl); break;
    case DVVIDEO_FORMAT_UYVY: WritePacked<DVVIDEO_FORMAT_UYVY>(t, px, pl); break;
    case DVVIDEO_FORMAT_GREY8: WritePacked<DVVIDEO_FORMAT_GREY8>(t, px, pl); break;
    case DVVIDEO_FORMAT_PLANAR: WritePlanar(t, px, pl); break;
    default: break;
  }
}

void WritePicture444(const PictureTarget& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     uint32_t stride) {
  switch (t.format) {
    case DVVIDEO_FORMAT_BGR24: WritePacked444<DVVIDEO_FORMAT_BGR24>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_BGRA32: WritePacked444<DVVIDEO_FORMAT_BGRA32>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_RGB24: WritePacked444<DVVIDEO_FORMAT_RGB24>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_YUY2: WritePacked444<DVVIDEO_FORMAT_YUY2>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_UYVY: WritePacked444<DVVIDEO_FORMAT_UYVY>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_GREY8: WritePacked444<DVVIDEO_FORMAT_GREY8>(t, y, cb, cr, stride); break;
    case DVVIDEO_FORMAT_PLANAR: {
      const uint32_t rs = static_cast<uint32_t>(t.rowStep);
      CopyRows(y, stride, t.width, t.height, t.top, rs);
      CopyRows(cb, stride, t.width, t.height, t.cb, t.chromaStride);
      CopyRows(cr, stride, t.width, t.height, t.cr, t.chromaStride);
      break;
    }
    default: break;
  }
}

bool PackPixels3ForTest(const uint8_t in[64], uint8_t sse2[48], uint8_t ssse3[48], bool* haveSsse3) {
  *haveSsse3 = false;
#if defined(__SSE2__)
  __m128i q[4];
  for (int i = 0; i < 4; ++i) q[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
  simd::Store3Sse2(sse2, q, 1);
  if (simd::PickStore3() == simd::Store3Ssse3) {
    simd::Store3Ssse3(ssse3, q, 1);
    *haveSsse3 = true;
  }
  return true;
#else
  (void)in;
  (void)sse2;
  (void)ssse3;
  return false;
#endif
}

}  // namespace qel::dvengine::video
