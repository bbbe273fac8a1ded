// Media information: GetMediaInfo describes the file (MediaDescription)
// and prepares the decoder for frame and audio requests; ReleaseMediaInfo
// frees what it handed out.
//
// Records are allocated here and freed only by ReleaseMediaInfo. A failed
// description is reported as DVAVI_OK with a null record; the decoder then
// stays undescribed and refuses frame and audio requests until a later call
// succeeds.
#include <new>

#include "decoder/CQelDvAviDecodeImpl.h"
#include "decoder/MediaDescription.h"

using qel::decoder::DescribeOutcome;

unsigned int CQelDvAviDecodeImpl::GetMediaInfo(QEL_MEDIA_INFO** info) {
  if (!info) return DVAVI_E_FAIL;
  *info = nullptr;
  // The description is written over the last one, step by step.
  qel::dv::DvStreamFormat stream = m_dvFrames.Stream();
  m_dvFrames.Undescribe(stream);
  QEL_MEDIA_INFO* record = new (std::nothrow) QEL_MEDIA_INFO();
  if (!record) return DVAVI_E_NOMEMORY;

  const qel::recording::IStoredRecording& recording = *m_recording;
  qel::decoder::StoredAudioFacts facts;
  facts.hasSeparateStream = recording.GetPcmFormat(0, facts.waveFormat);
  facts.separateSamples = recording.PcmSampleCount(0);
  facts.framesCarryAudio = recording.SoundTravelsInFrames();
  // Streams 1 to 3: those with a format block, in their order.
  for (uint32_t s = 1; s < recording.PcmStreamCount() && s <= qel::decoder::kMaxFurtherStreams; ++s) {
    if (!recording.GetPcmFormat(s, facts.furtherWaveFormats[facts.furtherStreams])) continue;
    facts.furtherSamples[facts.furtherStreams++] = recording.PcmSampleCount(s);
  }
  const DescribeOutcome outcome =
      qel::decoder::DescribeMedia(m_storedFrames, facts, m_engine, m_fileSize, stream, m_audio, *record);
  m_furtherAudioCount = 0;
  m_frameSoundStreams = -1;
  m_placedFrame = qel::decoder::PlacedFrame();
  if (outcome == DescribeOutcome::Described && facts.hasSeparateStream && !m_audio.inFrames) {
    m_furtherAudioCount = qel::decoder::DescribeFurtherPcm(facts, m_furtherAudio, *record);
  }
  // Audio inside the frames needs its count tables for the period figures
  // of the rate the last stream described has.
  bool described = outcome == DescribeOutcome::Described;
  if (described) {
    m_dvFrames.Describe(stream);
  } else if (outcome == DescribeOutcome::DescribedFrameAudio) {
    described = m_dvFrames.DescribeWithFrameAudio(stream, m_audio.stored.sampleRate) == DVAVI_OK;
  } else {
    m_dvFrames.Undescribe(stream);
  }
  if (!described) {
    ReleaseMediaInfo(record);
    return DVAVI_OK;
  }
  *info = record;
  return DVAVI_OK;
}

void CQelDvAviDecodeImpl::ReleaseMediaInfo(QEL_MEDIA_INFO* info) {
  if (!info) return;
  for (QEL_VIDEO_INFO* video : info->videoStreams) delete video;
  for (QEL_AUDIO_INFO* audio : info->audioStreams) delete audio;
  // The vectors' storage goes with the record: audioStreams, then
  // videoStreams (reverse order of declaration).
  delete info;
}
