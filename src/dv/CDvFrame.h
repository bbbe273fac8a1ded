// CDvFrame.h - the DV frame side of the decoder: the codec instance, the
// description of the stream, the frame buffers and the state of audio carried
// inside DV frames. The decoder object derives from it and supplies ReadFrame.
//
// Not thread-safe: one request at a time (the host's thread). The scene scan
// reads m_pEngine, m_is625_50 and m_frameSize from its own thread.
#ifndef QEL_DV_CDVFRAME_H
#define QEL_DV_CDVFRAME_H

#include <cstdint>

#include "platform/QelDvEngine.h"
#include "platform/QelUtility.h"

class CDvFrame {
 public:
  enum : uint32_t {
    FRAME_SIZE_525_60 = 120000,
    FRAME_SIZE_625_50 = 144000,
    FORMAT_STORED_FRAME = 7,   // the decoder's own format code: the stored DV frame
    AUDIO_PCM_SAMPLES = 2944,  // room per stream for the PCM of one frame
    MAX_AUDIO_STREAMS = 4,
  };

  CDvFrame();
  virtual ~CDvFrame();
  CDvFrame(const CDvFrame&) = delete;
  CDvFrame& operator=(const CDvFrame&) = delete;

  // Reads stored frame `frame` into buffer (at least m_frameSize bytes).
  // 0, or 0x83000001 when the frame cannot be read.
  virtual uint32_t ReadFrame(int64_t frame, void* buffer) = 0;

  uint32_t DecodeVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format, uint32_t flags);
  void ReleaseVideoBuffer();
  void ReleaseAudioBuffers();

  // Audio out of DV frames.
  uint32_t PrepareAudio(uint32_t sampleRate, uint32_t streamCount);
  uint32_t LocateAudioFrame(int64_t target, int64_t* framePos, int64_t* frame, uint32_t stream);
  uint32_t WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream);
  uint32_t ReadDvAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                       uint32_t stream);

 protected:
  IQelDvEngine* m_pEngine;
  uint32_t m_is625_50;
  uint32_t m_frameSize;
  int64_t m_frameCount;
  int64_t m_totalAudioSamples;
  DV_FRAME_INFO m_dvInfo;
  uint32_t m_audioStreamCount;
  uint32_t m_nominalSamples[MAX_AUDIO_STREAMS];
  uint32_t m_framesPerPeriod;
  uint32_t m_samplesPerPeriod;
  int16_t m_extraSample;
  uint16_t* m_sampleCounts[MAX_AUDIO_STREAMS];
  QelMemory m_videoBuffer;
  QelMemory m_audioFrameBuffers[MAX_AUDIO_STREAMS];
  QelMemory m_audioPcmBuffers[MAX_AUDIO_STREAMS];
  int64_t m_lastAudioFrame[MAX_AUDIO_STREAMS];
  uint32_t m_lastAudioCount[MAX_AUDIO_STREAMS];
};

#endif  // QEL_DV_CDVFRAME_H
