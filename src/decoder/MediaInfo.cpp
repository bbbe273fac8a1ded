// Media information: GetMediaInfo describes the file (MediaDescription)
// and prepares the decoder for frame and audio requests; ReleaseMediaInfo
// frees what it handed out.
//
// Records are allocated here and freed only by ReleaseMediaInfo. A failed
// description is reported as DVAVI_OK with a null record; the decoder then
// stays undescribed and refuses frame and audio requests until a later call
// succeeds.
#include <new>

#include "decoder/AviSources.h"
#include "decoder/CQelDvAviDecodeImpl.h"
#include "decoder/MediaDescription.h"

using qel::decoder::DescribeOutcome;

unsigned int CQelDvAviDecodeImpl::GetMediaInfo(QEL_MEDIA_INFO** info) {
  if (!info) return DVAVI_E_FAIL;
  *info = nullptr;
  m_described = false;
  QEL_MEDIA_INFO* record = new (std::nothrow) QEL_MEDIA_INFO();
  if (!record) return DVAVI_E_NOMEMORY;

  DescribeOutcome outcome = DescribeOutcome::Failed;
  if (m_pReader && m_pEngine) {
    qel::decoder::AviStoredFrames frames(*m_pReader);
    qel::decoder::StoredAudioFacts facts;
    facts.hasSeparateStream = m_pReader->GetAudioFormat(facts.waveFormat);
    facts.separateSamples = m_pReader->GetAudioSampleCount();
    facts.framesCarryAudio = m_pReader->IsDvType1();
    for (uint32_t k = 0; k < m_pReader->GetFurtherPcmCount() && k < qel::decoder::kMaxFurtherStreams; ++k) {
      if (!m_pReader->GetFurtherPcmFormat(k, facts.furtherWaveFormats[facts.furtherStreams])) continue;
      facts.furtherSamples[facts.furtherStreams++] = m_pReader->GetFurtherPcmSampleCount(k);
    }
    outcome = qel::decoder::DescribeMedia(frames, facts, *m_pEngine, m_fileSize, m_stream, m_audio, *record);
    m_furtherAudioCount = 0;
    if (outcome == DescribeOutcome::Described && facts.hasSeparateStream && !m_audio.inFrames) {
      m_furtherAudioCount = qel::decoder::DescribeFurtherPcm(facts, m_furtherAudio, *record);
    }
  }
  // Audio inside the frames needs its count tables for the period figures
  // of the rate the last stream described has.
  const bool described =
      outcome == DescribeOutcome::Described ||
      (outcome == DescribeOutcome::DescribedFrameAudio &&
       PrepareAudio(m_audio.stored.sampleRate, m_stream.dvInfo.audioStreamCount) == DVAVI_OK);
  if (!described) {
    ReleaseMediaInfo(record);
    return DVAVI_OK;
  }
  m_described = true;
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
