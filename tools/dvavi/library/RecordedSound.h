// RecordedSound.h - a stream's sound as the frames recorded it, for audio
// --as-recorded: each frame's own samples, at its own rate and in its own
// count, decoded from the stored frame by dvavi's codec instance, frame
// after frame, with nothing resampled, cut or padded (what the library
// delivers instead keeps the video's time: dv/ in the library).
#ifndef DVAVI_RECORDED_SOUND_H
#define DVAVI_RECORDED_SOUND_H

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

// The format a frame records a stream in.
struct RecordedFormat {
  uint32_t sampleRate = 0;  // Hz; 0: the frame records no sound for the stream
  uint32_t bits = 0;        // 16, or 12 (nonlinear, delivered as 16)
  bool HasSound() const { return sampleRate != 0; }
  bool operator==(const RecordedFormat& o) const { return sampleRate == o.sampleRate && bits == o.bits; }
  bool operator!=(const RecordedFormat& o) const { return !(*this == o); }
};
std::string RecordedFormatText(const RecordedFormat& format);  // "32000 Hz 12-bit"

struct RecordedFrame {
  RecordedFormat format;
  // The frame says how many samples it holds but they could not be
  // decoded: that many of silence.
  bool silenced = false;
  std::vector<int16_t> pcm;  // two channels interleaved, 16-bit
  int64_t Samples() const { return static_cast<int64_t>(pcm.size() / 2); }
};

class CRecordedSound {
 public:
  // `stream`: the stream's number in the frames (0, or 1 for the second
  // 12-bit pair). Throws Failure when the codec cannot be created.
  CRecordedSound(CDvAviFile& file, uint32_t stream) : m_facts(file), m_stream(stream) {}
  // The sound of frame `frame` (inside the file); lives until the next call.
  const RecordedFrame& Read(int64_t frame);

 private:
  CFrameFacts m_facts;
  uint32_t m_stream;
  RecordedFrame m_frame;
};

}  // namespace qel::dvavi

#endif  // DVAVI_RECORDED_SOUND_H
