// FrameAudioCopy.h - the parts of the copy of a sample range out of the DV
// frames, frame by frame: what one frame gave (FrameSound), the frame whose
// PCM a stream keeps between requests (KeptFrameSound), the host's buffer as
// it fills (SampleSink) and the request's result (CopyOutcome).
#ifndef QEL_DV_FRAME_AUDIO_COPY_H
#define QEL_DV_FRAME_AUDIO_COPY_H

#include <cstdint>

#include "QelDvAviDecode.h"

namespace qel::dv {

// The end of the range of `count` samples from `start` (0 <= start): start +
// count, or INT64_MAX when that lies beyond it.
[[nodiscard]] constexpr int64_t RangeEnd(int64_t start, uint32_t count) {
  return start > INT64_MAX - int64_t{count} ? INT64_MAX : start + int64_t{count};
}

// What one frame gave the copy: where its PCM came from and its own count,
// before the period rule places it (dv/PeriodTally.h).
struct FrameSound {
  enum class Source {
    Decoded,      // read and decoded now
    Kept,         // the PCM the stream kept of it
    Undecodable,  // read, but its audio not decoded: silence
    KeptSilence,  // kept as undecodable: silence again
    Unreadable,   // not read: silence
  };
  Source source = Source::Decoded;
  int64_t samples = 0;
  // The count only stands in until the frame is counted: the frame could
  // not be read, or its silence's place in the run rests on such a frame.
  bool countStandsIn = false;
  // The codec concealed samples that were not recorded (the rest is the
  // frame's): the request says so.
  bool concealed = false;
  uint32_t readFailure = DVAVI_OK;  // Unreadable: why the frame could not be read
  // The rate of the PCM, Hz: the stream's, or another that a recording of
  // another format among the stream's recorded; 0 when there is no PCM.
  uint32_t sampleRate = 0;

  [[nodiscard]] bool IsSilence() const {
    return source == Source::Undecodable || source == Source::KeptSilence || source == Source::Unreadable;
  }
  [[nodiscard]] bool WasRead() const { return source == Source::Decoded || source == Source::Undecodable; }
  [[nodiscard]] bool FromKept() const { return source == Source::Kept || source == Source::KeptSilence; }
  // The PCM buffer holds the frame's own audio.
  [[nodiscard]] bool HasPcm() const { return source == Source::Decoded || source == Source::Kept; }
};

// The frame whose PCM a stream's buffer keeps, or the silence of a frame
// whose audio cannot be decoded; a frame that could not be read is not kept
// (it is read again).
struct KeptFrameSound {
  int64_t frame = -1;  // -1: none
  // The samples kept: the count the frame took; 0 for silence.
  uint32_t count = 0;
  bool concealed = false;  // the kept PCM had samples concealed by the codec

  [[nodiscard]] bool Holds(int64_t f) const { return frame == f; }
  [[nodiscard]] bool HoldsPcm() const { return count != 0; }
  // After the copy of frame f, which gave `sound` and took `placed` samples.
  void Keep(int64_t f, const FrameSound& sound, int64_t placed) {
    if (!sound.FromKept()) concealed = sound.source == FrameSound::Source::Decoded && sound.concealed;
    frame = sound.source == FrameSound::Source::Unreadable ? -1 : f;
    count = sound.HasPcm() ? static_cast<uint32_t>(placed) : 0u;
  }
  void Forget() { *this = KeptFrameSound(); }
};

// The host's buffer, filled front to back with whole samples; it is never
// written beyond its room.
class SampleSink {
 public:
  // room: bytes at dst (0 without a buffer); sampleBytes: of one sample.
  SampleSink(void* dst, uint32_t room, uint32_t sampleBytes)
      : m_out(static_cast<uint8_t*>(dst)), m_room(room), m_sampleBytes(sampleBytes) {}

  // Copies from pcm, the samples [first, first + count) of a frame (count
  // at most the samples pcm holds), the part that lies in [start, end), as
  // far as the room goes. True when part of the frame lies there.
  bool CopyOverlap(const uint8_t* pcm, int64_t first, int64_t count, int64_t start, int64_t end);
  [[nodiscard]] bool IsFull() const { return m_room == 0; }
  [[nodiscard]] uint32_t Written() const { return m_written; }

 private:
  uint8_t* m_out;
  uint32_t m_room;
  const uint32_t m_sampleBytes;
  uint32_t m_written = 0;
};

// What the frames of one request gave.
struct CopyOutcomeFlags {
  bool silenced = false;   // a frame was silence
  bool concealed = false;  // a frame had samples concealed by the codec
  bool anyRead = false;    // a frame was read
  uint32_t readFailure = DVAVI_OK;  // the last frame that could not be read

  void Note(const FrameSound& sound);
};

// ... and the request's result.
struct CopyOutcome : CopyOutcomeFlags {
  bool covered = false;    // the range was covered or the buffer filled

  // The read failure when frames could not be read and none could;
  // otherwise DVAVI_W_ENDOFSTREAM before the end of the range, else
  // DVAVI_W_AUDIOSILENCE, DVAVI_W_CONCEALED or DVAVI_OK.
  [[nodiscard]] uint32_t Result() const;
};

}  // namespace qel::dv

#endif  // QEL_DV_FRAME_AUDIO_COPY_H
