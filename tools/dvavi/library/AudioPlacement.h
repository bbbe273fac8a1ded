// AudioPlacement.h - where the samples of each frame begin in an audio
// stream, as the library delivers them. For sound inside the frames the
// library says it (GetRecordingFacts: its period rule and the frames'
// counts, exactly where sample-exact delivery places each frame). For a
// separate PCM stream the library places nothing, and the frames' shares
// follow the same rule here: a run of 25 frames (625/50) or 30 frames
// (525/60) holds the stream's samples of that time, its frames what their
// own audio packs say (AF_SIZE, IEC 61834-4) when they carry sound at the
// stream's rate. So the audio of frames [a, b) is the stream's samples
// [StartOf(a), StartOf(b)), and cuts at frames lose nothing and repeat
// nothing.
#ifndef DVAVI_AUDIO_PLACEMENT_H
#define DVAVI_AUDIO_PLACEMENT_H

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <cstdint>

namespace qel::dvavi {

class CAudioPlacement {
 public:
  // audio: one of the file's streams. facts: for a separate stream, the
  // frames' facts when they carry audio of their own, else null (the runs
  // are then shared out evenly).
  CAudioPlacement(CDvAviFile& file, const QEL_AUDIO_INFO& audio, CFrameFacts* facts);

  // First sample of frame `frame` (0 to the frame count).
  int64_t StartOf(int64_t frame);
  // The same for a separate stream by arithmetic alone, each run shared out
  // evenly; for sizing the chunks of a clip, never for its cut points.
  int64_t EvenStartOf(int64_t frame) const;

 private:
  int64_t RunStart(int64_t run) const;  // first sample of run `run`
  int64_t RunTotal(int64_t run) const;
  int64_t SeparateStartOf(int64_t frame);

  CDvAviFile& m_file;
  uint32_t m_streamId;
  bool m_inFrames;  // the library places the samples
  uint32_t m_framesPerRun;
  uint32_t m_samplesPerRun;
  uint32_t m_extraPerTenRuns;
  uint32_t m_sampleRate;
  uint32_t m_maxFrameSamples;
  CFrameFacts* m_pFacts;
  // The last StartOf of a separate stream: frame and its first sample (none
  // at first).
  struct Known {
    int64_t frame = -1;
    int64_t start = 0;
  } m_known;
};

}  // namespace qel::dvavi

#endif  // DVAVI_AUDIO_PLACEMENT_H
