// DvIdct.cpp - the reference inverse DCTs.
#include "video/DvIdct.h"

#include <cmath>

namespace qel::dvengine::video {

// Reference transforms: the defining sums in double precision.
namespace {

const double kPi = 3.14159265358979323846;

// Orthonormal 8-point scale. Two DC factors multiply to 1/8, so the offset of 1024 in coef[0]
// becomes 128 in every sample.
double C(int k) { return k == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : 0.5; }

uint8_t ReferenceRound(double x) {
  // Halves go up: 127.5 gives 128. Clamping comes before the cast, since converting an
  // out-of-range double to uint8_t is undefined.
  const double r = std::floor(x + 0.5);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

void ReferenceIdct88(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) {
        for (int h = 0; h < 8; ++h) {
          s += C(v) * C(h) * coef[8 * v + h] * std::cos(kPi * v * (2 * y + 1) / 16) *
               std::cos(kPi * h * (2 * x + 1) / 16);
        }
      }
      dst[y * stride + x] = ReferenceRound(s);
    }
  }
}

void ReferenceIdct248(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  for (int n = 0; n < 4; ++n) {
    for (int x = 0; x < 8; ++x) {
      double even = 0, odd = 0;
      for (int u = 0; u < 4; ++u) {
        for (int h = 0; h < 8; ++h) {
          // The 4-point vertical sum keeps the 8-point C(u), which is smaller than its own
          // orthonormal scale by sqrt(2); that factor normalises s + d and s - d below.
          const double k = C(u) * C(h) * std::cos(kPi * u * (2 * n + 1) / 8) * std::cos(kPi * h * (2 * x + 1) / 16);
          const double s = coef[8 * u + h], d = coef[8 * (u + 4) + h];
          even += k * (s + d);
          odd += k * (s - d);
        }
      }
      // Interleaves the fields: n = 3 fills rows 6 and 7.
      dst[(2 * n) * stride + x] = ReferenceRound(even);
      dst[(2 * n + 1) * stride + x] = ReferenceRound(odd);
    }
  }
}

}  // namespace qel::dvengine::video
