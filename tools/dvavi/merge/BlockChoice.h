// BlockChoice.h - one frame of the tape made from the copies the transfers
// hold of it, DIF block by DIF block.
//
// At each place the copies that hold what was recorded there (IsIntactBlock)
// win over those that do not; among them the content most copies agree on,
// byte for byte; where as many disagree (two transfers), the copy whose
// video codes decode, then the best copy of the frame's. Where no copy is
// intact the least damaged one is taken: for video a macroblock the deck
// took from another frame before codes that fail, STA errors and lost
// blocks; for audio the fewest error-coded samples; for header, subcode and
// VAUX the fewest impossible packs. The sound of each half of the frame
// comes only from copies whose AAUX source packs agree on its samples and
// format, so its shuffle stays whole: from one copy alone where no other
// agrees with it.
//
// The result is checked against the best copy (the one with the fewest
// damaged blocks): with the video codes decoded, the merged frame may hold
// no more blocks the decoder conceals, and no more error-coded samples;
// else the best copy is taken whole.
#ifndef DVAVI_BLOCK_CHOICE_H
#define DVAVI_BLOCK_CHOICE_H

#include "merge/MergeInput.h"

#include <cstdint>
#include <vector>

namespace qel::dvavi {

struct MergedFrame {
  // The frame's bytes: the best copy's own, or `mixed` where other copies
  // gave blocks. Valid while the copies are held.
  const std::vector<uint8_t>* frame = nullptr;
  std::vector<uint8_t> mixed;
  // Per DIF block (150 x sequences): the copy (index into the copies) whose
  // block it is.
  std::vector<uint8_t> source;
  size_t best = 0;                // the copy with the fewest damaged blocks
  uint32_t blocksReplaced = 0;    // blocks that differ from the best copy's
  uint32_t blocksDamaged = 0;     // blocks no copy held intact
  bool tookBestWhole = false;     // the check found the mix worse than the best copy
};

// The frame made of `copies` (one or more, of the same system) into *out,
// whose buffers are kept from one frame to the next. codec: dvavi's
// instance, for decoding video codes where the choice or the check needs
// them.
void MergeCopies(const std::vector<FramePtr>& copies, IQelDvEngine* codec, MergedFrame* out);

}  // namespace qel::dvavi

#endif  // DVAVI_BLOCK_CHOICE_H
