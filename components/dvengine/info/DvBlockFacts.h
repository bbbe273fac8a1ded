// DvBlockFacts.h - every DIF block of one DV frame at its place
// (QelDvFrameFacts.h, DV_DIF_BLOCKS): section, ID, STA, pack values and
// audio slots, and, when asked, whether the video codes decode.
#ifndef QEL_DVENGINE_DV_BLOCK_FACTS_H
#define QEL_DVENGINE_DV_BLOCK_FACTS_H

#include <cstdint>

#include "QelDvFrameFacts.h"

namespace qel::dvengine {

// GetDifBlocks: `frameSize` bytes at `frame` (120000 or 144000; the system
// is found in the frame). DVENGINE_OK with *blocks filled; DVENGINE_E_NOTDV
// or DVENGINE_E_SYSTEM as GetFrameFacts, with *blocks zeroed but for its
// size; DVENGINE_E_ARGUMENT (nothing written) for a null pointer, another
// frame size, a record smaller than DV_DIF_BLOCKS or a flag other than
// DVBLOCKS_DECODE_VIDEO. Reads only the frame's bytes of its system.
[[nodiscard]] uint32_t DescribeDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags,
                                         DV_DIF_BLOCKS* blocks, uint32_t blocksSize);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_BLOCK_FACTS_H
