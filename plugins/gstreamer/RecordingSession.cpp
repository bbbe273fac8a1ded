// The demuxer's view of one recording, over the library's decoder.
#include "RecordingSession.h"

#include <algorithm>

#include "decoder/DecoderFactory.h"

namespace qel::gst {

// Opens one recording with the library's decoder, copies its description, and then answers per
// frame for pictures, stored bytes, sound and facts. Open must have returned DVAVI_OK first, as
// the other calls use m_decoder and m_engine unchecked. ReadForFacts fills m_frame through the
// decoder, and DecodeHeld hands that buffer to the separate engine, which also gives the facts and
// damage. CameWithData accepts the codec's warnings by their upper 16 bits: 0x04000012 passes,
// 0x84000012 does not.
bool CameWithData(uint32_t result) {
  return result == DVAVI_OK || result == DVAVI_W_AUDIOSILENCE || result == DVAVI_W_ENDOFSTREAM ||
         result == DVAVI_W_CONCEALED || (result & 0xFFFF0000u) == 0x04000000u;
}

// Also cleans up after an Open that failed halfway, which leaves its pointers set.
CRecordingSession::~CRecordingSession() {
  if (m_decoder) m_decoder->Release();
  if (m_engine) m_engine->Release();
}

uint32_t CRecordingSession::Open(recording::IByteSource& source) {
  if (m_decoder) return DVAVI_E_FAIL;  // one open per session
  m_engine = CreateQelDvEngine();
  if (!m_engine) return DVAVI_E_NOMEMORY;
  uint32_t result = decoder::CreateDecoderOnSource(&m_decoder, source, nullptr);
  if (result != DVAVI_OK) return result;

  // The description belongs to the decoder and goes back through ReleaseMediaInfo, so the values
  // needed later are copied out first.
  QEL_MEDIA_INFO* info = nullptr;
  result = m_decoder->GetMediaInfo(&info);
  if (result != DVAVI_OK) return result;
  if (!info || info->videoStreams.empty() || !info->videoStreams[0]) {
    m_decoder->ReleaseMediaInfo(info);
    return DVAVI_E_FAIL;
  }
  const QEL_VIDEO_INFO& v = *info->videoStreams[0];
  m_video.width = v.videoParam1;
  m_video.height = v.videoParam2;
  m_video.frameRate = v.frameRate;
  m_video.frameScale = v.frameScale;
  m_video.is625_50 = v.is625_50 != 0;
  m_video.aspect = v.videoParam3;
  m_video.chroma = v.videoParam4;
  m_video.frameCount = v.frameCount;
  for (size_t i = 0; i < info->audioStreams.size(); ++i) {
    const QEL_AUDIO_INFO* a = info->audioStreams[i];
    // A stream the media description left empty, or one without a rate or
    // channels, can give no sound.
    if (!a || a->sampleRate == 0 || a->channels == 0) continue;
    AUDIO_DESCRIPTION d;
    // Keeps the position in the library's list, which differs from the one in m_audio once a
    // stream is skipped: if stream 0 has no rate, stream 1 becomes m_audio[0] with index 1.
    d.index = static_cast<uint32_t>(i);
    d.streamId = a->streamId;
    d.channels = a->channels;
    d.sampleRate = a->sampleRate;
    d.bitsPerSample = a->bitsPerSample;
    d.sampleCount = a->sampleCount;
    m_audio.push_back(d);
  }
  m_decoder->ReleaseMediaInfo(info);
  if (m_video.frameRate == 0 || m_video.frameScale == 0 || m_video.width == 0 || m_video.height == 0) {
    return DVAVI_E_FAIL;
  }

  QEL_RECORDING_FACTS facts;
  // A failure here does not fail Open; the kind then stays 0.
  if (m_decoder->GetRecordingFacts(0, 0, &facts) == DVAVI_OK) m_kind = facts.kind;
  // The 625/50 frame is the larger of the two systems, so the buffer holds either.
  m_frame.resize(DVENGINE_FRAME_SIZE_625);
  return DVAVI_OK;
}

uint32_t CRecordingSession::Picture(int64_t frame, uint32_t format, uint32_t flags, void* dst, uint32_t room) {
  unsigned int size = room;
  unsigned int code = format;
  return m_decoder->GetVideoFrame(frame, dst, &size, &code, flags);
}

// Only DVAVI_OK yields a count; with any other result, warnings included, *stored is 0.
uint32_t CRecordingSession::Stored(int64_t frame, void* dst, uint32_t room, uint32_t* stored) {
  unsigned int size = 0;
  const uint32_t result = m_decoder->GetStoredFrame(frame, dst, room, &size);
  *stored = result == DVAVI_OK ? size : 0;
  return result;
}

bool CRecordingSession::ReadForFacts(int64_t frame) {
  m_heldSize = 0;
  return Stored(frame, m_frame.data(), static_cast<uint32_t>(m_frame.size()), &m_heldSize) == DVAVI_OK;
}

uint32_t CRecordingSession::DecodeHeld(uint32_t format, uint32_t flags, void* dst, uint32_t room) {
  // Only a whole frame of the described system: anything else is the
  // decoder's to conceal.
  uint32_t frameSize = DvStoredFrameSize(m_video.is625_50);
  // Also refuses after a failed ReadForFacts, which leaves the held size at 0.
  if (m_heldSize != frameSize) return DVENGINE_E_SYSTEM;
  uint32_t size = room;
  return m_engine->DecodeVideo(m_frame.data(), dst, &frameSize, &size, &format, flags);
}

// The facts are reset first, so a failing call does not leave those of an earlier frame.
uint32_t CRecordingSession::Facts(const uint8_t* bytes, uint32_t size, DV_FRAME_FACTS* facts) {
  *facts = DV_FRAME_FACTS();
  return m_engine->GetFrameFacts(bytes, size, facts, sizeof *facts);
}

uint32_t CRecordingSession::Damage(const uint8_t* bytes, uint32_t size, DV_FRAME_DAMAGE* damage) {
  *damage = DV_FRAME_DAMAGE();
  return m_engine->GetFrameDamage(bytes, size, damage, sizeof *damage);
}

// The facts are asked for by streamId, whereas Sound passes the stream's index to GetAudio.
int64_t CRecordingSession::FirstSample(int64_t frame, size_t audio) {
  if (audio >= m_audio.size()) return -1;
  QEL_RECORDING_FACTS facts;
  if (m_decoder->GetRecordingFacts(frame, m_audio[audio].streamId, &facts) != DVAVI_OK) return -1;
  return facts.firstSample;
}

uint32_t CRecordingSession::Sound(size_t audio, int64_t start, uint32_t count, void* dst, uint32_t* delivered) {
  *delivered = 0;
  if (audio >= m_audio.size()) return DVAVI_E_FAIL;
  const AUDIO_DESCRIPTION& a = m_audio[audio];
  // Two bytes for each channel, whatever bitsPerSample says. In stereo that is 4, so a request for
  // 100 samples offers 400 bytes, and 398 bytes returned count as 99 whole samples. Open admits no
  // stream with zero channels, so the division below holds.
  const uint32_t bytesPerSample = a.channels * 2u;
  unsigned int samples = count;
  unsigned int size = count * bytesPerSample;
  const uint32_t result = m_decoder->GetAudio(start, &samples, dst, &size, a.channels, a.index, 1 /* sample-exact */);
  // The byte count tells what came, in whole samples.
  if (CameWithData(result)) *delivered = std::min(size, count * bytesPerSample) / bytesPerSample;
  return result;
}

}  // namespace qel::gst
