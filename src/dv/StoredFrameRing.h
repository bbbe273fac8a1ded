// StoredFrameRing.h - the stored frames one audio stream read last, kept so
// that the walk that counts a period's frames and the copy that decodes
// them read each frame from the file once: a frame of slot frame mod
// Capacity() stays until another frame takes its slot.
#ifndef QEL_DV_STORED_FRAME_RING_H
#define QEL_DV_STORED_FRAME_RING_H

#include <cstdint>
#include <memory>

namespace qel::dv {

class StoredFrameRing {
 public:
  // Room for `frames` frames of frameSize bytes each, all empty; false
  // without memory (the ring then holds nothing). Kept when the room is
  // already there.
  [[nodiscard]] bool Reserve(uint32_t frames, uint32_t frameSize);
  [[nodiscard]] uint32_t Capacity() const { return m_frames; }
  // The bytes of `frame`, or null when it is not held.
  [[nodiscard]] const uint8_t* Find(int64_t frame) const;
  // The slot of `frame` (0 <= frame), to be read into; it holds nothing
  // until Hold. Null when the ring has no room.
  [[nodiscard]] uint8_t* Take(int64_t frame);
  // The slot taken for `frame` now holds it.
  void Hold(int64_t frame);
  void Forget();
  void Release();

 private:
  [[nodiscard]] uint32_t SlotOf(int64_t frame) const { return static_cast<uint32_t>(frame % m_frames); }
  uint32_t m_frames = 0;
  uint32_t m_frameSize = 0;
  std::unique_ptr<uint8_t[]> m_bytes;
  std::unique_ptr<int64_t[]> m_held;  // per slot: the frame it holds, -1 for none
};

}  // namespace qel::dv

#endif  // QEL_DV_STORED_FRAME_RING_H
