// DvPictureWriter.cpp - plane copies and colour conversion by region.
//
// Macroblocks are converted by the kernel table's converters (dsp/DvDsp.h);
// the DC picture, 4:4:4, by the converter here, in 16.16 fixed point.
#include "video/DvPictureWriter.h"

#include <cstring>

#include "QelDvEngine.h"
#include "dsp/DvDsp.h"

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

void WritePacked(const PictureTarget& t, const MacroblockPixels& px, const MacroblockPlace& pl) {
  uint8_t* dst = t.top + static_cast<ptrdiff_t>(pl.y) * t.rowStep + pl.x * t.bytesPerPixel;
  switch (pl.shape) {
    case kShape411:
      t.kernels->Converter(t.format, dsp::kLayout411)({px.y, 32, px.cb, px.cr, 8, 32, 8}, dst, t.rowStep);
      break;
    case kShape420:
      t.kernels->Converter(t.format, dsp::kLayout420)({px.y, 16, px.cb, px.cr, 8, 16, 16}, dst, t.rowStep);
      break;
    case kShape411Edge: {
      uint8_t cb[64], cr[64];
      Unfold(px.cb, cb);
      Unfold(px.cr, cr);
      t.kernels->Converter(t.format, dsp::kLayout411)({px.y, 16, cb, cr, 4, 16, 16}, dst, t.rowStep);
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

// The four luma blocks of a flat macroblock, each a run of 8 pixels of
// `rows` repeated on its 8 lines.
template <uint32_t kBpp>
void FillFlatBlocks(const PictureTarget& t, const MacroblockPlace& pl, const uint8_t* rows) {
  const bool side = pl.shape == kShape411;  // Y0..Y3 side by side, else two over two
  const ptrdiff_t step = t.rowStep;
  for (uint32_t b = 0; b < 4; ++b) {
    uint8_t row[8 * kBpp];  // held in registers while the lines are written
    std::memcpy(row, rows + 8 * kBpp * b, sizeof row);
    const uint32_t bx = pl.x + (side ? 8 * b : 8 * (b & 1)), by = pl.y + (side ? 0 : 8 * (b >> 1));
    uint8_t* dst = t.top + static_cast<ptrdiff_t>(by) * step + bx * kBpp;
    for (uint32_t line = 0; line < 8; ++line, dst += step) std::memcpy(dst, row, sizeof row);
  }
}

template <uint32_t F>
void WritePacked444(const PictureTarget& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t s) {
  ConvertRegion<F, 1, 1>(y, s, cb, cr, s, t.width, t.height, t.top, t.rowStep);
}

}  // namespace

PictureTarget MakePictureTarget(uint8_t* dst, uint32_t format, uint32_t flags, bool is625_50, bool is420,
                                const dsp::Kernels& kernels) {
  PictureTarget t{};
  t.kernels = &kernels;
  t.format = format;
  t.width = DvVideoPictureWidth(flags);
  t.height = DvVideoPictureHeight(is625_50, flags);
  const uint32_t rowBytes = DvVideoRowBytes(format, flags);
  t.bytesPerPixel = rowBytes / t.width;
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
  if (t.format == DVVIDEO_FORMAT_PLANAR) {
    WritePlanar(t, px, pl);
  } else {
    WritePacked(t, px, pl);
  }
}

void WriteFlatMacroblocks(const PictureTarget& t, const FlatMacroblock* mbs, uint32_t count) {
  // The block rows from the converter itself: a 4:1:1 region of 32 pixels
  // by one row per macroblock, pixels 8 b .. 8 b + 7 of its luma[b]. A pixel
  // depends on its own samples only (a pixel pair on its chroma, in the
  // 4:2:2 formats), so these are the rows of the blocks in either chroma
  // layout.
  constexpr uint32_t kRow = 32;  // pixels per macroblock
  uint8_t y[kRow * kMaxFlatMacroblocks], cb[kRow / 4 * kMaxFlatMacroblocks], cr[sizeof cb];
  for (uint32_t j = 0; j < count; ++j) {
    for (uint32_t b = 0; b < 4; ++b) std::memset(y + kRow * j + 8 * b, mbs[j].luma[b], 8);
    std::memset(cb + kRow / 4 * j, mbs[j].cb, kRow / 4);
    std::memset(cr + kRow / 4 * j, mbs[j].cr, kRow / 4);
  }
  const uint32_t bpp = t.bytesPerPixel;
  alignas(16) uint8_t rows[kRow * kMaxFlatMacroblocks * 4];
  t.kernels->Converter(t.format, dsp::kLayout411)({y, kRow, cb, cr, kRow / 4, kRow, count}, rows, kRow * bpp);
  for (uint32_t j = 0; j < count; ++j) {
    const uint8_t* own = rows + kRow * bpp * j;
    switch (bpp) {
      case 1: FillFlatBlocks<1>(t, mbs[j].place, own); break;
      case 2: FillFlatBlocks<2>(t, mbs[j].place, own); break;
      case 3: FillFlatBlocks<3>(t, mbs[j].place, own); break;
      default: FillFlatBlocks<4>(t, mbs[j].place, own); break;
    }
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

}  // namespace qel::dvengine::video
