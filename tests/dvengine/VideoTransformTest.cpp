// The fast inverse DCTs against the reference sums, on random blocks shaped
// like decoded DV blocks (a DC with its +1024 offset, AC falling off with
// frequency) and on extreme ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "video/DvIdct.h"

namespace qel::dvengine::video {
namespace {

using Transform = void (*)(const int16_t*, uint8_t*, ptrdiff_t);

struct TransformPair {
  const char* name;
  Transform fast;
  Transform reference;
};

const TransformPair kTransforms[] = {
    {"8-8", Idct88, ReferenceIdct88},
    {"2-4-8", Idct248, ReferenceIdct248},
};

void RandomBlock(std::mt19937& rng, int16_t coef[64], int scale, double density) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 64; ++i) {
    const int v = i / 8, h = i % 8;
    const int limit = scale / (1 + v + h);
    coef[i] = u(rng) < density ? static_cast<int16_t>(std::uniform_int_distribution<int>(-limit, limit)(rng)) : 0;
  }
  coef[0] = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 2044)(rng));
}

TEST(VideoTransform, FastMatchesReferenceOnRandomBlocks) {
  std::mt19937 rng(1234);
  for (const TransformPair& t : kTransforms) {
    uint32_t samples = 0, differing = 0;
    int worst = 0;
    for (int n = 0; n < 6000; ++n) {
      int16_t coef[64];
      RandomBlock(rng, coef, n % 2 ? 600 : 2400, n % 3 ? 0.3 : 0.9);
      uint8_t fast[8 * 12] = {}, ref[64];
      t.fast(coef, fast, 12);  // a stride other than 8
      t.reference(coef, ref, 8);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int d = std::abs(fast[y * 12 + x] - ref[y * 8 + x]);
          worst = d > worst ? d : worst;
          differing += d != 0;
          ++samples;
        }
      }
    }
    EXPECT_LE(worst, 1) << t.name;
    // Only rounding of values within float error of a half may differ.
    EXPECT_LT(differing, samples / 1000) << t.name << ": " << differing << " of " << samples;
  }
}

TEST(VideoTransform, SaturatesInsteadOfWrapping) {
  for (const TransformPair& t : kTransforms) {
    int16_t coef[64] = {};
    uint8_t out[64];
    coef[0] = 32767;  // far above white
    t.fast(coef, out, 8);
    for (uint8_t s : out) EXPECT_EQ(s, 255) << t.name;
    coef[0] = -32768;  // far below black
    t.fast(coef, out, 8);
    for (uint8_t s : out) EXPECT_EQ(s, 0) << t.name;
    // Alternating extremes everywhere: every sample is 0 or 255 in the reference.
    for (int i = 0; i < 64; ++i) coef[i] = (i & 1) ? 32767 : -32768;
    uint8_t ref[64];
    t.fast(coef, out, 8);
    t.reference(coef, ref, 8);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(out[i], ref[i], 1) << t.name << " sample " << i;
  }
}

// A flat block is 128 + DC/2 with halves rounded down, whatever the mode, and
// the general transforms give the same on even DCs (no half to round).
TEST(VideoTransform, FlatBlocksAreExact) {
  for (int dc = -256; dc <= 255; ++dc) {
    uint8_t flat[64];
    const int16_t coef0 = static_cast<int16_t>(4 * dc + 1024);
    PutFlatBlock(coef0, flat, 8);
    const int expected = (dc + 256) >> 1;
    for (uint8_t s : flat) ASSERT_EQ(s, expected) << "dc " << dc;
    if (dc % 2 != 0) continue;
    for (const TransformPair& t : kTransforms) {
      int16_t coef[64] = {};
      coef[0] = coef0;
      uint8_t out[64];
      t.fast(coef, out, 8);
      for (uint8_t s : out) ASSERT_EQ(s, expected) << t.name << " dc " << dc;
    }
  }
}

// In a 2-4-8 block a pure difference coefficient shows as opposite signs on
// the two fields' lines: the rows of the block alternate.
TEST(VideoTransform, DifferencePartSeparatesTheFields) {
  int16_t coef[64] = {};
  coef[0] = 1024;   // mid grey
  coef[32] = 160;   // difference DC: field 1 lighter, field 2 darker
  uint8_t out[64], ref[64];
  Idct248(coef, out, 8);
  ReferenceIdct248(coef, ref, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(out[y * 8 + x], y % 2 == 0 ? 148 : 108) << y << "," << x;
      EXPECT_EQ(out[y * 8 + x], ref[y * 8 + x]);
    }
  }
}

}  // namespace
}  // namespace qel::dvengine::video
