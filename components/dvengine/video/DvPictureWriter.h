// DvPictureWriter.h - puts decoded samples into the caller's picture in one
// of the formats of QelDvEngine.h: plane copies, or colour conversion
// (ITU-R BT.601, studio range in, full range out for RGB and grey).
#ifndef QEL_DVENGINE_VIDEO_DV_PICTURE_WRITER_H
#define QEL_DVENGINE_VIDEO_DV_PICTURE_WRITER_H

#include <cstddef>
#include <cstdint>

#include "QelDvEngine.h"
#include "dsp/DvDsp.h"
#include "video/DvMacroblockPlacement.h"

namespace qel::dvengine::video {

// Where the picture goes. Built once per call by MakePictureTarget.
struct PictureTarget {
  const dsp::Kernels* kernels;  // the converters of the packed formats
  uint32_t format;
  uint32_t bytesPerPixel;  // packed formats
  uint32_t width;
  uint32_t height;
  uint8_t* top;        // first byte of the top picture row (planar: the Y plane)
  ptrdiff_t rowStep;   // bytes from a row to the one below it (negative: bottom-up)
  uint8_t* cb;         // planar only: the Cb and Cr planes
  uint8_t* cr;
  uint32_t chromaStride;  // planar only: bytes per chroma row
  uint32_t chromaDivX;    // planar only: luma columns per chroma column (1, 2 or 4)
  uint32_t chromaDivY;    // planar only: luma rows per chroma row (1 or 2)
};

// dst must hold DvVideoPictureSize(format, flags, is625_50) bytes; format and
// flags must be valid picture values (not the stored frame).
PictureTarget MakePictureTarget(uint8_t* dst, uint32_t format, uint32_t flags, bool is625_50, bool is420,
                                const dsp::Kernels& kernels);

// The samples of one decoded macroblock. Luma rows are 32 bytes for
// kShape411, 16 bytes for the 16 x 16 shapes; chroma blocks are 8 x 8 as the
// inverse DCT gave them (still folded for kShape411Edge).
struct MacroblockPixels {
  alignas(16) uint8_t y[256];
  alignas(16) uint8_t cr[64];
  alignas(16) uint8_t cb[64];
};

// Block b (0-3 Y0..Y3, 4 Cr, 5 Cb) of the sample buffer of a macroblock of
// this shape, and the bytes between its rows.
inline uint8_t* PixelBlock(MacroblockPixels& px, MacroblockShape shape, uint32_t b, ptrdiff_t* stride) {
  if (b == 4 || b == 5) {
    *stride = 8;
    return b == 4 ? px.cr : px.cb;
  }
  *stride = shape == kShape411 ? 32 : 16;
  return shape == kShape411 ? px.y + 8 * b : px.y + 8 * (b & 1) + 128 * (b >> 1);
}

// Where the six blocks of a macroblock go in a planar target (in both
// shapes Y1 lies 8 samples right of Y0, and Y3 of Y2). False for other
// formats and for the 4:1:1 right edge, whose chroma is unfolded on the way.
struct BlockPlaces {
  uint8_t* at[6];
  ptrdiff_t stride[6];
};
[[nodiscard]] inline bool PlanarBlockPlaces(const PictureTarget& t, const MacroblockPlace& pl, BlockPlaces* out) {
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

// Writes one full-size macroblock at its place.
void WriteMacroblock(const PictureTarget& target, const MacroblockPixels& px, const MacroblockPlace& place);

// A macroblock whose six blocks are flat (video/DvIdct.h FlatSample):
// luma[b] the sample of block Y0..Y3, cb and cr those of its chroma.
struct FlatMacroblock {
  MacroblockPlace place;
  uint8_t luma[4];
  uint8_t cb, cr;
};
constexpr uint32_t kMaxFlatMacroblocks = 5;  // a video segment's

// Writes up to kMaxFlatMacroblocks flat macroblocks: the same bytes as
// WriteMacroblock of their samples, for the packed formats only. Each
// block is one colour; the colours of all of them come from one converter
// call.
void WriteFlatMacroblocks(const PictureTarget& target, const FlatMacroblock* mbs, uint32_t count);

// Writes a whole 4:4:4 picture of target.width x target.height samples (the
// DC picture); planes with `stride` bytes per row.
void WritePicture444(const PictureTarget& target, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     uint32_t stride);

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_PICTURE_WRITER_H
