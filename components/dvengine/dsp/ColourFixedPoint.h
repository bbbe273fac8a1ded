// ColourFixedPoint.h - the colour conversion's arithmetic, one sample at a
// time (inside the dsp folder only): the definition every vector form of
// the converters follows lane by lane.
//
// 16-bit lanes with 5 fractional bits: Y' = (Y - 16) x 255/219,
// R = Y' + 1.596 Cr', G = Y' - 0.392 Cb' - 0.813 Cr', B = Y' + 2.017 Cb'
// (Cb' = Cb - 128, Cr' = Cr - 128); products are the high halves of 16 x 16
// bit products, sums wrap at 16 bits (the shifts of the vector forms are
// products here), results saturate to 0..255.
#ifndef QEL_DVENGINE_DSP_COLOUR_FIXED_POINT_H
#define QEL_DVENGINE_DSP_COLOUR_FIXED_POINT_H

#include <cstdint>

#include "QelDvEngine.h"
#include "dsp/DvDsp.h"

namespace qel::dvengine::dsp {
namespace {

constexpr int16_t kLumaGain = 19077;  // 255/219 x 2^14, on Y << 7
constexpr int16_t kCrToR = 26149;     // 1.596027 x 2^14, on Cr' << 7
constexpr int16_t kCbToG = 6419;      // 0.391762 x 2^14
constexpr int16_t kCrToG = 13320;     // 0.812968 x 2^14
constexpr int16_t kCbToB = 282;       // 0.017232 x 2^14 (the 2 is Cb' << 6)
constexpr int16_t kLumaOffset = 596;  // 16 x 255/219 in 5-bit fixed point
// Added to every term: the rounding half (16) less the luma offset, so that
// a sample is (Luma(Y) + term) >> 5.
constexpr int16_t kTermBias = 16 - kLumaOffset;

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int16_t MulHigh16(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} * b) >> 16); }

inline int16_t LumaTerm(uint8_t y) { return MulHigh16(Wrap16(y * 128), kLumaGain); }

struct RgbTerms {
  int16_t r, g, b;
};

inline RgbTerms ChromaTermsOf(uint8_t cb, uint8_t cr) {
  const int16_t u = Wrap16(cb - 128), v = Wrap16(cr - 128);
  const int16_t u7 = Wrap16(u * 128), v7 = Wrap16(v * 128);
  RgbTerms t;
  t.r = Wrap16(MulHigh16(v7, kCrToR) + kTermBias);
  t.g = Wrap16(kTermBias - Wrap16(MulHigh16(u7, kCbToG) + MulHigh16(v7, kCrToG)));
  t.b = Wrap16(Wrap16(Wrap16(u * 64) + MulHigh16(u7, kCbToB)) + kTermBias);
  return t;
}

inline uint8_t SampleOf(int16_t luma, int16_t term) {
  const int16_t s = static_cast<int16_t>(Wrap16(luma + term) >> 5);
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

template <uint32_t F>
constexpr uint32_t kBytesPerPixel = F == DVVIDEO_FORMAT_BGRA32 ? 4 : F == DVVIDEO_FORMAT_GREY8 ? 1
                                    : (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY)   ? 2
                                                                                               : 3;

// Pixels [x0, width) of row r of a region in format F, one at a time.
template <uint32_t F, uint32_t SX, uint32_t SY>
inline void ConvertRowPlain(const SampleRegion& s, uint32_t r, uint32_t x0, uint8_t* row) {
  const uint8_t* yr = s.y + r * s.yStride;
  const uint8_t* cbr = s.cb + (r / SY) * s.chromaStride;
  const uint8_t* crr = s.cr + (r / SY) * s.chromaStride;
  for (uint32_t x = x0; x < s.width;) {
    uint8_t* p = row + x * kBytesPerPixel<F>;
    if constexpr (F == DVVIDEO_FORMAT_GREY8) {
      p[0] = SampleOf(LumaTerm(yr[x]), kTermBias);
      x += 1;
    } else if constexpr (F == DVVIDEO_FORMAT_YUY2 || F == DVVIDEO_FORMAT_UYVY) {
      constexpr uint32_t yo = F == DVVIDEO_FORMAT_YUY2 ? 0 : 1, co = 1 - yo;
      p[yo] = yr[x];
      p[co] = cbr[x / SX];
      p[yo + 2] = yr[x + 1];
      p[co + 2] = crr[x / SX];
      x += 2;
    } else {
      const RgbTerms t = ChromaTermsOf(cbr[x / SX], crr[x / SX]);
      const int16_t l = LumaTerm(yr[x]);
      const uint8_t red = SampleOf(l, t.r), green = SampleOf(l, t.g), blue = SampleOf(l, t.b);
      p[0] = F == DVVIDEO_FORMAT_RGB24 ? red : blue;
      p[1] = green;
      p[2] = F == DVVIDEO_FORMAT_RGB24 ? blue : red;
      if constexpr (F == DVVIDEO_FORMAT_BGRA32) p[3] = 255;
      x += 1;
    }
  }
}

}  // namespace
}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_COLOUR_FIXED_POINT_H
