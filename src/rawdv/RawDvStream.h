// RawDvStream.h - a raw DV stream (what dvgrab and many tools write as .dv
// or .dif): DIF frames back to back, no container. Each frame is found by
// its own header blocks and sized by its own DSF bit, so a stream that
// changes system, lost or inserted bytes and a cut frame leave every other
// frame where it is.
//
// Opening reads the first blocks of every frame at the place the frame
// before it ends: one small read per frame, as the walk of an AVI file
// without index reads one chunk header per chunk. Only where no frame
// begins there are the bytes searched, byte by byte and to the end of the
// file if need be, for the next frame's header: through one window kept for
// the whole framing, filled by reads of 4 KiB doubling up to 64 KiB, so a
// search costs reads and time in proportion to the bytes it crosses and
// memory not at all.
#ifndef QEL_RAWDV_RAWDVSTREAM_H
#define QEL_RAWDV_RAWDVSTREAM_H

#include <cstdint>
#include <vector>

#include "recording/ByteSource.h"

namespace qel::rawdv {

// Frames one after another at `stride` bytes, each holding `stored` bytes:
// stride for whole frames, fewer for a frame cut short by lost bytes (a run
// of one frame).
struct RAW_DV_RUN {
  uint64_t offset = 0;  // of the run's first frame
  uint32_t firstFrame = 0;
  uint32_t count = 0;
  uint32_t stride = 0;  // 120000 (525/60) or 144000 (625/50)
  uint32_t stored = 0;
};

// Where the frames of a stream lie, and what lay between them.
struct RAW_DV_LAYOUT {
  std::vector<RAW_DV_RUN> runs;  // in frame and file order
  uint32_t frameCount = 0;
  uint32_t frameSize = 0;     // frame 0's system: 120000 or 144000; 0: not raw DV
  uint32_t framesCut = 0;     // frames served cut short (the rest concealed)
  uint32_t framesDropped = 0; // frame headers with less than a DIF sequence after them
  uint64_t bytesSkipped = 0;  // bytes between frames that belong to none
  // After the last frame: a frame cut by the file's end, or no frame. Whole
  // frames' places of zeros there are trailing bytes too, not frames: no
  // later frame keeps its number by them, and a file made to its size before
  // a capture, or still being written, ends in zeros where nothing was
  // recorded.
  uint64_t trailingBytes = 0;
};

// A frame cut shorter than one DIF sequence (150 blocks) is dropped.
constexpr uint32_t kLeastCutFrame = 150 * 80;

// True when the source begins with a DIF header block followed by a subcode
// block (IEC 61834-2 block IDs: SCT 0 then 1, sequence 0, block 0), and
// holds at least one whole frame of the system the header's DSF bit names;
// *layout then says where every frame is. False for a RIFF file, for
// anything else, and when memory is short.
[[nodiscard]] bool ProbeRawDv(recording::IByteSource& source, RAW_DV_LAYOUT* layout);

// Whether the DIF header and first subcode block of a frame lie at `offset`
// (false too when they cannot be read).
[[nodiscard]] bool RawDvFrameStartsAt(recording::IByteSource& source, uint64_t offset);

// Where frame `frame` lies and how many bytes it holds; false for a frame
// not below layout.frameCount.
[[nodiscard]] bool FindRawDvFrame(const RAW_DV_LAYOUT& layout, uint32_t frame, uint64_t* offset, uint32_t* stored);

}  // namespace qel::rawdv

#endif  // QEL_RAWDV_RAWDVSTREAM_H
