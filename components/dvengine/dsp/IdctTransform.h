// IdctTransform.h - the fast inverse DCTs, written once over a vector type
// of four floats, and once more over one of eight (inside the dsp folder
// only).
//
// They work on four columns (or rows) at a time: a vertical pass over the
// coefficient rows, a 4 x 4 transpose, the same pass again, and a transpose
// back while storing. The 8-point pass is the Loeffler-Ligtenberg-Moschytz
// factorisation (12 multiplications), scaled by sqrt(8) per dimension; the
// x 1/8 at the load restores the orthonormal scale. V provides +, -, x float,
// Load (4 coefficients, x 1/8), Transpose and StoreRow (round to nearest
// even, saturate to 0..255); every form does the same float operations in
// the same order, so all give the same samples.
#ifndef QEL_DVENGINE_DSP_IDCT_TRANSFORM_H
#define QEL_DVENGINE_DSP_IDCT_TRANSFORM_H

#include <cstddef>
#include <cstdint>

namespace qel::dvengine::dsp {
namespace {

// 8-point inverse DCT of in[0..7] (frequency order), scaled by sqrt(8).
template <typename V>
inline void Idct8Pass(const V in[8], V out[8]) {
  // Even part: inputs 0, 2, 4, 6.
  const V z1 = (in[2] + in[6]) * 0.541196100f;
  const V e2 = z1 + in[6] * -1.847759065f;
  const V e3 = z1 + in[2] * 0.765366865f;
  const V e0 = in[0] + in[4];
  const V e1 = in[0] - in[4];
  const V t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
  // Odd part: inputs 7, 5, 3, 1.
  const V o1 = in[7] + in[1], o2 = in[5] + in[3], o3 = in[7] + in[3], o4 = in[5] + in[1];
  const V z5 = (o3 + o4) * 1.175875602f;
  const V q1 = o1 * -0.899976223f, q2 = o2 * -2.562915447f;
  const V q3 = o3 * -1.961570560f + z5, q4 = o4 * -0.390180644f + z5;
  const V p0 = in[7] * 0.298631336f + q1 + q3;
  const V p1 = in[5] * 2.053119869f + q2 + q4;
  const V p2 = in[3] * 3.072711026f + q2 + q3;
  const V p3 = in[1] * 1.501321110f + q1 + q4;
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
template <typename V>
inline void Idct4Pass(V f0, V f1, V f2, V f3, V* out, int step) {
  const V e0 = f0 + f2, e1 = f0 - f2;
  const V o0 = f1 * 1.306562965f + f3 * 0.541196100f;
  const V o1 = f1 * 0.541196100f - f3 * 1.306562965f;
  out[0] = e0 + o0;
  out[step] = e1 + o1;
  out[2 * step] = e1 - o1;
  out[3 * step] = e0 - o0;
}

// col[h][r]: after the vertical pass, row r of columns 4h..4h+3. Runs the
// horizontal pass and stores the 8 x 8 samples.
template <typename V>
inline void FinishRows(V col[2][8], uint8_t* dst, ptrdiff_t stride) {
  V t[2][8];  // t[a][c]: column c of rows 4a..4a+3
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      V w = col[b][4 * a], x = col[b][4 * a + 1], y = col[b][4 * a + 2], z = col[b][4 * a + 3];
      Transpose(w, x, y, z);
      t[a][4 * b] = w;
      t[a][4 * b + 1] = x;
      t[a][4 * b + 2] = y;
      t[a][4 * b + 3] = z;
    }
  }
  for (int a = 0; a < 2; ++a) {
    V o[8];  // o[c]: sample column c of rows 4a..4a+3
    Idct8Pass(t[a], o);
    Transpose(o[0], o[1], o[2], o[3]);
    Transpose(o[4], o[5], o[6], o[7]);
    for (int i = 0; i < 4; ++i) StoreRow(o[i], o[4 + i], dst + (4 * a + i) * stride);
  }
}

template <typename V>
void Idct88Of(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  V col[2][8];
  for (int h = 0; h < 2; ++h) {
    V in[8];
    for (int v = 0; v < 8; ++v) in[v] = Load(V{}, coef + 8 * v + 4 * h);
    Idct8Pass(in, col[h]);
  }
  FinishRows(col, dst, stride);
}

template <typename V>
void Idct248Of(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  V col[2][8];
  for (int h = 0; h < 2; ++h) {
    V sum[4], diff[4];
    for (int u = 0; u < 4; ++u) {
      const V s = Load(V{}, coef + 8 * u + 4 * h);
      const V d = Load(V{}, coef + 8 * (u + 4) + 4 * h);
      sum[u] = s + d;   // lines 0, 2, 4, 6
      diff[u] = s - d;  // lines 1, 3, 5, 7
    }
    Idct4Pass(sum[0], sum[1], sum[2], sum[3], col[h], 2);
    Idct4Pass(diff[0], diff[1], diff[2], diff[3], col[h] + 1, 2);
  }
  FinishRows(col, dst, stride);
}

// The same transforms on a vector type of eight floats, all eight columns
// at once: the vertical pass over whole coefficient rows, one 8 x 8
// transpose, the horizontal pass, and the sample columns stored as rows.
// Each lane meets the operations of the four-float forms in their order.
// W provides +, -, x float, Load8 (8 coefficients, x 1/8), Transpose8 and
// StoreColumns (o[x]: sample column x of rows 0..7; rounded and saturated
// as StoreRow).
template <typename W>
inline void FinishColumns(W rows[8], uint8_t* dst, ptrdiff_t stride) {
  Transpose8(rows);  // rows[h]: coefficient column h of the eight rows
  W o[8];
  Idct8Pass(rows, o);
  StoreColumns(o, dst, stride);
}

template <typename W>
void Idct88Of8(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  W in[8], rows[8];
  for (int v = 0; v < 8; ++v) in[v] = Load8(W{}, coef + 8 * v);
  Idct8Pass(in, rows);
  FinishColumns(rows, dst, stride);
}

template <typename W>
void Idct248Of8(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride) {
  W sum[4], diff[4], rows[8];
  for (int u = 0; u < 4; ++u) {
    const W s = Load8(W{}, coef + 8 * u);
    const W d = Load8(W{}, coef + 8 * (u + 4));
    sum[u] = s + d;
    diff[u] = s - d;
  }
  Idct4Pass(sum[0], sum[1], sum[2], sum[3], rows, 2);
  Idct4Pass(diff[0], diff[1], diff[2], diff[3], rows + 1, 2);
  FinishColumns(rows, dst, stride);
}

}  // namespace
}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_IDCT_TRANSFORM_H
