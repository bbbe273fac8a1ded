// MemoryFrames.h - stored DV frames in memory for units that read through
// IStoredFrames: each frame is zeros with the tag of its number
// (ScriptedDvEngine::StampFrameTag), so the codec double knows it.
#ifndef QEL_TESTS_SUPPORT_MEMORY_FRAMES_H
#define QEL_TESTS_SUPPORT_MEMORY_FRAMES_H

#include <cstdint>
#include <cstring>
#include <set>

#include "dv/StoredFrames.h"
#include "support/ScriptedDvEngine.h"

namespace qel::test {

// `count` frames of `bytes` bytes; frames below unreadableBelow and those in
// `failing` cannot be read. A test may change every field at any time.
class MemoryFrames final : public qel::dv::IStoredFrames {
 public:
  MemoryFrames(uint32_t count, uint32_t bytes, uint32_t unreadableBelow = 0)
      : frameCount(count), chunkBytes(bytes), unreadableBelow(unreadableBelow) {}
  uint32_t Count() const override { return frameCount; }
  uint32_t ChunkBytes() const override { return chunkBytes; }
  bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) override {
    ++reads;
    if (index >= frameCount || index < unreadableBelow || failing.count(index) || chunkBytes < least) return false;
    const uint32_t n = room < chunkBytes ? room : chunkBytes;
    std::memset(buffer, fill, n);
    if (n >= 8) ScriptedDvEngine::StampFrameTag(buffer, index, chunkBytes);
    *stored = chunkBytes;
    return true;
  }

  uint32_t frameCount;
  uint32_t chunkBytes;
  uint32_t unreadableBelow;
  uint8_t fill = 0;
  std::set<uint32_t> failing;
  uint32_t reads = 0;  // calls of Read, failed ones too
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_MEMORY_FRAMES_H
