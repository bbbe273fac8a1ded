// RawDvStream.h - a raw DV stream (what dvgrab and many tools write as .dv
// or .dif): DIF frames back to back, no container. Frames are found by
// arithmetic, frame i at i x the frame size, so opening one reads only the
// first DIF blocks whatever the file's length.
#ifndef QEL_RAWDV_RAWDVSTREAM_H
#define QEL_RAWDV_RAWDVSTREAM_H

#include <cstdint>

#include "avi/read/AviByteSource.h"

namespace qel::rawdv {

struct RAW_DV_LAYOUT {
  uint32_t frameSize = 0;   // 120000 (525/60) or 144000 (625/50); 0: not raw DV
  uint32_t frameCount = 0;  // whole frames; a cut-short last frame is dropped
};

// True when the source begins with a DIF header block followed by a subcode
// block (IEC 61834-2 block IDs: SCT 0 then 1, sequence 0, block 0), and
// holds at least one whole frame of the system the header's DSF bit names;
// *layout then says where the frames are. False for a RIFF file and for
// anything else.
[[nodiscard]] bool ProbeRawDv(avi::IAviByteSource& source, RAW_DV_LAYOUT* layout);

}  // namespace qel::rawdv

#endif  // QEL_RAWDV_RAWDVSTREAM_H
