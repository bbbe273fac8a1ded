// DvFrameHarness.h - a CDvFrame whose stored frames come from memory, with
// the scripted codec installed, for tests of the DV frame object without a
// file or a reader.
#ifndef QEL_TESTS_DV_DV_FRAME_HARNESS_H
#define QEL_TESTS_DV_DV_FRAME_HARNESS_H

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "support/ScriptedDvEngine.h"

namespace qel::test {

// Frames are tagged with their number (ScriptedDvEngine::StampFrameTag); a
// frame at or beyond the count, or one in failingFrames, cannot be read.
class DvFrameHarness : public CDvFrame {
 public:
  using CDvFrame::AUDIO_PCM_SAMPLES;
  using CDvFrame::m_audioStreamCount;
  using CDvFrame::m_described;
  using CDvFrame::m_lastAudioCount;
  using CDvFrame::m_lastAudioFrame;
  using CDvFrame::m_period;
  using CDvFrame::m_sampleCounts;
  using CDvFrame::m_stream;
  using CDvFrame::m_videoBuffer;

  // The engine must outlive the harness (its Release only counts).
  explicit DvFrameHarness(ScriptedDvEngine& engine) : m_engine(engine) { m_pEngine = &engine; }

  // Describes a stream of `frames` frames as GetMediaInfo would, and
  // prepares `streams` audio streams; the codec describes frames so too.
  // The PrepareAudio result is returned.
  uint32_t Describe(bool is625_50, int64_t frames, uint32_t rate, uint32_t streams = 1, uint32_t channels = 2) {
    m_stream.is625_50 = is625_50 ? 1u : 0u;
    m_stream.frameSize = is625_50 ? FRAME_SIZE_625_50 : FRAME_SIZE_525_60;
    m_stream.frameCount = frames;
    m_stream.dvInfo = ScriptedDvEngine::MakeFrameInfo(is625_50, streams, channels, rate);
    m_engine.SetFrameInfo(m_stream.dvInfo);
    for (uint32_t s = 0; s < streams && s < 4; ++s) {
      m_stream.nominalSamples[s] = m_stream.dvInfo.audio[s].samplesPerFrame;
    }
    const uint32_t result = PrepareAudio(rate, streams);
    m_described = result == DVAVI_OK;
    return result;
  }

  uint32_t ReadFrame(int64_t frame, void* buffer) override {
    ++reads;
    if (frame < 0 || frame >= m_stream.frameCount || failingFrames.count(frame)) return DVAVI_E_READ;
    std::memset(buffer, 0, m_stream.frameSize);
    ScriptedDvEngine::StampFrameTag(buffer, static_cast<uint32_t>(frame), m_stream.frameSize);
    return DVAVI_OK;
  }

  uint16_t Count(uint32_t stream, int64_t frame) const { return m_sampleCounts[stream][frame]; }

  // Locates the last sample of every period, so that every frame is
  // counted; false when a locate fails.
  bool CountAllFrames(uint32_t stream) {
    int64_t first = 0;
    for (int64_t period = 0; period * m_period.FramesPerPeriod() < m_stream.frameCount; ++period) {
      int64_t total = m_period.SamplesPerPeriod();
      if ((period + 1) % 10 == 0) total += m_period.ExtraSample();
      int64_t pos = 0, frame = 0;
      if (LocateAudioFrame(first + total - 1, &pos, &frame, stream) != DVAVI_OK) return false;
      first += total;
    }
    return true;
  }

  std::set<int64_t> failingFrames;
  uint32_t reads = 0;

 private:
  ScriptedDvEngine& m_engine;
};

}  // namespace qel::test

#endif  // QEL_TESTS_DV_DV_FRAME_HARNESS_H
