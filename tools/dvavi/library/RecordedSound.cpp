// A stream's sound as the frames recorded it, frame by frame.
#include "library/RecordedSound.h"

namespace qel::dvavi {

std::string RecordedFormatText(const RecordedFormat& format) {
  return std::to_string(format.sampleRate) + " Hz " + std::to_string(format.bits) + "-bit";
}

const RecordedFrame& CRecordedSound::Read(int64_t frame) {
  m_frame = RecordedFrame();
  const FrameRecord r = m_facts.Read(frame);
  if (!r.IsDv()) return m_frame;
  // 16-bit sound is one stream over both halves (its pack in the first);
  // 12-bit sound a stream per half.
  const bool linear = r.facts.audio[0].bits == 16;
  if (linear && m_stream != 0) return m_frame;
  const DV_AUDIO_BLOCK_FACTS& half = r.facts.audio[linear || m_stream == 0 ? 0 : 1];
  if (m_stream > 1 || half.state != DVFACTS_AUDIO_PRESENT || half.samples == 0) return m_frame;
  m_frame.format = RecordedFormat{half.sampleRate, half.bits};
  m_frame.pcm.assign(size_t{half.samples} * 2, 0);
  uint32_t count = half.samples;
  const uint32_t result = m_facts.DecodeAudio(m_stream, half.sampleRate, m_frame.pcm.data(), &count);
  if (result == DVENGINE_OK || result == DVENGINE_W_CONCEALED) {
    m_frame.pcm.resize(size_t{count} * 2);
  } else {
    m_frame.pcm.assign(size_t{half.samples} * 2, 0);
    m_frame.silenced = true;
  }
  return m_frame;
}

}  // namespace qel::dvavi
