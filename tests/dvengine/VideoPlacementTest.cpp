// Macroblock placement: the published check positions of the three layouts,
// and every picture sample covered by exactly one macroblock.
#include <gtest/gtest.h>

#include <vector>

#include "video/DvMacroblockPlacement.h"

namespace qel::dvengine::video {
namespace {

// Checks PlaceMacroblock in two independent ways. A table of worked positions pins the origin and
// shape of chosen macroblocks, so a wrong order of segments or sequences shows up even where the
// picture would still be fully covered. A second test walks the macroblocks of a whole frame and
// counts how often each luma sample is hit, which finds gaps and overlaps at positions the table
// does not list.
struct PlaceCase {
  const char* layout;
  bool is420;
  uint32_t n;  // DIF sequences
  uint32_t i, k;
  uint32_t xy[5][2];  // luma origins of macroblocks m = 0..4
  // A 32-wide macroblock at x 704 would end at 736, past the 720 samples of a line, so 4:1:1 uses
  // a 16-wide shape there. The 4:2:0 rows keep -1 even at x 704 because they have one shape
  // throughout.
  int edge;           // m of a right-edge macroblock, or -1
};

// Within a layout, raising i by one moves a macroblock 48 lines down, wrapping at the picture
// height. In 525 4:1:1 with k 26 and m 0, y is 112 for i 0; for i 9 it is 112 + 432 = 544, less
// 480, so 64.
const PlaceCase kCases[] = {
    {"525 4:1:1", false, 10, 0, 0, {{288, 96}, {128, 312}, {416, 408}, {0, 0}, {576, 192}}, -1},
    {"525 4:1:1", false, 10, 0, 1, {{288, 104}, {128, 320}, {416, 416}, {0, 8}, {576, 200}}, -1},
    {"525 4:1:1", false, 10, 0, 26, {{416, 112}, {256, 328}, {544, 424}, {128, 16}, {704, 224}}, 4},
    {"525 4:1:1", false, 10, 1, 0, {{288, 144}, {128, 360}, {416, 456}, {0, 48}, {576, 240}}, -1},
    {"525 4:1:1", false, 10, 3, 13, {{352, 248}, {192, 464}, {480, 80}, {64, 152}, {640, 344}}, -1},
    {"525 4:1:1", false, 10, 9, 26, {{416, 64}, {256, 280}, {544, 376}, {128, 448}, {704, 176}}, 4},
    {"625 4:2:0", true, 12, 0, 0, {{288, 96}, {144, 288}, {432, 384}, {0, 0}, {576, 192}}, -1},
    {"625 4:2:0", true, 12, 0, 1, {{288, 112}, {144, 304}, {432, 400}, {0, 16}, {576, 208}}, -1},
    {"625 4:2:0", true, 12, 0, 26, {{416, 128}, {272, 320}, {560, 416}, {128, 32}, {704, 224}}, -1},
    {"625 4:2:0", true, 12, 1, 0, {{288, 144}, {144, 336}, {432, 432}, {0, 48}, {576, 240}}, -1},
    {"625 4:2:0", true, 12, 3, 13, {{352, 256}, {208, 448}, {496, 544}, {64, 160}, {640, 352}}, -1},
    {"625 4:2:0", true, 12, 11, 26, {{416, 80}, {272, 272}, {560, 368}, {128, 560}, {704, 176}}, -1},
    {"625 4:1:1", false, 12, 0, 0, {{288, 96}, {128, 312}, {416, 408}, {0, 0}, {576, 192}}, -1},
    {"625 4:1:1", false, 12, 0, 26, {{416, 112}, {256, 328}, {544, 424}, {128, 16}, {704, 224}}, 4},
    {"625 4:1:1", false, 12, 3, 13, {{352, 248}, {192, 464}, {480, 560}, {64, 152}, {640, 344}}, -1},
    {"625 4:1:1", false, 12, 11, 26, {{416, 64}, {256, 280}, {544, 376}, {128, 544}, {704, 176}}, 4},
};

TEST(VideoPlacement, CheckPositions) {
  for (const PlaceCase& c : kCases) {
    for (uint32_t m = 0; m < 5; ++m) {
      const MacroblockPlace p = PlaceMacroblock(c.is420, c.n, c.i, c.k, m);
      EXPECT_EQ(p.x, c.xy[m][0]) << c.layout << " i " << c.i << " k " << c.k << " m " << m;
      EXPECT_EQ(p.y, c.xy[m][1]) << c.layout << " i " << c.i << " k " << c.k << " m " << m;
      const MacroblockShape want = c.is420 ? kShape420 : int(m) == c.edge ? kShape411Edge : kShape411;
      EXPECT_EQ(p.shape, want) << c.layout << " i " << c.i << " k " << c.k << " m " << m;
    }
  }
}

TEST(VideoPlacement, EverySampleCoveredOnce) {
  struct Layout {
    const char* name;
    bool is420;
    uint32_t n;
  };
  for (const Layout& l : {Layout{"525 4:1:1", false, 10}, Layout{"625 4:2:0", true, 12}, Layout{"625 4:1:1", false, 12}}) {
    const uint32_t height = 48 * l.n;
    std::vector<int> cover(720 * height, 0);
    for (uint32_t i = 0; i < l.n; ++i) {
      for (uint32_t k = 0; k < kSegmentsPerSequence; ++k) {
        for (uint32_t m = 0; m < 5; ++m) {
          const MacroblockPlace p = PlaceMacroblock(l.is420, l.n, i, k, m);
          const uint32_t w = p.shape == kShape411 ? 32 : 16, h = p.shape == kShape411 ? 8 : 16;
          // The bounds must hold before the counting below: an x past 720 would be counted in the
          // next line, and a y past the height would write outside the vector.
          ASSERT_LE(p.x + w, 720u) << l.name;
          ASSERT_LE(p.y + h, height) << l.name;
          if (p.shape == kShape411Edge) {
            EXPECT_EQ(p.x, 704u);
          }
          for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) ++cover[(p.y + y) * 720 + p.x + x];
          }
        }
      }
    }
    // A gap leaves 0 and an overlap 2 or more. The assertion stops at the first bad sample.
    for (size_t s = 0; s < cover.size(); ++s) ASSERT_EQ(cover[s], 1) << l.name << " sample " << s;
  }
}

}  // namespace
}  // namespace qel::dvengine::video
