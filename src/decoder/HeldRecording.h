// HeldRecording.h - the stored frames of whichever recording the decoder
// holds, for the frame object, which is made with the decoder, before the
// recording is opened. No recording held: no frames.
#ifndef QEL_DECODER_HELD_RECORDING_H
#define QEL_DECODER_HELD_RECORDING_H

#include <cstdint>
#include <memory>

#include "dv/StoredFrames.h"
#include "recording/IStoredRecording.h"

namespace qel::decoder {

class HeldRecordingFrames final : public dv::IStoredFrames {
 public:
  // held: the decoder's member, which outlives the view.
  explicit HeldRecordingFrames(const std::unique_ptr<recording::IStoredRecording>& held) : m_held(held) {}
  uint32_t Count() const override { return m_held ? m_held->Count() : 0; }
  uint32_t ChunkBytes() const override { return m_held ? m_held->ChunkBytes() : 0; }
  bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) override {
    return m_held && m_held->Read(index, buffer, room, least, stored);
  }

 private:
  const std::unique_ptr<recording::IStoredRecording>& m_held;
};

}  // namespace qel::decoder

#endif  // QEL_DECODER_HELD_RECORDING_H
