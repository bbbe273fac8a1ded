// DvIdct.h - inverse DCTs of DV25 blocks: 8-8 (an ordinary 8 x 8 DCT) and
// 2-4-8 (per block column an 8-point DCT across, and 4-point DCTs down the sum
// and the difference of the two fields' lines; IEC 61834-2 video).
//
// Input: 64 coefficients at 8 * row + column (2-4-8: sum part rows 0-3,
// difference part rows 4-7), orthonormal scale, with the +128 sample offset
// already in coef[0] (+1024). Output: 8 rows of 8 samples, rounded and
// clipped to 0..255, at dst with `stride` bytes between rows.
//
// The fast versions are separable float transforms in the kernel table
// (dsp/DvDsp.h, dsp/IdctTransform.h); the reference versions evaluate the
// defining double sums and are what the fast ones are tested against.
#ifndef QEL_DVENGINE_VIDEO_DV_IDCT_H
#define QEL_DVENGINE_VIDEO_DV_IDCT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/DvDsp.h"

namespace qel::dvengine::video {

// The fast transforms of the table in use.
inline void Idct88(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  dsp::ActiveKernels().idct88(coef, dst, stride);
}
inline void Idct248(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  dsp::ActiveKernels().idct248(coef, dst, stride);
}

// A block with only its DC: every sample is coef[0] / 8, rounded down
// (128 + DC / 2 with halves rounded down), in both DCT modes.
inline uint8_t FlatSample(int16_t coef0) {
  const int32_t v = coef0 >> 3;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline void PutFlatBlock(int16_t coef0, uint8_t* dst, ptrdiff_t stride) {
  const uint64_t row = 0x0101010101010101ull * FlatSample(coef0);
  for (int r = 0; r < 8; ++r) {
    std::memcpy(dst + r * stride, &row, 8);
  }
}

// Two flat blocks side by side (the second 8 samples right of the first):
// PutFlatBlock of each, in one 16-byte store per row.
inline void PutFlatBlockPair(int16_t left, int16_t right, uint8_t* dst, ptrdiff_t stride) {
  uint64_t row[2] = {0x0101010101010101ull * FlatSample(left), 0x0101010101010101ull * FlatSample(right)};
  for (int r = 0; r < 8; ++r) {
    std::memcpy(dst + r * stride, row, sizeof row);
  }
}

void ReferenceIdct88(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride);
void ReferenceIdct248(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride);

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_IDCT_H
