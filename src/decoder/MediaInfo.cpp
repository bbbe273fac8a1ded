// Media information: GetMediaInfo describes the file from its first stored
// frame and prepares the decoder for frame and audio requests;
// ReleaseMediaInfo frees what it handed out.
//
// Records are allocated here and freed only by ReleaseMediaInfo. A failed
// description is reported as DVAVI_OK with a null record; the decoder then
// stays undescribed and refuses frame and audio requests until a later call
// succeeds.
#include <cstring>
#include <new>

#include "avi/CDvAviReader.h"
#include "decoder/CQelDvAviDecodeImpl.h"
#include "dv/WideArithmetic.h"

namespace {

// The audio stream's 40-byte wave format block (WAVEFORMATEXTENSIBLE).
struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t bitsPerSample;
  uint32_t channelMask;
};

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

WaveFormat ParseWaveFormat(const uint8_t (&block)[40]) {
  WaveFormat w;
  w.formatTag = Le16(block + 0);        // wFormatTag
  w.channels = Le16(block + 2);         // nChannels
  w.samplesPerSec = Le32(block + 4);    // nSamplesPerSec
  w.avgBytesPerSec = Le32(block + 8);   // nAvgBytesPerSec
  w.bitsPerSample = Le16(block + 14);   // wBitsPerSample
  w.channelMask = Le32(block + 20);     // dwChannelMask (extensible form)
  return w;
}

// Speaker mask of a separate stream: from the extensible block, else front
// left for mono and front left and right for stereo PCM.
uint32_t ChannelMaskOf(const WaveFormat& w) {
  if (w.formatTag == kWaveFormatExtensible) return w.channelMask;
  if (w.formatTag == kWaveFormatPcm) return w.channels == 1 ? 1u : w.channels == 2 ? 3u : 0u;
  return 0;
}

// Milliseconds of `units` at `perSecond` units a second; 0 when the rate
// is 0.
uint32_t DurationMs(uint64_t units, uint64_t perSecond) { return qel::MulDivLow32(units, 1000, perSecond); }

// Appends an entry the vector then owns; false when memory is short.
template <typename T>
bool Append(std::vector<T*>& list, T* entry) {
  try {
    list.push_back(entry);
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T>
T* NewEntry() {
  return new (std::nothrow) T();
}

}  // namespace

unsigned int CQelDvAviDecodeImpl::GetMediaInfo(QEL_MEDIA_INFO** info) {
  if (!info) return DVAVI_E_FAIL;
  *info = nullptr;
  m_described = false;
  QEL_MEDIA_INFO* record = NewEntry<QEL_MEDIA_INFO>();
  if (!record) return DVAVI_E_NOMEMORY;

  const bool described = [&]() -> bool {
    if (!m_pReader || !m_pEngine) return false;
    // Frame 0, in a buffer of the larger frame size: the codec learns the
    // system from the frame itself.
    QelMemory firstFrame;
    void* frame = nullptr;
    if (!firstFrame.Initialize(&frame, FRAME_SIZE_625_50, 16)) return false;
    QelMemory::Set(frame, 0, FRAME_SIZE_625_50);
    if (m_pReader->GetFrameSize() > FRAME_SIZE_625_50 || !m_pReader->ReadFrameChunk(0, frame)) return false;
    m_frameCount = m_pReader->GetFrameCount();
    if (m_pEngine->GetFrameInfo(static_cast<const uint8_t*>(frame), &m_dvInfo) != 0) return false;
    m_is625_50 = m_dvInfo.is625_50;
    m_frameSize = m_is625_50 ? FRAME_SIZE_625_50 : FRAME_SIZE_525_60;

    // Duration and bit rates: a frame rate or scale of 0 gives 0.
    const uint64_t frames = static_cast<uint64_t>(m_frameCount);
    const uint64_t rate = m_dvInfo.frameRate;
    const uint64_t scale = m_dvInfo.frameScale;
    const uint64_t fileSize = m_fileSize > 0 ? static_cast<uint64_t>(m_fileSize) : 0u;
    // Products of two 32-bit values fit 64 bits; MulDivLow32 takes the rest.
    record->durationMs = DurationMs(scale * frames, rate);
    record->bitRate = qel::MulDivLow32(fileSize, rate * 8u, scale * frames);

    QEL_VIDEO_INFO* video = NewEntry<QEL_VIDEO_INFO>();
    if (!video) return false;
    video->streamId = 1;
    video->durationMs = record->durationMs;
    video->videoParam1 = m_dvInfo.videoParam1;
    video->videoParam2 = m_dvInfo.videoParam2;
    video->bitRate = qel::MulDivLow32(rate * m_pReader->GetFrameSize(), 8, scale);
    video->frameRate = m_dvInfo.frameRate;
    video->frameScale = m_dvInfo.frameScale;
    video->is625_50 = m_dvInfo.is625_50 != 0 ? 1u : 0u;
    video->frameCount = m_frameCount;
    video->videoParam3 = m_dvInfo.videoParam3;
    video->videoParam4 = m_dvInfo.videoParam4;
    video->reserved = 0;
    if (!Append(record->videoStreams, video)) {
      delete video;
      return false;
    }

    m_audioChannels = 2;
    uint8_t waveBlock[40] = {};
    if (m_pReader->GetAudioFormat(waveBlock)) {
      // A separate audio stream (type 2).
      const WaveFormat w = ParseWaveFormat(waveBlock);
      QEL_AUDIO_INFO* audio = NewEntry<QEL_AUDIO_INFO>();
      if (!audio) return false;
      audio->streamId = 0;
      audio->channels = w.channels;
      audio->sampleRate = w.samplesPerSec;
      audio->bitsPerSample = w.bitsPerSample;
      audio->bitRate = w.avgBytesPerSec * 8u;
      audio->channelMask = ChannelMaskOf(w);
      m_totalAudioSamples = qel::ToSigned64(m_pReader->GetAudioSampleCount());
      audio->sampleCount = m_totalAudioSamples;
      audio->durationMs = DurationMs(static_cast<uint64_t>(audio->sampleCount), audio->sampleRate);
      if (!Append(record->audioStreams, audio)) {
        delete audio;
        return false;
      }
      m_dvInfo.audioStreamCount = 1;
      m_audioChannels = audio->channels;
      m_audioSampleRate = audio->sampleRate;
      m_sourceAudioParam = {audio->channels, audio->channelMask, audio->sampleRate, 16};
      m_sourceChannels = audio->channels;
      m_sourceBytesPerSample = audio->channels * 2u;
      return true;
    }

    if (m_pReader->IsDvType1()) {
      // Audio inside the DV frames (type 1).
      m_audioInFrames = true;
      if (m_dvInfo.audioStreamCount > MAX_AUDIO_STREAMS) return false;
      for (uint32_t i = 0; i < m_dvInfo.audioStreamCount; ++i) {
        const DV_AUDIO_INFO& d = m_dvInfo.audio[i];
        QEL_AUDIO_INFO* audio = NewEntry<QEL_AUDIO_INFO>();
        if (!audio) break;  // the streams described so far are handed out
        audio->streamId = i;
        audio->channels = d.channels;
        audio->sampleRate = d.sampleRate;
        audio->bitsPerSample = d.bitsPerSample;
        audio->bitRate = d.bitRate;
        audio->channelMask = d.channelMask;
        // The frames' real total (525/60 frames alternate 1600 and 1602
        // samples at 48 kHz): a nominal count per frame times the frames
        // would cut the end of the sound for a host that trusts it.
        m_totalAudioSamples = AudioSamplesInFrames(m_frameCount, d.sampleRate, d.samplesPerFrame);
        audio->sampleCount = m_totalAudioSamples;
        audio->durationMs = DurationMs(static_cast<uint64_t>(audio->sampleCount), d.sampleRate);
        if (!Append(record->audioStreams, audio)) {
          delete audio;
          break;
        }
        m_nominalSamples[i] = d.samplesPerFrame;
        m_audioChannels = d.channels;
        m_audioSampleRate = d.sampleRate;
        m_sourceAudioParam = {d.channels, d.channelMask, d.sampleRate, 16};
        m_sourceChannels = d.channels;
        m_sourceBytesPerSample = d.channels * 2u;
      }
      return PrepareAudio(m_sourceAudioParam.sampleRate, m_dvInfo.audioStreamCount) == DVAVI_OK;
    }

    // No audio.
    m_audioChannels = 0;
    m_dvInfo.audioStreamCount = 0;
    m_audioSampleRate = 48000;
    return true;
  }();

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
