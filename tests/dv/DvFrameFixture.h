// DvFrameFixture.h - a DV frame object over stored frames in memory with the
// scripted codec, described as the media description would describe it,
// for tests of the object without a file or a reader.
#ifndef QEL_TESTS_DV_DV_FRAME_FIXTURE_H
#define QEL_TESTS_DV_DV_FRAME_FIXTURE_H

#include <cstdint>
#include <vector>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "support/MemoryFrames.h"
#include "support/ScriptedDvEngine.h"

namespace qel::test {

// The stream of `frames` frames of the system with `streams` audio streams
// at `rate`, as the media description gives it.
inline qel::dv::DvStreamFormat DescribedStream(bool is625_50, int64_t frames, uint32_t rate, uint32_t streams = 1,
                                               uint32_t channels = 2) {
  qel::dv::DvStreamFormat stream;
  stream.is625_50 = is625_50 ? 1u : 0u;
  stream.frameSize = is625_50 ? CDvFrame::FRAME_SIZE_625_50 : CDvFrame::FRAME_SIZE_525_60;
  stream.frameCount = frames;
  stream.dvInfo = ScriptedDvEngine::MakeFrameInfo(is625_50, streams, channels, rate);
  for (uint32_t s = 0; s < streams && s < 4; ++s) stream.nominalSamples[s] = stream.dvInfo.audio[s].samplesPerFrame;
  return stream;
}

// The frames are tagged with their number; a frame at or beyond the count,
// or one in stored.failing, cannot be read.
struct DvFrameFixture {
  // Describes a stream with its audio inside the frames; the codec
  // describes frames so too. The description's result.
  uint32_t Describe(bool is625_50, int64_t frames, uint32_t rate, uint32_t streams = 1, uint32_t channels = 2) {
    const qel::dv::DvStreamFormat stream = DescribedStream(is625_50, frames, rate, streams, channels);
    engine.SetFrameInfo(stream.dvInfo);
    stored.frameCount = static_cast<uint32_t>(frames);
    stored.chunkBytes = stream.frameSize;
    period = qel::dv::AudioPeriod::For(is625_50, rate, qel::dv::AudioPeriod());
    return dv.DescribeWithFrameAudio(stream, rate);
  }

  // The samples each frame of `stream` holds, as LocateAudioFrame places
  // them: frame f + 1 begins at the first sample found in it or a later
  // frame, found by bisection over the at most AUDIO_PCM_SAMPLES samples
  // after frame f's first. Counts frames as the searches do.
  std::vector<int64_t> Counts(uint32_t stream) {
    std::vector<int64_t> counts;
    int64_t first = 0;
    for (int64_t f = 0; f < int64_t{stored.frameCount}; ++f) {
      int64_t low = first, high = first + CDvFrame::AUDIO_PCM_SAMPLES;
      while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        int64_t pos = 0, found = 0;
        (void)dv.LocateAudioFrame(mid, &pos, &found, stream);
        if (found > f) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      counts.push_back(low - first);
      first = low;
    }
    return counts;
  }

  // Locates the last sample of every period, so that every frame is
  // counted; false when a search fails.
  bool CountAllFrames(uint32_t stream) {
    int64_t first = 0;
    for (int64_t p = 0; p * period.FramesPerPeriod() < stored.frameCount; ++p) {
      first += period.TotalOfPeriodEndingWith((p + 1) * period.FramesPerPeriod() - 1);
      int64_t pos = 0, frame = 0;
      if (dv.LocateAudioFrame(first - 1, &pos, &frame, stream) != DVAVI_OK) return false;
    }
    return true;
  }

  // The period rule of the last description, as the tests expect it.
  qel::dv::AudioPeriod period;
  ScriptedDvEngine engine;  // both outlive the object (declared before it)
  MemoryFrames stored{0, CDvFrame::FRAME_SIZE_625_50};
  CDvFrame dv{stored, engine};
};

}  // namespace qel::test

#endif  // QEL_TESTS_DV_DV_FRAME_FIXTURE_H
