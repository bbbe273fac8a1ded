// CDvFrame.h - the DV frame side of the decoder: the codec instance, the
// description of the stream, the frame buffers and the state of audio carried
// inside DV frames. The decoder object derives from it and supplies ReadFrame.
//
// Not thread-safe: one request at a time (the host's thread). The scene scan
// reads m_pEngine and the system and frame size of m_stream from its own
// thread.
#ifndef QEL_DV_CDVFRAME_H
#define QEL_DV_CDVFRAME_H

#include <cstdint>

#include "QelDvEngine.h"
#include "dv/AudioPeriod.h"
#include "dv/DvStreamFormat.h"
#include "platform/QelUtility.h"

class CDvFrame {
 public:
  enum : uint32_t {
    FRAME_SIZE_525_60 = DVENGINE_FRAME_SIZE_525,
    FRAME_SIZE_625_50 = DVENGINE_FRAME_SIZE_625,
    FORMAT_STORED_FRAME = 7,   // the decoder's own format code: the stored DV frame
    AUDIO_PCM_SAMPLES = 2944,  // room per stream for the PCM of one frame
    MAX_AUDIO_STREAMS = 4,
    MAX_AUDIO_CHANNELS = 8,    // per stream; a DV audio block carries two
    CONCEAL_SEARCH_FRAMES = 12,  // frames looked back for one that stands in for an undecodable one
  };

  CDvFrame();
  virtual ~CDvFrame();
  CDvFrame(const CDvFrame&) = delete;
  CDvFrame& operator=(const CDvFrame&) = delete;

  // Reads stored frame `frame` into buffer (at least m_stream.frameSize bytes).
  // 0, or 0x83000001 when the frame cannot be read.
  [[nodiscard]] virtual uint32_t ReadFrame(int64_t frame, void* buffer) = 0;

  // The picture of stored frame `frame`. A frame the codec cannot decode
  // (no DV, or of the other system) gives a picture of the file's size all
  // the same, with DVAVI_W_CONCEALED: the nearest of the
  // CONCEAL_SEARCH_FRAMES frames before it that decodes, else black.
  [[nodiscard]] uint32_t DecodeVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format,
                                          uint32_t flags);
  void ReleaseVideoBuffer();
  void ReleaseAudioBuffers();

  // Audio out of DV frames. Sample positions and frame numbers count from 0;
  // a sample is all channels of one instant, 16-bit little-endian PCM.
  // PrepareAudio: fresh per-frame count tables for streamCount streams and
  // the period figures of the system and sample rate.
  [[nodiscard]] uint32_t PrepareAudio(uint32_t sampleRate, uint32_t streamCount);
  // The frame of `stream` holding sample `target`: *frame and its first
  // sample *framePos; *frame is the frame count when the stream ends first.
  [[nodiscard]] uint32_t LocateAudioFrame(int64_t target, int64_t* framePos, int64_t* frame, uint32_t stream);
  // Walks from *frame (the first frame of a period, its first sample at
  // *framePos) to the frame holding target, counting unknown frames.
  [[nodiscard]] uint32_t WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream);
  // Copies samples [start, start + *count) of `stream` into dst; *size holds
  // the room in dst on entry and the bytes written on return. `channels`
  // must be the stream's own channel count.
  [[nodiscard]] uint32_t ReadDvAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size,
                                     uint32_t channels, uint32_t stream);

 protected:
  IQelDvEngine* m_pEngine;
  qel::dv::DvStreamFormat m_stream;  // set by the media description
  uint32_t m_audioStreamCount;       // streams whose count tables are prepared
  qel::dv::AudioPeriod m_period;
  uint16_t* m_sampleCounts[MAX_AUDIO_STREAMS];
  QelMemory m_videoBuffer;
  QelMemory m_audioFrameBuffers[MAX_AUDIO_STREAMS];
  QelMemory m_audioPcmBuffers[MAX_AUDIO_STREAMS];
  int64_t m_lastAudioFrame[MAX_AUDIO_STREAMS];
  uint32_t m_lastAudioCount[MAX_AUDIO_STREAMS];
  // The kept PCM had samples concealed by the codec: a request served from
  // it says so again.
  bool m_lastAudioConcealed[MAX_AUDIO_STREAMS];
  // The frame that the walk of the current ReadDvAudio left read in
  // m_audioFrameBuffers (-1: none), so that the copy reads it only once.
  int64_t m_walkedFrame[MAX_AUDIO_STREAMS];

  // Set by a successful description of the file (GetMediaInfo), cleared
  // when one begins: frame and audio requests are refused without it.
  bool m_described;

 private:
  static bool IsUndecodableFrame(uint32_t result);
  [[nodiscard]] uint32_t ConcealVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format,
                                           uint32_t flags);
  // The samples of silence that stand for a frame of `stream` whose audio
  // cannot be decoded: the count of its own source pack when `bytes` (the
  // frame, or null when it could not be read) still has one, else its place
  // in the 1600/1602 run of 525/60 at 48 kHz, else the nominal count.
  int64_t SilentFrameCount(uint32_t stream, int64_t frame, const uint8_t* bytes) const;
  // Sum of the known counts of the frames of frame's period before it.
  int64_t CountsBeforeInPeriod(uint32_t stream, int64_t frame) const;
  // The stream has its count table and period figures for the exact path.
  bool IsAudioStreamReady(uint32_t stream) const;
};

#endif  // QEL_DV_CDVFRAME_H
