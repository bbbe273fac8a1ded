// BlankDvFrame.h - a DV25 frame of a black picture without sound, built
// from the rules of IEC 61834-2, that the codec decodes into the picture
// that stands for a frame which cannot be decoded, in any format the host
// asks for.
#ifndef QEL_DV_BLANK_DV_FRAME_H
#define QEL_DV_BLANK_DV_FRAME_H

#include <cstdint>

namespace qel::dv {

// Writes the frame into `frame` (120000 bytes at 525/60, 144000 at 625/50).
// is420: a 625/50 consumer frame (APT 000, 4:2:0), else SMPTE 314M
// (APT 001, 4:1:1) at 625/50; 525/60 frames are 4:1:1 either way.
void MakeBlankDvFrame(uint8_t* frame, bool is625_50, bool is420);

}  // namespace qel::dv

#endif  // QEL_DV_BLANK_DV_FRAME_H
