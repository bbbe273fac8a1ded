#include "library/AudioPlacement.h"

#include "console/Failure.h"

#include <string>

namespace qel::dvavi {

int64_t CAudioPlacement::Checked(int64_t first, int64_t frame) const {
  if (first < 0) {
    throw Failure(m_file.Prefix() + "the library places no sound at frame " + std::to_string(frame) +
                  " of audio stream " + std::to_string(m_streamId));
  }
  return first;
}

int64_t CAudioPlacement::StartOf(int64_t frame) {
  return Checked(m_file.FactsOf(frame, m_streamId).firstSample, frame);
}

int64_t CAudioPlacement::EvenStartOf(int64_t frame) {
  // The library shares each run of 25 frames (625/50) or 30 (525/60) out
  // evenly: frame k of a run starts k x the run's samples / its frames after
  // the run's first sample. Its answer for each frame also places that
  // frame's own first sample, which reads the frames before it in its run;
  // so a frame of a whole run is worked out from the run's first sample and
  // the next run's, and only the frames of a last, short run are asked
  // about one by one.
  const int64_t runFrames = m_file.Is625_50() ? 25 : 30;
  const int64_t run = frame - frame % runFrames;
  if (frame >= 0 && run + runFrames <= m_file.FrameCount()) {
    if (run != m_run) {
      const int64_t first = m_file.FactsOf(run, m_streamId).evenFirstSample;
      const int64_t next = m_file.FactsOf(run + runFrames, m_streamId).evenFirstSample;
      if (first >= 0 && next >= first) {
        m_run = run;
        m_runFirstSample = first;
        m_runSamples = next - first;
      }
    }
    if (run == m_run) return m_runFirstSample + (frame - run) * m_runSamples / runFrames;
  }
  return Checked(m_file.FactsOf(frame, m_streamId).evenFirstSample, frame);
}

}  // namespace qel::dvavi
