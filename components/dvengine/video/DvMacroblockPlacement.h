// DvMacroblockPlacement.h - where each compressed macroblock of a DV25 frame
// belongs in the picture (IEC 61834-2 and SMPTE 314M video: superblocks,
// video segments and the macroblock shuffle).
//
// The picture is n rows (10 at 525/60, 12 at 625/50) x 5 columns of
// superblocks of 27 macroblocks. Video segment k of DIF sequence i holds
// macroblock k of five superblocks spread over the picture.
#ifndef QEL_DVENGINE_VIDEO_DV_MACROBLOCK_PLACEMENT_H
#define QEL_DVENGINE_VIDEO_DV_MACROBLOCK_PLACEMENT_H

#include <cstdint>

namespace qel::dvengine::video {

enum MacroblockShape : uint8_t {
  kShape411,      // 32 x 8 luma (Y0..Y3 side by side), chroma 8 x 8 at (x / 4, y)
  kShape420,      // 16 x 16 luma (Y0 Y1 over Y2 Y3), chroma 8 x 8 at (x / 2, y / 2)
  kShape411Edge,  // 4:1:1 right edge, x = 704: 16 x 16 luma; chroma 4 x 16 at
                  // (176, y), folded in its block: columns 0-3 hold lines 0-7,
                  // columns 4-7 lines 8-15
};

struct MacroblockPlace {
  uint32_t x;  // luma origin
  uint32_t y;
  MacroblockShape shape;
};

constexpr uint32_t kSegmentsPerSequence = 27;

// Macroblock m (0..4, DIF order in the segment) of video segment k (0..26)
// of DIF sequence i (0..n-1), for a picture of n superblock rows.
inline MacroblockPlace PlaceMacroblock(bool is420, uint32_t n, uint32_t i, uint32_t k, uint32_t m) {
  static constexpr uint8_t kRowOffset[5] = {2, 6, 8, 0, 4};
  static constexpr uint8_t kColumn[5] = {2, 1, 3, 0, 4};
  const uint32_t sRow = (i + kRowOffset[m]) % n;
  const uint32_t sCol = kColumn[m];
  if (is420) {  // superblock: 9 x 3 macroblocks of 16 x 16, down, up, down...
    const uint32_t col = k / 3;
    const uint32_t row = (col & 1) ? 2 - k % 3 : k % 3;
    return {16 * (9 * sCol + col), 16 * (3 * sRow + row), kShape420};
  }
  // 4:1:1 superblock: 4.5 columns of 6 macroblocks of 32 x 8, serpentine;
  // odd superblock columns start half way down their first column.
  static constexpr uint8_t kFirstColumn[5] = {0, 4, 9, 13, 18};
  const uint32_t q = (sCol & 1) ? k + 3 : k;
  const uint32_t col = q / 6;
  const uint32_t row = (col & 1) ? 5 - q % 6 : q % 6;
  const uint32_t mbCol = kFirstColumn[sCol] + col;
  if (mbCol < 22) return {32 * mbCol, 8 * (6 * sRow + row), kShape411};
  return {704, 8 * (6 * sRow + 2 * row), kShape411Edge};
}

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_MACROBLOCK_PLACEMENT_H
