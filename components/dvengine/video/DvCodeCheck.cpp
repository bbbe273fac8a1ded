/*
 * Runs the segment decoder over each video segment and keeps only its damage verdicts, dropping
 * the coefficients. A segment's macroblocks are decoded together, so its blocks are gathered
 * first, then decoded, then judged.
 */
#include "video/DvCodeCheck.h"

#include "video/DvConcealment.h"
#include "video/DvMacroblockPlacement.h"
#include "video/DvSegmentDecoder.h"

namespace qel::dvengine::video {

// The caller provides kind.sequences * 135 entries; each one is written.
void FindUndecodableVideoBlocks(const uint8_t* frame, const DvFrameKind& kind, bool* undecodable) {
  CoefficientMacroblock mbs[kMacroblocksPerSegment];
  for (uint32_t i = 0; i < kind.sequences; ++i) {
    for (uint32_t k = 0; k < kSegmentsPerSequence; ++k) {
      const uint8_t* blocks[kMacroblocksPerSegment];
      bool usable[kMacroblocksPerSegment];
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
        const uint32_t b = 5 * k + m;
        blocks[m] = frame + VideoBlockOffset(i, b);
        usable[m] = IsUsableVideoBlock(blocks[m], i, b);
        if (!usable[m]) blocks[m] = kLostVideoBlock;
      }
      const bool damaged = DecodeSegment(blocks, mbs) != 0;
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
        // Without usable[m], a block swapped for kLostVideoBlock could be reported as undecodable.
        undecodable[i * kVideoBlocksPerSequence + 5 * k + m] =
            damaged && usable[m] && (mbs[m].damaged || mbs[m].damagedBlocks != 0);
      }
    }
  }
}

}  // namespace qel::dvengine::video
