// AudioPlacement.h - where the samples of each frame begin in an audio
// stream, by the period rule the library delivers audio with: a run of 25
// frames (625/50) or 30 frames (525/60) holds a fixed number of samples
// (48000 or 48048 at 48 kHz; 44144 at 44.1 kHz on 525/60, one more in every
// tenth run), the frames of a run hold what their audio packs say (AF_SIZE,
// IEC 61834-4), and the last frame of a run takes what is left. So the audio
// of frames [a, b) is the stream's samples [StartOf(a), StartOf(b)), exactly
// the samples delivery gives those frames, and cuts at frames lose nothing
// and repeat nothing.
#ifndef DVAVI_AUDIO_PLACEMENT_H
#define DVAVI_AUDIO_PLACEMENT_H

#include "library/FrameFacts.h"

#include <cstdint>

namespace qel::dvavi {

// Most samples the library delivers for one frame of one stream (48 kHz at
// 525/60 runs to 1602; its per-frame buffer holds 2944): room enough for any.
constexpr uint32_t kMaxSamplesPerFrame = 2944;

class CAudioPlacement {
 public:
  // facts: null when the frames carry no audio of their own (their runs are
  // then shared out evenly).
  CAudioPlacement(bool is625_50, uint32_t sampleRate, CFrameFacts* facts);

  // First sample of frame `frame`: arithmetic for whole runs, plus the
  // frames read before it in its own run (those before the frame of the
  // last call, in the same run, are not read again).
  int64_t StartOf(int64_t frame);
  // The same by arithmetic alone, each run shared out evenly; for sizing
  // the chunks of a clip, never for its cut points.
  int64_t EvenStartOf(int64_t frame) const;

 private:
  int64_t RunStart(int64_t run) const;  // first sample of run `run`
  int64_t RunTotal(int64_t run) const;

  uint32_t m_framesPerRun;
  uint32_t m_samplesPerRun;
  uint32_t m_extraPerTenRuns;
  uint32_t m_sampleRate;
  CFrameFacts* m_pFacts;
  // The last StartOf: frame and its first sample (none at first).
  struct Known {
    int64_t frame = -1;
    int64_t start = 0;
  } m_known;
};

}  // namespace qel::dvavi

#endif  // DVAVI_AUDIO_PLACEMENT_H
