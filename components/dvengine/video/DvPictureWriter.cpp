// DvPictureWriter.cpp - plane copies and colour conversion by region.
//
// Every write is a rectangle of luma samples with its chroma at a fixed
// subsampling (SX luma columns and SY luma rows per chroma sample), so one
// templated converter serves macroblocks of every shape and the DC picture.
#include "video/DvPictureWriter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DvVideoFormats.h"

namespace dvengine::video {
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
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

struct Terms {
  __m128i r, g, b;  // chroma parts of R, G and B, 8 chroma samples
};

inline Terms ChromaTerms8(const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(cb), zero), c128);
  const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(Load8(cr), zero), c128);
  const __m128i u7 = _mm_slli_epi16(u, 7), v7 = _mm_slli_epi16(v, 7);
  Terms t;
  t.r = _mm_mulhi_epi16(v7, _mm_set1_epi16(26149));  // 1.596027 x 2^14
  t.g = _mm_sub_epi16(zero, _mm_add_epi16(_mm_mulhi_epi16(u7, _mm_set1_epi16(6419)),     // 0.391762
                                          _mm_mulhi_epi16(v7, _mm_set1_epi16(13320))));  // 0.812968
  t.b = _mm_add_epi16(_mm_slli_epi16(u, 6), _mm_mulhi_epi16(u7, _mm_set1_epi16(282)));   // 2 + 0.017232
  return t;
}

// Chroma of 8 samples spread over 16 pixels: [0] pixels 0-7, [1] 8-15 of
// each 16-pixel chunk c (SX = 2: one chunk per 8 samples; SX = 4: two).
template <uint32_t SX>
inline void Spread(__m128i t, uint32_t chunk, __m128i out[2]) {
  if constexpr (SX == 2) {
    out[0] = _mm_unpacklo_epi16(t, t);
    out[1] = _mm_unpackhi_epi16(t, t);
  } else {
    const __m128i d = chunk == 0 ? _mm_unpacklo_epi16(t, t) : _mm_unpackhi_epi16(t, t);
    out[0] = _mm_unpacklo_epi32(d, d);
    out[1] = _mm_unpackhi_epi32(d, d);
  }
}

// Y' of 8 luma samples (16-bit lanes), 5 fractional bits.
inline __m128i Luma(__m128i y16) {
  return _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y16, _mm_set1_epi16(16)), 7), _mm_set1_epi16(19077));
}

inline __m128i Pack(__m128i a, __m128i b) {
  const __m128i half = _mm_set1_epi16(16);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(a, half), 5), _mm_srai_epi16(_mm_add_epi16(b, half), 5));
}

// Stores 16 pixels of 4 bytes as 3-byte pixels: each 4-byte store overlaps
// the next pixel's first byte, which its own store then writes; the region's
// last pixel is written as 3 bytes so that nothing past the region is touched.
inline void Store3(uint8_t* dst, const __m128i q[4], bool last) {
  alignas(16) uint8_t tmp[64];
  for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(tmp + 16 * i), q[i]);
  for (int i = 0; i < 15; ++i) std::memcpy(dst + 3 * i, tmp + 4 * i, 4);
  std::memcpy(dst + 45, tmp + 60, last ? 3 : 4);
}

template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertRegion(const uint8_t* y, uint32_t ys, const uint8_t* cb, const uint8_t* cr, uint32_t cs, uint32_t w,
                   uint32_t h, uint8_t* dst, ptrdiff_t rowStep) {
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t r = 0; r < h; ++r, dst += rowStep) {
    const uint8_t* yr = y + r * ys;
    const uint8_t* cbr = cb + (r / SY) * cs;
    const uint8_t* crr = cr + (r / SY) * cs;
    for (uint32_t x = 0; x < w; x += 16) {
      const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + x));
      if constexpr (F == DVVIDEO_FORMAT_GREY8) {
        const __m128i g = Pack(Luma(_mm_unpacklo_epi8(yv, zero)), Luma(_mm_unpackhi_epi8(yv, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), g);
      } else if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
        // Cb Cr of each pixel pair: 8 pairs per 16 pixels.
        const uint32_t c = x / SX;
        __m128i uv;
        if constexpr (SX == 4) {
          uv = _mm_unpacklo_epi8(Load4(cbr + c), Load4(crr + c));
          uv = _mm_unpacklo_epi16(uv, uv);
        } else {
          uv = _mm_unpacklo_epi8(Load8(cbr + c), Load8(crr + c));
        }
        const __m128i lo = F == DVVIDEO_FORMAT_YUY2 ? _mm_unpacklo_epi8(yv, uv) : _mm_unpacklo_epi8(uv, yv);
        const __m128i hi = F == DVVIDEO_FORMAT_YUY2 ? _mm_unpackhi_epi8(yv, uv) : _mm_unpackhi_epi8(uv, yv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), hi);
      } else {
        // 8 chroma samples cover 16 (SX = 2) or 32 (SX = 4) pixels.
        const uint32_t group = x / (8 * SX) * 8, chunk = (x / 16) % (SX / 2);
        const Terms t = ChromaTerms8(cbr + group, crr + group);
        __m128i rt[2], gt[2], bt[2];
        Spread<SX>(t.r, chunk, rt);
        Spread<SX>(t.g, chunk, gt);
        Spread<SX>(t.b, chunk, bt);
        const __m128i l0 = Luma(_mm_unpacklo_epi8(yv, zero)), l1 = Luma(_mm_unpackhi_epi8(yv, zero));
        const __m128i R = Pack(_mm_add_epi16(l0, rt[0]), _mm_add_epi16(l1, rt[1]));
        const __m128i G = Pack(_mm_add_epi16(l0, gt[0]), _mm_add_epi16(l1, gt[1]));
        const __m128i B = Pack(_mm_add_epi16(l0, bt[0]), _mm_add_epi16(l1, bt[1]));
        const __m128i first = F == DVVIDEO_FORMAT_RGB24 ? R : B, third = F == DVVIDEO_FORMAT_RGB24 ? B : R;
        const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
        const __m128i fg0 = _mm_unpacklo_epi8(first, G), fg1 = _mm_unpackhi_epi8(first, G);
        const __m128i ta0 = _mm_unpacklo_epi8(third, alpha), ta1 = _mm_unpackhi_epi8(third, alpha);
        const __m128i q[4] = {_mm_unpacklo_epi16(fg0, ta0), _mm_unpackhi_epi16(fg0, ta0),
                              _mm_unpacklo_epi16(fg1, ta1), _mm_unpackhi_epi16(fg1, ta1)};
        if constexpr (F == DVVIDEO_FORMAT_BGRA32) {
          for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 16 * i), q[i]);
        } else {
          Store3(dst + 3 * x, q, x + 16 == w);
        }
      }
    }
  }
}

}  // namespace simd
#endif

// Regions 16 or more wide with subsampled chroma take the SSE2 form where
// it is compiled in.
template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertMacroblockRegion(const uint8_t* y, uint32_t ys, const uint8_t* cb, const uint8_t* cr, uint32_t cs,
                             uint32_t w, uint32_t h, uint8_t* dst, ptrdiff_t rowStep) {
#if defined(__SSE2__)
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
  const uint32_t ys = static_cast<uint32_t>(t.rowStep);
  uint8_t* yDst = t.top + pl.y * ys + pl.x;
  const uint32_t cs = t.chromaStride;
  switch (pl.shape) {
    case kShape411: {
      CopyRows(px.y, 32, 32, 8, yDst, ys);
      const uint32_t off = pl.y * cs + pl.x / 4;
      CopyRows(px.cb, 8, 8, 8, t.cb + off, cs);
      CopyRows(px.cr, 8, 8, 8, t.cr + off, cs);
      break;
    }
    case kShape420: {
      CopyRows(px.y, 16, 16, 16, yDst, ys);
      const uint32_t off = (pl.y / 2) * cs + pl.x / 2;
      CopyRows(px.cb, 8, 8, 8, t.cb + off, cs);
      CopyRows(px.cr, 8, 8, 8, t.cr + off, cs);
      break;
    }
    case kShape411Edge: {
      CopyRows(px.y, 16, 16, 16, yDst, ys);
      uint8_t cb[64], cr[64];
      Unfold(px.cb, cb);
      Unfold(px.cr, cr);
      const uint32_t off = pl.y * cs + pl.x / 4;
      CopyRows(cb, 4, 4, 16, t.cb + off, cs);
      CopyRows(cr, 4, 4, 16, t.cr + off, cs);
      break;
    }
  }
}

template <uint32_t F>
void WritePacked444(const PictureTarget& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t s) {
  ConvertRegion<F, 1, 1>(y, s, cb, cr, s, t.width, t.height, t.top, t.rowStep);
}

}  // namespace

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

}  // namespace dvengine::video
