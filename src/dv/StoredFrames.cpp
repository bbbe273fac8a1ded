// Reading a stored frame at the size of the DV system the codec found.
#include "dv/StoredFrames.h"

#include <cstring>

#include "QelDvAviDecode.h"
#include "platform/QelUtility.h"

namespace qel::dv {

uint32_t ReadStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes) {
  if (!buffer || frameBytes == 0) return DVAVI_E_READ;
  const uint32_t index = static_cast<uint32_t>(frame);
  const uint32_t chunkBytes = frames.ChunkBytes();
  if (chunkBytes <= frameBytes) {
    if (!frames.Read(index, buffer)) return DVAVI_E_READ;
    std::memset(static_cast<uint8_t*>(buffer) + chunkBytes, 0, frameBytes - chunkBytes);
    return DVAVI_OK;
  }

  // The file's chunks are larger than a frame of the system the codec found
  // in frame 0: the frame is the first frameBytes bytes of its chunk.
  QelMemory chunk;
  void* whole = nullptr;
  if (!chunk.Initialize(&whole, chunkBytes, 16)) return DVAVI_E_READ;
  if (!frames.Read(index, whole)) return DVAVI_E_READ;
  std::memcpy(buffer, whole, frameBytes);
  return DVAVI_OK;
}

uint32_t ReadWholeStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes) {
  if (frames.ChunkBytes() < frameBytes) return DVAVI_E_READ;
  return ReadStoredFrame(frames, frame, buffer, frameBytes);
}

}  // namespace qel::dv
