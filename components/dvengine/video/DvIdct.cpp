// DvIdct.cpp - fast and reference inverse DCTs.
//
// The fast transforms work on four columns (or rows) at a time: a vertical
// pass over the coefficient rows, a 4 x 4 block transpose, the same pass
// again, and a transpose back while storing. The 8-point pass is the
// Loeffler-Ligtenberg-Moschytz factorisation (12 multiplications), scaled by
// sqrt(8) per dimension; the final x 1/8 restores the orthonormal scale.
#include "video/DvIdct.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::dvengine::video {
namespace {

#if defined(__SSE2__)

struct V4 {
  __m128 v;
};
inline V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 operator*(V4 a, float k) { return {_mm_mul_ps(a.v, _mm_set1_ps(k))}; }

inline V4 LoadCoefficients(const int16_t* p) {
  __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  return {_mm_mul_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(0.125f))};
}

inline void Transpose(V4& a, V4& b, V4& c, V4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

// Rounds to nearest and saturates to 0..255.
inline void StoreRow(V4 lo, V4 hi, uint8_t* dst) {
  const __m128i w = _mm_packs_epi32(_mm_cvtps_epi32(lo.v), _mm_cvtps_epi32(hi.v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(w, w));
}

#else  // portable form of the same operations

struct V4 {
  float v[4];
};
inline V4 operator+(V4 a, V4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline V4 operator-(V4 a, V4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline V4 operator*(V4 a, float k) { return {{a.v[0] * k, a.v[1] * k, a.v[2] * k, a.v[3] * k}}; }

inline V4 LoadCoefficients(const int16_t* p) {
  return {{p[0] * 0.125f, p[1] * 0.125f, p[2] * 0.125f, p[3] * 0.125f}};
}

inline void Transpose(V4& a, V4& b, V4& c, V4& d) {
  V4* r[4] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const float t = r[i]->v[j];
      r[i]->v[j] = r[j]->v[i];
      r[j]->v[i] = t;
    }
  }
}

inline uint8_t RoundClip(float x) {
  const long v = std::lrint(x);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void StoreRow(V4 lo, V4 hi, uint8_t* dst) {
  for (int i = 0; i < 4; ++i) {
    dst[i] = RoundClip(lo.v[i]);
    dst[4 + i] = RoundClip(hi.v[i]);
  }
}

#endif

// 8-point inverse DCT of in[0..7] (frequency order), scaled by sqrt(8).
inline void Idct8Pass(const V4 in[8], V4 out[8]) {
  // Even part: inputs 0, 2, 4, 6.
  const V4 z1 = (in[2] + in[6]) * 0.541196100f;
  const V4 e2 = z1 + in[6] * -1.847759065f;
  const V4 e3 = z1 + in[2] * 0.765366865f;
  const V4 e0 = in[0] + in[4];
  const V4 e1 = in[0] - in[4];
  const V4 t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
  // Odd part: inputs 7, 5, 3, 1.
  const V4 o1 = in[7] + in[1], o2 = in[5] + in[3], o3 = in[7] + in[3], o4 = in[5] + in[1];
  const V4 z5 = (o3 + o4) * 1.175875602f;
  const V4 q1 = o1 * -0.899976223f, q2 = o2 * -2.562915447f;
  const V4 q3 = o3 * -1.961570560f + z5, q4 = o4 * -0.390180644f + z5;
  const V4 p0 = in[7] * 0.298631336f + q1 + q3;
  const V4 p1 = in[5] * 2.053119869f + q2 + q4;
  const V4 p2 = in[3] * 3.072711026f + q2 + q3;
  const V4 p3 = in[1] * 1.501321110f + q1 + q4;
  out[0] = t10 + p3;
  out[7] = t10 - p3;
  out[1] = t11 + p2;
  out[6] = t11 - p2;
  out[2] = t12 + p1;
  out[5] = t12 - p1;
  out[3] = t13 + p0;
  out[4] = t13 - p0;
}

// 4-point inverse DCT, scaled by sqrt(8) like the 8-point pass; outputs go to
// out[0], out[step], out[2 step], out[3 step].
inline void Idct4Pass(V4 f0, V4 f1, V4 f2, V4 f3, V4* out, int step) {
  const V4 e0 = f0 + f2, e1 = f0 - f2;
  const V4 o0 = f1 * 1.306562965f + f3 * 0.541196100f;
  const V4 o1 = f1 * 0.541196100f - f3 * 1.306562965f;
  out[0] = e0 + o0;
  out[step] = e1 + o1;
  out[2 * step] = e1 - o1;
  out[3 * step] = e0 - o0;
}

// col[h][r]: after the vertical pass, row r of columns 4h..4h+3. Runs the
// horizontal pass and stores the 8 x 8 samples.
inline void FinishRows(V4 col[2][8], uint8_t* dst, ptrdiff_t stride) {
  V4 t[2][8];  // t[a][c]: column c of rows 4a..4a+3
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      V4 w = col[b][4 * a], x = col[b][4 * a + 1], y = col[b][4 * a + 2], z = col[b][4 * a + 3];
      Transpose(w, x, y, z);
      t[a][4 * b] = w;
      t[a][4 * b + 1] = x;
      t[a][4 * b + 2] = y;
      t[a][4 * b + 3] = z;
    }
  }
  for (int a = 0; a < 2; ++a) {
    V4 o[8];  // o[c]: sample column c of rows 4a..4a+3
    Idct8Pass(t[a], o);
    Transpose(o[0], o[1], o[2], o[3]);
    Transpose(o[4], o[5], o[6], o[7]);
    for (int i = 0; i < 4; ++i) StoreRow(o[i], o[4 + i], dst + (4 * a + i) * stride);
  }
}

}  // namespace

void Idct88(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  V4 col[2][8];
  for (int h = 0; h < 2; ++h) {
    V4 in[8];
    for (int v = 0; v < 8; ++v) in[v] = LoadCoefficients(coef + 8 * v + 4 * h);
    Idct8Pass(in, col[h]);
  }
  FinishRows(col, dst, stride);
}

void Idct248(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  V4 col[2][8];
  for (int h = 0; h < 2; ++h) {
    V4 sum[4], diff[4];
    for (int u = 0; u < 4; ++u) {
      const V4 s = LoadCoefficients(coef + 8 * u + 4 * h);
      const V4 d = LoadCoefficients(coef + 8 * (u + 4) + 4 * h);
      sum[u] = s + d;   // lines 0, 2, 4, 6
      diff[u] = s - d;  // lines 1, 3, 5, 7
    }
    Idct4Pass(sum[0], sum[1], sum[2], sum[3], col[h], 2);
    Idct4Pass(diff[0], diff[1], diff[2], diff[3], col[h] + 1, 2);
  }
  FinishRows(col, dst, stride);
}

// Reference transforms: the defining sums in double precision.
namespace {

const double kPi = 3.14159265358979323846;

double C(int k) { return k == 0 ? 1.0 / (2.0 * std::sqrt(2.0)) : 0.5; }

uint8_t ReferenceRound(double x) {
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
          const double k = C(u) * C(h) * std::cos(kPi * u * (2 * n + 1) / 8) * std::cos(kPi * h * (2 * x + 1) / 16);
          const double s = coef[8 * u + h], d = coef[8 * (u + 4) + h];
          even += k * (s + d);
          odd += k * (s - d);
        }
      }
      dst[(2 * n) * stride + x] = ReferenceRound(even);
      dst[(2 * n + 1) * stride + x] = ReferenceRound(odd);
    }
  }
}

}  // namespace qel::dvengine::video
