// DvConcealment.h - concealment of the damaged macroblocks of a DV25 picture
// from the intact ones around them, in the same frame.
//
// A macroblock is lost when its video DIF block cannot be trusted: not of
// the video section or not carrying the ID of its place (a dropout or a
// block of another place), or flagged in error by the deck (STA, see
// IsFlaggedInError). A block whose AC codes fail to decode keeps its DC
// where the DC agrees with its neighbours, else it is lost too. Lost blocks
// are drawn from the neighbours' block means (DC coefficients, read at
// their fixed places): luma as the smooth surface through the means of the
// nearest intact blocks, chroma as their weighted mean. A frame without any
// damage is never touched, so its picture is exactly the plain decode.
//
// Re-entrant: all state is the caller's. Scratch on the stack: about 40 KB,
// only while concealing.
#ifndef QEL_DVENGINE_VIDEO_DV_CONCEALMENT_H
#define QEL_DVENGINE_VIDEO_DV_CONCEALMENT_H

#include <cstdint>

#include "dif/DifFrame.h"
#include "video/DvMacroblockPlacement.h"
#include "video/DvPictureWriter.h"
#include "video/DvSegmentDecoder.h"

namespace qel::dvengine::video {

// The damage of each macroblock of a frame, as the decode found it, at
// MacroblockIndex(i, k, m): kMacroblockLost, or bit b set for block b
// (0..5) whose AC codes could not be decoded; 0 for an intact one.
constexpr uint32_t kMaxMacroblocks = kSequences625 * kSegmentsPerSequence * kMacroblocksPerSegment;  // 1620
constexpr uint8_t kMacroblockLost = 0x80;
inline uint32_t MacroblockIndex(uint32_t i, uint32_t k, uint32_t m) {
  return (i * kSegmentsPerSequence + k) * kMacroblocksPerSegment + m;
}

// STA (byte 3 b7..b4, SMPTE 314M): 0 no error; even codes 2 to 14 say the
// deck replaced the macroblock by one of a neighbouring frame (its data is
// a whole macroblock and is decoded); 7 "error code within the macroblock"
// and 15 "error, position unknown" say its data is wrong. The odd codes,
// the reserved ones among them, are taken as errors.
inline bool IsFlaggedInError(const uint8_t* difBlock) { return (difBlock[3] & 0x10) != 0; }

// The video DIF block of sequence i, video block b (0..134) can be decoded:
// it carries the ID of its place and is not flagged in error.
inline bool IsUsableVideoBlock(const uint8_t* difBlock, uint32_t i, uint32_t b) {
  return HasBlockId(difBlock, kSectionVideo, i, b) && !IsFlaggedInError(difBlock);
}

// A video DIF block that the segment decoder takes as lost (no video
// section), given to it in place of a block that is not usable, so that no
// bit of that block is decoded into its segment's other macroblocks.
extern const uint8_t kLostVideoBlock[kDifBlockSize];

// What is known of a damaged frame's blocks: the block means (DC + 256,
// in half levels) and, per block, whether it is intact, lost, or awaiting
// the check of its DC. Built by MapDamage, then read by ConcealMacroblock.
struct DamageMap {
  static constexpr uint32_t kLumaColumns = 90, kMaxLumaRows = 72;
  static constexpr uint32_t kMaxChromaCells = 45 * 36 > 23 * 72 ? 45 * 36 : 23 * 72;
  bool is420 = false;
  uint32_t sequences = 0;
  uint32_t lumaRows = 0;                  // 6 per DIF sequence
  uint32_t chromaColumns = 0, chromaRows = 0;  // 45 x 3n (4:2:0) or 23 x 6n (4:1:1, column 22 the edge)
  int16_t luma[kLumaColumns * kMaxLumaRows];
  uint8_t lumaState[kLumaColumns * kMaxLumaRows];
  int16_t chroma[2][kMaxChromaCells];  // Cr, Cb
  uint8_t chromaState[2][kMaxChromaCells];
  uint32_t concealedBlocks = 0;
};

// Fills `map` from the frame and the damage its decode found; lost blocks
// get the estimate from their neighbours. Returns the blocks to conceal (0:
// the picture stays as decoded).
uint32_t MapDamage(const uint8_t* frame, const DvFrameKind& kind, const uint8_t status[kMaxMacroblocks],
                   DamageMap* map);

// Overwrites the lost blocks of the macroblock at `place` in px (as the
// decode reconstructed it) with their concealment; false when none of its
// blocks is lost.
bool ConcealMacroblock(const DamageMap& map, const MacroblockPlace& place, MacroblockPixels& px);

// The DC picture: y, cb, cr are the 90-column planes of one sample per
// luma block (cb and cr repeating their chroma block's value), `lost` the
// luma cells whose macroblock is lost. Their samples are replaced by the
// weighted mean of the nearest intact cells.
void ConcealDcPicture(uint8_t* y, uint8_t* cb, uint8_t* cr, const bool* lost, uint32_t width, uint32_t height);

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_CONCEALMENT_H
