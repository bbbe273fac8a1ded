// IdctPlain.cpp - the inverse DCTs on four floats held one by one.
#include <cmath>

#include "dsp/DvDspInit.h"
#include "dsp/IdctTransform.h"

namespace qel::dvengine::dsp {
namespace {

struct Floats4 {
  float v[4];
};
inline Floats4 operator+(Floats4 a, Floats4 b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline Floats4 operator-(Floats4 a, Floats4 b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline Floats4 operator*(Floats4 a, float k) { return {{a.v[0] * k, a.v[1] * k, a.v[2] * k, a.v[3] * k}}; }

// The first argument is never read; its type lets the shared templates pick this overload through
// Load(V{}, p). A block whose only coefficient is 80 at index 0 loads as 10, and both passes carry
// that unchanged to every sample.
inline Floats4 Load(Floats4, const int16_t* p) {
  return {{p[0] * 0.125f, p[1] * 0.125f, p[2] * 0.125f, p[3] * 0.125f}};
}

// Swaps each pair across the diagonal once; starting j at 0 would swap every pair back.
inline void Transpose(Floats4& a, Floats4& b, Floats4& c, Floats4& d) {
  Floats4* r[4] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const float t = r[i]->v[j];
      r[i]->v[j] = r[j]->v[i];
      r[j]->v[i] = t;
    }
  }
}

// Nearest, ties to even (the default rounding mode), then 0..255.
inline uint8_t RoundClip(float x) {
  // The clamp comes before the narrowing, since 300 cast straight to a byte would wrap to 44.
  const long v = std::lrint(x);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void StoreRow(Floats4 lo, Floats4 hi, uint8_t* dst) {
  for (int i = 0; i < 4; ++i) {
    dst[i] = RoundClip(lo.v[i]);
    dst[4 + i] = RoundClip(hi.v[i]);
  }
}

}  // namespace

void InitIdctPlain(Kernels& k) {
  k.idct88 = Idct88Of<Floats4>;
  k.idct248 = Idct248Of<Floats4>;
}

}  // namespace qel::dvengine::dsp
