// DvCodeCheck.h - which video DIF blocks of a frame hold codes that do not
// decode: the entropy decoding of every segment as the picture decoder does
// it, without the inverse DCT or any picture.
#ifndef QEL_DVENGINE_VIDEO_DV_CODE_CHECK_H
#define QEL_DVENGINE_VIDEO_DV_CODE_CHECK_H

#include <cstdint>

#include "dif/DifFrame.h"

namespace qel::dvengine::video {

// undecodable[seq * 135 + b] is set to true for video block b of sequence
// seq when the block is usable (in its place, not flagged in error) but the
// decode of its segment found its codes damaged; false otherwise. Blocks
// that are not usable are given to the decoder as lost, as the picture
// decoder does, so they do not count against their neighbours. Re-entrant,
// scratch on the stack.
void FindUndecodableVideoBlocks(const uint8_t* frame, const DvFrameKind& kind, bool* undecodable);

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_CODE_CHECK_H
