// The copy of a sample range out of the frames: the host's buffer and the
// request's result.
#include "dv/FrameAudioCopy.h"

#include "QelUtility.h"

namespace qel::dv {

bool SampleSink::CopyOverlap(const uint8_t* pcm, int64_t first, int64_t count, int64_t start, int64_t end) {
  const int64_t from = first > start ? first : start;
  const int64_t to = first + count < end ? first + count : end;
  if (to <= from) return false;
  if (m_room > 0) {
    // Offsets and lengths are below one frame's count.
    const uint32_t bytes = static_cast<uint32_t>(to - from) * m_sampleBytes;
    const uint32_t copied = bytes < m_room ? bytes : m_room;
    QelMemory::Copy(m_out, m_room, pcm + static_cast<uint32_t>(from - first) * m_sampleBytes, copied);
    m_out += copied;
    m_room -= copied;
    m_written += copied;
  }
  return true;
}

void CopyOutcomeFlags::Note(const FrameSound& sound) {
  silenced = silenced || sound.IsSilence();
  concealed = concealed || sound.concealed;
  anyRead = anyRead || sound.WasRead();
  if (sound.source == FrameSound::Source::Unreadable) readFailure = sound.readFailure;
}

uint32_t CopyOutcome::Result() const {
  // Nothing of the request could be read: no sound was served (the silence
  // written stays, and the byte count says how much).
  if (!anyRead && readFailure != DVAVI_OK) return readFailure;
  if (!covered) return DVAVI_W_ENDOFSTREAM;
  if (silenced) return DVAVI_W_AUDIOSILENCE;
  if (concealed) return DVAVI_W_CONCEALED;
  return DVAVI_OK;
}

}  // namespace qel::dv
