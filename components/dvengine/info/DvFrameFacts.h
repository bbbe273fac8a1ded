// DvFrameFacts.h - the recording facts of one DV frame (QelDvFrameFacts.h),
// read from its packs and block headers without decoding picture or sound.
#ifndef QEL_DVENGINE_DV_FRAME_FACTS_H
#define QEL_DVENGINE_DV_FRAME_FACTS_H

#include <cstdint>

#include "QelDvFrameFacts.h"
#include "dif/DifFrame.h"

namespace qel::dvengine {

// The record of a frame whose facts are all unknown: no packs, aspect 4:3,
// the code bytes 0xFF, no blocks. What a refused frame is described as.
DV_FRAME_FACTS UnknownFrameFacts();

// Fills *facts from a frame the codec has classified (`kind`); reads only
// the frame's 12000 x kind.sequences bytes.
void ReadFrameFacts(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts);

// GetFrameFacts: `frameSize` bytes at `frame` (120000 or 144000; the system
// is found in the frame). DVENGINE_OK with *facts filled; for bytes that are
// no DV25 frame DVENGINE_E_NOTDV, and for a 625/50 frame in 120000 bytes
// DVENGINE_E_SYSTEM, each with *facts = UnknownFrameFacts();
// DVENGINE_E_ARGUMENT (nothing written) for a null pointer, another frame
// size or a record smaller than DV_FRAME_FACTS.
[[nodiscard]] uint32_t DescribeFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                                          uint32_t factsSize);

// GetFrameDamage: as DescribeFrameFacts, for the record of damage per DIF
// sequence; a refused frame's record is zeroed but for its size.
[[nodiscard]] uint32_t DescribeFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                                           uint32_t damageSize);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_FRAME_FACTS_H
