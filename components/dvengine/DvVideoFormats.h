// DvVideoFormats.h - picture formats of QelDvEngine's DecodeVideo.
//
// A picture is 720 x 480 (525/60) or 720 x 576 (625/50) pixels, or, with
// DVVIDEO_FLAG_DC_PICTURE, 90 x 60 or 90 x 72: one pixel per 8 x 8 block,
// made from the DC coefficients alone (no variable-length decoding, no
// inverse DCT), well over ten times faster than the full decode.
//
// Colour: the stored samples are ITU-R BT.601 studio range (Y 16..235,
// Cb/Cr 16..240). YUY2, UYVY and the planar format deliver them as stored;
// the RGB formats convert with the BT.601 matrix from studio range to full
// range 0..255; grey is the luma stretched from 16..235 to 0..255. Chroma is
// repeated, not interpolated, where a format has more chroma samples than
// the stream (RGB from 4:1:1 and 4:2:0, YUY2/UYVY from 4:2:0).
//
// Row order: "bottom-up" is the Windows DIB order (the first row in memory is
// the bottom row of the picture). DVVIDEO_FLAG_FLIP reverses the row order of
// every format except the planar one.
//
// Sizes in bytes are what DvVideoPictureSize returns; the buffer given to
// DecodeVideo must hold at least that much (*dstSize on entry), else the call
// fails with DVENGINE_E_SPACE, writes nothing into the buffer and sets
// *dstSize to the size needed. On success *dstSize is the size written.
#ifndef QEL_DVENGINE_DV_VIDEO_FORMATS_H
#define QEL_DVENGINE_DV_VIDEO_FORMATS_H

#include <cstdint>

enum : uint32_t {
  // B, G, R bytes, bottom-up; each row padded with zeros to a multiple of
  // 4 bytes (2160 bytes full size, 272 for the DC picture).
  DVVIDEO_FORMAT_BGR24 = 1,
  // B, G, R, A bytes, A = 255; bottom-up; rows of width x 4 bytes.
  DVVIDEO_FORMAT_BGRA32 = 2,
  // R, G, B bytes, top-down; rows of width x 3 bytes, no padding.
  DVVIDEO_FORMAT_RGB24 = 3,
  // Packed 4:2:2 Y0 Cb Y1 Cr, top-down; rows of width x 2 bytes.
  DVVIDEO_FORMAT_YUY2 = 4,
  // Packed 4:2:2 Cb Y0 Cr Y1, top-down; rows of width x 2 bytes.
  DVVIDEO_FORMAT_UYVY = 5,
  // One byte of full-range luma per pixel, top-down.
  DVVIDEO_FORMAT_GREY8 = 6,
  // The stored DV frame itself (120000 or 144000 bytes); the decoder of the
  // DV-in-AVI library copies it. With a null destination and a null size the
  // codec only checks that the frame is decodable DV and answers 0.
  DVVIDEO_FORMAT_STORED = 7,
  // The decoded planes as stored, top-down, one after the other without gaps:
  // Y (width x height), then Cb, then Cr, each at the stream's own chroma
  // layout: 4:2:0 (360 x 288) for 625/50 IEC 61834 frames, 4:1:1 (180 x 480
  // or 180 x 576) for 525/60 and SMPTE 314M (DVCPRO25) frames. The DC picture
  // is 4:4:4 in all layouts: three planes of 90 x 60 or 90 x 72.
  DVVIDEO_FORMAT_PLANAR = 8,
};

enum : uint32_t {
  DVVIDEO_FLAG_DC_PICTURE = 0x1,  // 1/8 size in each dimension, from DC coefficients
  DVVIDEO_FLAG_FLIP = 0x2,        // reverse the row order (not with the planar format)
  // Full size only: decode the frame's DIF sequences on up to 6 threads at
  // once (the calling thread among them); the call returns when all are
  // done, with the same picture as without the flag. Where threads cannot
  // be started the calling thread decodes alone.
  DVVIDEO_FLAG_THREADS = 0x4,
  DVVIDEO_FLAGS_ALL = 0x7,        // any other bit is refused with DVENGINE_E_FORMAT
                                  // (the stored format ignores all flags)
};

// Picture dimensions of a system: full size, or the DC picture.
inline uint32_t DvVideoPictureWidth(uint32_t flags) { return (flags & DVVIDEO_FLAG_DC_PICTURE) ? 90u : 720u; }
inline uint32_t DvVideoPictureHeight(bool is625_50, uint32_t flags) {
  const uint32_t lines = is625_50 ? 576u : 480u;
  return (flags & DVVIDEO_FLAG_DC_PICTURE) ? lines / 8u : lines;
}

// Bytes of one row of a packed format (the Y row for planar); 0 for an
// unknown format or the stored frame.
inline uint32_t DvVideoRowBytes(uint32_t format, uint32_t flags) {
  const uint32_t w = DvVideoPictureWidth(flags);
  switch (format) {
    case DVVIDEO_FORMAT_BGR24: return (w * 3u + 3u) & ~3u;
    case DVVIDEO_FORMAT_BGRA32: return w * 4u;
    case DVVIDEO_FORMAT_RGB24: return w * 3u;
    case DVVIDEO_FORMAT_YUY2:
    case DVVIDEO_FORMAT_UYVY: return w * 2u;
    case DVVIDEO_FORMAT_GREY8:
    case DVVIDEO_FORMAT_PLANAR: return w;
    default: return 0;
  }
}

// Bytes of the whole picture; the stored format is the frame size; 0 for an
// unknown format. The full-size planar size is the same for both chroma
// layouts (360 x 288 = 180 x 576: each chroma plane is a quarter of the luma).
inline uint32_t DvVideoPictureSize(uint32_t format, uint32_t flags, bool is625_50) {
  const uint32_t h = DvVideoPictureHeight(is625_50, flags);
  if (format == DVVIDEO_FORMAT_STORED) return is625_50 ? 144000u : 120000u;
  if (format != DVVIDEO_FORMAT_PLANAR) return DvVideoRowBytes(format, flags) * h;
  const uint32_t luma = DvVideoPictureWidth(flags) * h;
  return (flags & DVVIDEO_FLAG_DC_PICTURE) ? 3u * luma : luma + luma / 2u;
}

#endif  // QEL_DVENGINE_DV_VIDEO_FORMATS_H
