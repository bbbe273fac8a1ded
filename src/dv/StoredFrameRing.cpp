// The stored frames of one audio stream, kept by slot.
#include "dv/StoredFrameRing.h"

#include <new>

namespace qel::dv {

bool StoredFrameRing::Reserve(uint32_t frames, uint32_t frameSize) {
  // A matching size keeps the frames already held; the m_bytes test sends a 0 by 0 request on to
  // fail.
  if (frames == m_frames && frameSize == m_frameSize && m_bytes) return true;
  Release();
  if (frames == 0 || frameSize == 0) return false;
  m_bytes.reset(new (std::nothrow) uint8_t[size_t{frames} * frameSize]);
  m_held.reset(new (std::nothrow) int64_t[frames]);
  if (!m_bytes || !m_held) {
    Release();
    return false;
  }
  m_frames = frames;
  m_frameSize = frameSize;
  // Must follow the setting of m_frames, its loop bound: the new array starts uninitialised.
  Forget();
  return true;
}

const uint8_t* StoredFrameRing::Find(int64_t frame) const {
  // With 8 slots, frames 3 and 11 share slot 3, so the held number decides. Zero room is tested
  // first because SlotOf divides by it.
  if (m_frames == 0 || frame < 0 || m_held[SlotOf(frame)] != frame) return nullptr;
  return m_bytes.get() + size_t{SlotOf(frame)} * m_frameSize;
}

uint8_t* StoredFrameRing::Take(int64_t frame) {
  if (m_frames == 0 || frame < 0) return nullptr;
  // Emptied before the caller overwrites the bytes, so a failed read without Hold is never found.
  m_held[SlotOf(frame)] = -1;
  return m_bytes.get() + size_t{SlotOf(frame)} * m_frameSize;
}

void StoredFrameRing::Hold(int64_t frame) {
  if (m_frames != 0 && frame >= 0) m_held[SlotOf(frame)] = frame;
}

void StoredFrameRing::Forget() {
  for (uint32_t i = 0; i < m_frames; ++i) m_held[i] = -1;
}

void StoredFrameRing::Release() {
  m_bytes.reset();
  m_held.reset();
  m_frames = 0;
  m_frameSize = 0;
}

}  // namespace qel::dv
