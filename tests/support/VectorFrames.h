// VectorFrames.h - real DV frames held in memory, served as stored through
// IStoredFrames: for tests that build frames with the codec's fixtures and
// the audio writer and read them through the frame object.
#ifndef QEL_TESTS_SUPPORT_VECTOR_FRAMES_H
#define QEL_TESTS_SUPPORT_VECTOR_FRAMES_H

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "dv/StoredFrames.h"

namespace qel::test {

class VectorFrames final : public qel::dv::IStoredFrames {
 public:
  explicit VectorFrames(uint32_t frameSize) : m_frameSize(frameSize) {}
  uint32_t Count() const override { return static_cast<uint32_t>(frames.size()); }
  uint32_t ChunkBytes() const override { return m_frameSize; }
  bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) override {
    if (index >= frames.size() || m_frameSize < least || unreadable.count(index)) return false;
    std::memcpy(buffer, frames[index].data(), room < m_frameSize ? room : m_frameSize);
    *stored = m_frameSize;
    return true;
  }
  std::vector<std::vector<uint8_t>> frames;  // each of the frame size
  std::set<uint32_t> unreadable;             // frames whose read fails

 private:
  uint32_t m_frameSize;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_VECTOR_FRAMES_H
