// Reading a stored frame at the size of the DV system the codec found.
#include "dv/StoredFrames.h"

#include <cstring>

#include "QelDvAviDecode.h"

namespace qel::dv {
namespace {

// The one rule for a frame stored in another size than the frame read: its
// first frameBytes bytes, or all it holds followed by zeros; `least` bytes
// it must hold. The frame number is checked whole before it narrows to the
// source's 32 bits.
uint32_t ReadCutOrPadded(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes, uint32_t least) {
  if (!buffer || frameBytes == 0 || frame < 0 || frame >= int64_t{frames.Count()}) return DVAVI_E_READ;
  uint32_t stored = 0;
  if (!frames.Read(static_cast<uint32_t>(frame), buffer, frameBytes, least, &stored)) return DVAVI_E_READ;
  if (stored < frameBytes) std::memset(static_cast<uint8_t*>(buffer) + stored, 0, frameBytes - stored);
  return DVAVI_OK;
}

}  // namespace

uint32_t ReadStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes) {
  return ReadCutOrPadded(frames, frame, buffer, frameBytes, 0);
}

uint32_t ReadWholeStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes) {
  if (!buffer || frameBytes == 0 || frame < 0 || frame >= int64_t{frames.Count()}) return DVAVI_E_READ;
  uint32_t stored = 0;
  if (!frames.Read(static_cast<uint32_t>(frame), buffer, frameBytes, frameBytes, &stored)) return DVAVI_E_READ;
  // Larger than the frame only as the file's chunks are (525/60 frames in
  // 144000-byte chunks): a frame of the larger system among frames of the
  // smaller one is no frame of this size cut from its chunk.
  return stored == frameBytes || stored == frames.ChunkBytes() ? DVAVI_OK : DVAVI_E_READ;
}

}  // namespace qel::dv
