// AudioPlacement.h - where the samples of each frame begin in an audio
// stream, as the library places them (GetRecordingFacts): for sound in the
// frames exactly where sample-exact delivery places each frame, for a
// separate PCM stream by its run of frames and the counts the frames' own
// audio packs give. So the audio of frames [a, b) is the stream's samples
// [StartOf(a), StartOf(b)), and cuts at frames lose nothing and repeat
// nothing.
#ifndef DVAVI_AUDIO_PLACEMENT_H
#define DVAVI_AUDIO_PLACEMENT_H

#include "library/DvAviFile.h"

#include <cstdint>

namespace qel::dvavi {

class CAudioPlacement {
 public:
  // audio: one of the file's streams.
  CAudioPlacement(CDvAviFile& file, const QEL_AUDIO_INFO& audio) : m_file(file), m_streamId(audio.streamId) {}

  // First sample of frame `frame` (0 to the frame count); throws Failure
  // where the library places none.
  int64_t StartOf(int64_t frame);
  // The same with each run of frames shared out evenly; for sizing the
  // chunks of a clip, never for its cut points. Asked frame after frame, it
  // asks the library twice a run, not once a frame.
  int64_t EvenStartOf(int64_t frame);

 private:
  int64_t Checked(int64_t first, int64_t frame) const;

  CDvAviFile& m_file;
  uint32_t m_streamId;
  // The run of frames EvenStartOf asked about last: its first frame (-1:
  // none), first sample and samples.
  int64_t m_run = -1;
  int64_t m_runFirstSample = 0;
  int64_t m_runSamples = 0;
};

}  // namespace qel::dvavi

#endif  // DVAVI_AUDIO_PLACEMENT_H
