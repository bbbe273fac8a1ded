// DvConcealment.cpp - the map of a damaged frame's blocks and the redrawing
// of the lost ones.
//
// The map has one cell per 8 x 8 luma block (90 columns, 6 rows per DIF
// sequence) and one per chroma block (4:2:0: 45 x 3n; 4:1:1: 22 columns of
// 32 x 8 macroblocks and a 23rd for the right edge's 16 x 16 ones, whose
// chroma block covers two rows). A cell holds its block's mean as DC + 256
// (half levels), which the DC coefficient gives without decoding anything.
#include "video/DvConcealment.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace qel::dvengine::video {

const uint8_t kLostVideoBlock[kDifBlockSize] = {};  // SCT 000: not video

namespace {

enum CellState : uint8_t {
  kIntact = 0,
  kSuspect = 1,  // its AC codes failed: its DC is kept when it agrees with the neighbours
  kLost = 2,
};

// A DC that differs from its neighbours' estimate by more than this (half
// levels: 16 grey levels) is taken as damaged with the rest of the block.
constexpr int32_t kDcTolerance = 32;
constexpr int16_t kMidGrey = 256;  // mean 128

struct Grid {
  int16_t* value;
  uint8_t* state;
  uint32_t columns, rows;
  int16_t& At(uint32_t x, uint32_t y) const { return value[y * columns + x]; }
  uint8_t& StateAt(uint32_t x, uint32_t y) const { return state[y * columns + x]; }
};

// The means of the nearest intact cell in each of the four directions,
// weighted by the inverse of their distance (mid grey when there is none),
// and the lowest and highest of them.
struct Neighbours {
  float estimate = kMidGrey;
  int32_t low = 0, high = 0;
  bool any = false;
};

Neighbours Estimate(const Grid& g, uint32_t x, uint32_t y) {
  static constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
  Neighbours n;
  float sum = 0, weights = 0;
  for (int d = 0; d < 4; ++d) {
    int cx = static_cast<int>(x), cy = static_cast<int>(y);
    for (int distance = 1;; ++distance) {
      cx += kDx[d];
      cy += kDy[d];
      if (cx < 0 || cy < 0 || cx >= static_cast<int>(g.columns) || cy >= static_cast<int>(g.rows)) break;
      if (g.StateAt(cx, cy) == kIntact) {
        const int32_t v = g.At(cx, cy);
        const float w = 1.0f / static_cast<float>(distance);
        sum += w * static_cast<float>(v);
        weights += w;
        n.low = n.any && n.low < v ? n.low : v;
        n.high = n.any && n.high > v ? n.high : v;
        n.any = true;
        break;
      }
    }
  }
  if (weights > 0) n.estimate = sum / weights;
  return n;
}

void Mark(const Grid& g, uint32_t x, uint32_t y, uint8_t state, int16_t value) {
  if (x >= g.columns || y >= g.rows) return;
  g.StateAt(x, y) = state;
  g.At(x, y) = value;
}

// Suspect cells keep their DC when it lies within the range of their
// nearest intact neighbours' (widened by the tolerance): at an edge a block
// is like one side of it, not like their mean. Decided on the intact cells
// alone, so the order of the cells does not matter; then every lost cell
// gets its estimate. Returns the cells that stay lost.
uint32_t Resolve(const Grid& g) {
  const uint32_t cells = g.columns * g.rows;
  for (uint32_t c = 0; c < cells; ++c) {
    if (g.state[c] != kSuspect) continue;
    const Neighbours n = Estimate(g, c % g.columns, c / g.columns);
    const int32_t low = n.any ? n.low : kMidGrey, high = n.any ? n.high : kMidGrey;
    const bool agrees = g.value[c] >= low - kDcTolerance && g.value[c] <= high + kDcTolerance;
    // Marked 3 for now, so that the next suspects are judged on intact cells only.
    g.state[c] = agrees ? 3 : kLost;
  }
  for (uint32_t c = 0; c < cells; ++c) {
    if (g.state[c] == 3) g.state[c] = kIntact;
  }
  uint32_t lost = 0;
  int16_t estimates[DamageMap::kLumaColumns * DamageMap::kMaxLumaRows];
  for (uint32_t c = 0; c < cells; ++c) {
    if (g.state[c] != kLost) continue;
    estimates[c] = static_cast<int16_t>(std::lround(Estimate(g, c % g.columns, c / g.columns).estimate));
    ++lost;
  }
  for (uint32_t c = 0; c < cells; ++c) {
    if (g.state[c] == kLost) g.value[c] = estimates[c];
  }
  return lost;
}

Grid LumaGrid(const DamageMap& map) {
  return {const_cast<int16_t*>(map.luma), const_cast<uint8_t*>(map.lumaState), DamageMap::kLumaColumns,
          map.lumaRows};
}
Grid ChromaGrid(const DamageMap& map, uint32_t plane) {
  return {const_cast<int16_t*>(map.chroma[plane]), const_cast<uint8_t*>(map.chromaState[plane]), map.chromaColumns,
          map.chromaRows};
}

// The luma cell of block b (0..3) and the chroma cells of a macroblock.
void LumaCell(const MacroblockPlace& p, uint32_t b, uint32_t* x, uint32_t* y) {
  const bool row = p.shape == kShape411;
  *x = p.x / 8 + (row ? b : (b & 1));
  *y = p.y / 8 + (row ? 0 : (b >> 1));
}
// Two cells for the 4:1:1 right edge (lines 0-7 and 8-15), else one.
uint32_t ChromaCells(const MacroblockPlace& p, uint32_t x[2], uint32_t y[2]) {
  if (p.shape == kShape420) {
    x[0] = p.x / 16;
    y[0] = p.y / 16;
    return 1;
  }
  if (p.shape == kShape411) {
    x[0] = p.x / 32;
    y[0] = p.y / 8;
    return 1;
  }
  x[0] = x[1] = 22;
  y[0] = p.y / 8;
  y[1] = p.y / 8 + 1;
  return 2;
}

uint8_t Clamp255(float v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// The luma grid's mean at picture position (px, py): bilinear between the
// centres of the cells, held at the picture's edges.
float LumaAt(const Grid& g, float px, float py) {
  const float gx = (px - 3.5f) / 8.0f, gy = (py - 3.5f) / 8.0f;
  auto split = [](float v, uint32_t n, uint32_t* i0, uint32_t* i1, float* f) {
    if (v <= 0) {
      *i0 = *i1 = 0;
      *f = 0;
      return;
    }
    const uint32_t i = static_cast<uint32_t>(v);
    if (i + 1 >= n) {
      *i0 = *i1 = n - 1;
      *f = 0;
      return;
    }
    *i0 = i;
    *i1 = i + 1;
    *f = v - static_cast<float>(i);
  };
  uint32_t x0, x1, y0, y1;
  float fx, fy;
  split(gx, g.columns, &x0, &x1, &fx);
  split(gy, g.rows, &y0, &y1, &fy);
  const float top = g.At(x0, y0) * (1 - fx) + g.At(x1, y0) * fx;
  const float bottom = g.At(x0, y1) * (1 - fx) + g.At(x1, y1) * fx;
  return (top * (1 - fy) + bottom * fy) / 2.0f;
}

}  // namespace

uint32_t MapDamage(const uint8_t* frame, const DvFrameKind& kind, const uint8_t status[kMaxMacroblocks],
                   DamageMap* map) {
  map->is420 = kind.Is420();
  map->sequences = kind.sequences;
  map->lumaRows = 6 * kind.sequences;
  map->chromaColumns = map->is420 ? 45 : 23;
  map->chromaRows = map->is420 ? 3 * kind.sequences : 6 * kind.sequences;
  map->concealedBlocks = 0;
  const Grid luma = LumaGrid(*map);
  const Grid chroma[2] = {ChromaGrid(*map, 0), ChromaGrid(*map, 1)};
  bool anyDamage = false;
  for (uint32_t i = 0; i < kind.sequences; ++i) {
    for (uint32_t k = 0; k < kSegmentsPerSequence; ++k) {
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
        const uint8_t st = status[MacroblockIndex(i, k, m)];
        anyDamage |= st != 0;
        const VideoDifBlock dif(frame + VideoBlockOffset(i, 5 * k + m));
        const MacroblockPlace place = PlaceMacroblock(map->is420, kind.sequences, i, k, m);
        for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) {
          const bool lost = (st & kMacroblockLost) != 0;
          const uint8_t state = lost ? kLost : (st & (1u << b)) ? kSuspect : kIntact;
          const int16_t value = lost ? kMidGrey : static_cast<int16_t>(dif.Dc(b) + 256);
          if (b < 4) {
            uint32_t x, y;
            LumaCell(place, b, &x, &y);
            Mark(luma, x, y, state, value);
          } else {
            uint32_t x[2], y[2];
            const uint32_t cells = ChromaCells(place, x, y);
            for (uint32_t c = 0; c < cells; ++c) Mark(chroma[b - 4], x[c], y[c], state, value);
          }
        }
      }
    }
  }
  if (!anyDamage) return 0;
  map->concealedBlocks = Resolve(luma) + Resolve(chroma[0]) + Resolve(chroma[1]);
  return map->concealedBlocks;
}

bool ConcealMacroblock(const DamageMap& map, const MacroblockPlace& place, MacroblockPixels& px) {
  const Grid luma = LumaGrid(map);
  bool any = false;
  for (uint32_t b = 0; b < 4; ++b) {
    uint32_t x, y;
    LumaCell(place, b, &x, &y);
    if (x >= luma.columns || y >= luma.rows || luma.StateAt(x, y) != kLost) continue;
    any = true;
    ptrdiff_t stride;
    uint8_t* dst = PixelBlock(px, place.shape, b, &stride);
    for (uint32_t r = 0; r < 8; ++r) {
      for (uint32_t c = 0; c < 8; ++c) {
        dst[r * stride + c] = Clamp255(LumaAt(luma, static_cast<float>(8 * x + c), static_cast<float>(8 * y + r)));
      }
    }
  }
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const Grid g = ChromaGrid(map, plane);
    uint32_t x[2], y[2];
    const uint32_t cells = ChromaCells(place, x, y);
    ptrdiff_t stride;
    uint8_t* dst = PixelBlock(px, place.shape, 4 + plane, &stride);
    for (uint32_t c = 0; c < cells; ++c) {
      if (x[c] >= g.columns || y[c] >= g.rows || g.StateAt(x[c], y[c]) != kLost) continue;
      any = true;
      const uint8_t v = Clamp255(g.At(x[c], y[c]) / 2.0f);
      // The right edge's chroma block is folded: columns 0-3 hold its
      // upper cell, 4-7 its lower one.
      const uint32_t from = cells == 2 ? 4 * c : 0, to = cells == 2 ? from + 4 : 8;
      for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t col = from; col < to; ++col) dst[r * stride + col] = v;
      }
    }
  }
  return any;
}

void ConcealDcPicture(uint8_t* y, uint8_t* cb, uint8_t* cr, const bool* lost, uint32_t width, uint32_t height) {
  int16_t values[DamageMap::kLumaColumns * DamageMap::kMaxLumaRows];
  uint8_t states[DamageMap::kLumaColumns * DamageMap::kMaxLumaRows];
  const uint32_t cells = width * height;
  if (cells > DamageMap::kLumaColumns * DamageMap::kMaxLumaRows) return;
  for (uint8_t* plane : {y, cb, cr}) {
    for (uint32_t c = 0; c < cells; ++c) {
      values[c] = static_cast<int16_t>(2 * plane[c]);
      states[c] = lost[c] ? kLost : kIntact;
    }
    Resolve({values, states, width, height});
    for (uint32_t c = 0; c < cells; ++c) {
      if (lost[c]) plane[c] = Clamp255(values[c] / 2.0f);
    }
  }
}

}  // namespace qel::dvengine::video
