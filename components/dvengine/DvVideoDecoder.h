// DvVideoDecoder.h - the picture decoder of QelDvEngine: one DV25 frame
// (IEC 61834-2 525/60 4:1:1 and 625/50 4:2:0, SMPTE 314M DVCPRO25 625/50
// 4:1:1, told apart by the header's APT) into a picture of the formats of
// QelDvEngine.h.
//
// Thread safety: re-entrant, no shared mutable state; any number of threads
// may decode at once. Scratch lives on the calling thread's stack (about
// 32 KB); nothing is allocated. DVVIDEO_FLAG_THREADS shares the frame with
// the helpers of `workers` (workers/WorkerPool.h), which the caller owns;
// without workers the calling thread decodes alone, to the same picture.
#ifndef QEL_DVENGINE_DV_VIDEO_DECODER_H
#define QEL_DVENGINE_DV_VIDEO_DECODER_H

#include <cstdint>

#include "QelDvEngine.h"

namespace qel::dvengine {

// Decodes the picture of `frame`.
//
// frame, frameSize: one whole stored frame, 120000 (525/60) or 144000
//   (625/50) bytes; any other size is DVENGINE_E_ARGUMENT. Only these bytes
//   are read, whatever they hold.
// dst, dstSize: the picture buffer and, on entry, its room in bytes. With
//   format DVVIDEO_FORMAT_STORED and both null, the frame is only checked.
//   On success *dstSize is set to the bytes written; when the room is too
//   small the call fails with DVENGINE_E_SPACE, sets *dstSize to the bytes
//   needed and writes nothing into dst.
// format, flags: DVVIDEO_FORMAT_* and DVVIDEO_FLAG_*; the stored format
//   ignores the flags, whatever they are (a host may pass its usual ones),
//   and copies the frame into dst when one is given.
//
// Results:
//   DVENGINE_OK           the picture is written (or the frame checked)
//   DVENGINE_W_CONCEALED  the picture is written, but damaged macroblocks
//                         were concealed (flat from their DC, or grey)
//   DVENGINE_E_ARGUMENT   null frame, wrong frameSize, dstSize null where a
//                         picture is asked for, or dst null with enough room
//   DVENGINE_E_FORMAT     unknown format, an unknown flag bit with a
//                         picture format, or flags the format does not take
//                         (planar no FLIP, the DC picture no THREADS)
//   DVENGINE_E_NOTDV      the bytes are no DV25 frame (CheckFrame of
//                         dif/DifFrame.h: no header block, or most blocks
//                         without the ID of their place)
//   DVENGINE_E_SYSTEM     the frame's header says the other system
//   DVENGINE_E_SPACE      *dstSize is smaller than the picture
class WorkerPool;

[[nodiscard]] uint32_t DecodeDvVideo(const uint8_t* frame, uint32_t frameSize, void* dst, uint32_t* dstSize,
                                     uint32_t format, uint32_t flags, WorkerPool* workers = nullptr);

struct DvFrameKind;

// DecodeDvVideo for a frame that the caller has already checked with
// CheckFrame (dif/DifFrame.h), which gave `kind`: the same results without
// checking the frame a second time (that check costs about as much as a
// tenth of the DC picture). kind.sequences tells the frame size.
[[nodiscard]] uint32_t DecodeDvVideoChecked(const uint8_t* frame, const DvFrameKind& kind, void* dst, uint32_t* dstSize,
                              uint32_t format, uint32_t flags, WorkerPool* workers = nullptr);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_VIDEO_DECODER_H
