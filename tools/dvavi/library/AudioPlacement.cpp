#include "library/AudioPlacement.h"

#include "console/Failure.h"

#include <algorithm>
#include <string>

namespace qel::dvavi {

CAudioPlacement::CAudioPlacement(CDvAviFile& file, const QEL_AUDIO_INFO& audio, CFrameFacts* facts)
    : m_file(file), m_streamId(audio.streamId), m_inFrames(file.Recording().soundInFrames != 0),
      m_framesPerRun(file.Is625_50() ? 25 : 30), m_samplesPerRun(0), m_extraPerTenRuns(0),
      m_sampleRate(audio.sampleRate), m_maxFrameSamples(file.Recording().maxFrameSamples), m_pFacts(facts) {
  if (file.Is625_50()) {
    m_samplesPerRun = m_sampleRate;  // 25 frames are a second
  } else if (m_sampleRate == 44100) {
    m_samplesPerRun = 44144;  // 441441 in 300 frames
    m_extraPerTenRuns = 1;
  } else {
    // 30 frames at 30000/1001 per second: 1.001 s.
    m_samplesPerRun = static_cast<uint32_t>(uint64_t{m_sampleRate} * 1001 / 1000);
  }
}

int64_t CAudioPlacement::RunStart(int64_t run) const {
  return run * m_samplesPerRun + (run / 10) * m_extraPerTenRuns;
}

int64_t CAudioPlacement::RunTotal(int64_t run) const { return RunStart(run + 1) - RunStart(run); }

int64_t CAudioPlacement::EvenStartOf(int64_t frame) const {
  const int64_t run = frame / m_framesPerRun, k = frame % m_framesPerRun;
  return RunStart(run) + k * RunTotal(run) / m_framesPerRun;
}

int64_t CAudioPlacement::StartOf(int64_t frame) {
  if (!m_inFrames) return SeparateStartOf(frame);
  const int64_t first = m_file.FirstSampleOf(frame, m_streamId);
  if (first < 0) {
    throw Failure(m_file.Prefix() + "the library places no sound at frame " + std::to_string(frame) +
                  " of audio stream " + std::to_string(m_streamId));
  }
  return first;
}

int64_t CAudioPlacement::SeparateStartOf(int64_t frame) {
  const int64_t run = frame / m_framesPerRun;
  int64_t f = run * m_framesPerRun;
  int64_t start = RunStart(run);
  // Cut points come in order (a clip's start, then its end, then the next
  // clip's): the frames counted for the last one are not read again.
  if (m_known.frame >= f && m_known.frame <= frame) {
    f = m_known.frame;
    start = m_known.start;
  }
  for (; f < frame; ++f) {
    int64_t count = EvenStartOf(f + 1) - EvenStartOf(f);
    if (m_pFacts) {
      const DV_FRAME_FACTS& facts = m_pFacts->Of(f);
      if (CFrameFacts::CarriesAudio(facts) && facts.audio[0].sampleRate == m_sampleRate) {
        count = std::min<int64_t>(facts.audio[0].samples, int64_t{m_maxFrameSamples});
      }
    }
    start += count;
  }
  m_known = {frame, start};
  return start;
}

}  // namespace qel::dvavi
