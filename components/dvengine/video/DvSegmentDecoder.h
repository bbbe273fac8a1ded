// DvSegmentDecoder.h - entropy decoding of one DV25 video segment: the five
// compressed macroblocks of five consecutive video DIF blocks, which share
// their spare bits (IEC 61834-2 video, the three-pass distribution of AC
// bits over block, macroblock and segment).
//
// Output per block: its de-quantised, inverse-weighted coefficients, ready
// for the inverse DCT. Re-entrant: all state is in the caller's objects.
#ifndef QEL_DVENGINE_VIDEO_DV_SEGMENT_DECODER_H
#define QEL_DVENGINE_VIDEO_DV_SEGMENT_DECODER_H

#include <cstdint>

#include "dif/VideoDifBlock.h"

namespace qel::dvengine::video {

constexpr uint32_t kBlocksPerMacroblock = kDctBlocksPerMacroblock;  // Y0 Y1 Y2 Y3 Cr Cb
constexpr uint32_t kMacroblocksPerSegment = 5;  // one per video DIF block

struct CoefficientBlock {
  // Coefficients at position 8 * row + column: 8-8 blocks in the ordinary
  // layout, 2-4-8 blocks with the sum part in rows 0-3 and the difference
  // part in rows 4-7. coef[0] = 4 x DC + 1024: the +128 pixel offset is
  // folded into the DC, so the inverse DCT gives the samples directly.
  // coef[1..63] hold the block's AC only when acUsed is set; otherwise the
  // block is flat and they are not written (whatever they held stays).
  alignas(16) int16_t coef[64];
  uint8_t is248;   // m0: 2-4-8 DCT
  uint8_t acUsed;  // 0 when no AC coefficient is used (a flat block, or a concealed one)
};

struct CoefficientMacroblock {
  CoefficientBlock block[kBlocksPerMacroblock];
  // DIF blocks whose section type is not video carry no picture; such a
  // macroblock is left flat mid-grey (all DC 0). Blocks whose code ran past
  // the 64th coefficient keep only their DC (concealment).
  uint8_t damaged;
  // Bit b: block b's AC codes ran past the block or found no end (it keeps
  // its DC, and what it decoded before). 0 when `damaged` is set.
  uint8_t damagedBlocks;
};

// Decodes one segment. difBlocks: the five 80-byte video DIF blocks in DIF
// order (each at least 80 readable bytes; nothing outside them is read).
// Returns the number of blocks found damaged (0 for a clean segment).
// Reads the codes through the stream reader of the build's processor.
[[nodiscard]] uint32_t DecodeSegment(const uint8_t* const difBlocks[kMacroblocksPerSegment],
                       CoefficientMacroblock out[kMacroblocksPerSegment]);

// DecodeSegment through a given stream reader, BitCache64 or BitCache32
// (video/DvVlc.h): both are built everywhere, so that the tests can hold
// them to each other.
template <class Cache>
[[nodiscard]] uint32_t DecodeSegmentWith(const uint8_t* const difBlocks[kMacroblocksPerSegment],
                                         CoefficientMacroblock out[kMacroblocksPerSegment]);

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_SEGMENT_DECODER_H
