// DvVideoTables.h - fixed tables of DV25 video decoding (IEC 61834-2 and
// SMPTE 314M, the video part): scan orders, quantisation steps and inverse
// weights. All are immutable data; the combined dequantisation factors are
// built at compile time.
#ifndef QEL_DVENGINE_VIDEO_DV_VIDEO_TABLES_H
#define QEL_DVENGINE_VIDEO_DV_VIDEO_TABLES_H

#include <cstdint>

namespace qel::dvengine::video {

// Scan orders: position (8 * row + column) of the coefficient sent at each
// scan index. 8-8: the zig-zag. 2-4-8: rows 0-3 hold the sum (field 1 +
// field 2) coefficients, rows 4-7 the difference coefficients.
inline constexpr uint8_t kScan88[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t kScan248[64] = {
    0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49, 10, 42, 3,  35, 4,  36,
    11, 43, 18, 50, 25, 57, 26, 58, 19, 51, 12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59,
    28, 60, 21, 53, 14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};

// Inverse weights 1/W as round(8192 / W), by scan index, for 8-8 and 2-4-8
// blocks (W is the encoder's weighting of each coefficient).
inline constexpr uint16_t kInverseWeight88[64] = {
    32768, 16705, 16705, 17734, 17032, 17734, 18205, 18081, 18081, 18205, 18725, 18562, 19195,
    18562, 18725, 19266, 19091, 19705, 19705, 19091, 19266, 21407, 19643, 20267, 20228, 20267,
    19643, 21407, 22725, 21826, 20853, 20806, 20806, 20853, 21826, 22725, 23170, 23170, 21407,
    21400, 21407, 23170, 23170, 24598, 23786, 22018, 22018, 23786, 24598, 25251, 24465, 22654,
    24465, 25251, 25972, 25172, 25172, 25972, 26722, 27969, 26722, 29692, 29692, 31521};
inline constexpr uint16_t kInverseWeight248[64] = {
    32768, 16384, 16705, 16705, 17734, 17734, 17734, 17734, 18081, 18081, 18725, 18725, 21407,
    21407, 19091, 19091, 19195, 19195, 18205, 18205, 18725, 18725, 19705, 19705, 20267, 20267,
    21826, 21826, 23170, 23170, 20806, 20806, 20267, 20267, 19266, 19266, 21407, 21407, 20853,
    20853, 21400, 21400, 23786, 23786, 24465, 24465, 22018, 22018, 23170, 23170, 22725, 22725,
    24598, 24598, 24465, 24465, 25172, 25172, 27969, 27969, 25972, 25972, 29692, 29692};

// AC areas by scan index: 0 = 1..5, 1 = 6..20, 2 = 21..42, 3 = 43..63.
constexpr uint32_t AreaOfScanIndex(uint32_t i) { return i < 6 ? 0 : i < 21 ? 1 : i < 43 ? 2 : 3; }

// Quantisation step exponents by row (QNO + class offset) and area.
inline constexpr uint8_t kQuantShift[22][4] = {
    {3, 3, 4, 4}, {3, 3, 4, 4}, {2, 3, 3, 4}, {2, 3, 3, 4}, {2, 2, 3, 3}, {2, 2, 3, 3},
    {1, 2, 2, 3}, {1, 2, 2, 3}, {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 1, 1, 2}, {0, 1, 1, 2},
    {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
inline constexpr uint8_t kClassOffset[4] = {6, 3, 0, 1};

// Fixed-point precision of the dequantisation factors: a decoded amplitude q
// at scan index i becomes (q * factor[i] + kDequantRound) >> kDequantBits, the
// de-quantised, inverse-weighted coefficient rounded to an integer.
constexpr uint32_t kDequantBits = 14;
constexpr int32_t kDequantRound = 1 << (kDequantBits - 1);

// factor = inverse weight (Q13) x step 2^(shift + [class 3]) x 2, so that
// >> 14 leaves q x step / W. Index: [mode 2-4-8][class][QNO][scan index].
struct DequantFactors {
  int32_t f[2][4][16][64];
};

constexpr DequantFactors MakeDequantFactors() {
  DequantFactors t{};
  for (uint32_t mode = 0; mode < 2; ++mode) {
    const uint16_t* iw = mode ? kInverseWeight248 : kInverseWeight88;
    for (uint32_t cls = 0; cls < 4; ++cls) {
      for (uint32_t qno = 0; qno < 16; ++qno) {
        const uint32_t row = qno + kClassOffset[cls];
        for (uint32_t i = 0; i < 64; ++i) {
          const uint32_t shift = kQuantShift[row][AreaOfScanIndex(i)] + (cls == 3 ? 1u : 0u) + 1u;
          t.f[mode][cls][qno][i] = i == 0 ? 0 : static_cast<int32_t>(uint32_t{iw[i]} << shift);
        }
      }
    }
  }
  return t;
}

inline constexpr DequantFactors kDequantFactors = MakeDequantFactors();

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_VIDEO_TABLES_H
