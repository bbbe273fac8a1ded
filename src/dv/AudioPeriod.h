// AudioPeriod.h - the period rule of audio carried inside DV frames, as a
// value: a run of FramesPerPeriod() frames (25 at 625/50, 30 at 525/60)
// holds exactly SamplesPerPeriod() samples of a stream, whatever the codec
// counts in its frames (IEC 61834-4 audio frame sizes: 525/60 frames
// alternate 1600 and 1602 samples at 48 kHz so that 30 frames hold 48048);
// at 44.1 kHz on 525/60 the tenth period of every ten holds ExtraSample()
// more. The last frame of a period therefore takes the period's total minus
// the counts of the others, and the first sample of any period follows by
// arithmetic, without reading a frame.
//
// Frame numbers and sample positions are signed 64-bit, counted from 0;
// every operation expects non-negative ones.
#ifndef QEL_DV_AUDIO_PERIOD_H
#define QEL_DV_AUDIO_PERIOD_H

#include <cstdint>

namespace qel::dv {

class AudioPeriod {
 public:
  // No figures: nothing is located with it.
  AudioPeriod() = default;

  // The figures of the system and the sample rate (32000, 44100 or 48000
  // Hz). Another rate sets the frames of the system's period, keeps the
  // samples and the extra sample of `previous`, and has no figures.
  [[nodiscard]] static AudioPeriod For(bool is625_50, uint32_t sampleRate, const AudioPeriod& previous);
  // The figures of sound at any rate that is not cut into frames (a PCM
  // stream beside them): the table's for its rates, else the samples of the
  // period's time (a second at 625/50; 1.001 s at 525/60, rate x 1001 /
  // 1000 truncated and kept in 32 bits) with no extra sample. A rate of 0
  // has no figures.
  [[nodiscard]] static AudioPeriod ForAnyRate(bool is625_50, uint32_t sampleRate);

  // Samples that `frames` frames from the start hold at sampleRate: exact
  // for whole periods, the period's share (truncated) for a partial last
  // one. Rates without figures give nominalPerFrame x frames. frames is
  // below 2^32 (a 32-bit frame count), so nothing here nears 2^63.
  [[nodiscard]] static int64_t SamplesInFrames(bool is625_50, uint32_t sampleRate, int64_t frames,
                                               uint32_t nominalPerFrame);

  // True when the rate was one of the table's: only then is anything
  // below meaningful.
  [[nodiscard]] bool HasFigures() const { return m_sampleRate != 0 && m_framesPerPeriod != 0 && m_samplesPerPeriod != 0; }
  [[nodiscard]] uint32_t FramesPerPeriod() const { return m_framesPerPeriod; }
  [[nodiscard]] uint32_t SamplesPerPeriod() const { return m_samplesPerPeriod; }
  [[nodiscard]] int16_t ExtraSample() const { return m_extraSample; }

  [[nodiscard]] bool IsLastOfPeriod(int64_t frame) const { return (frame + 1) % m_framesPerPeriod == 0; }
  [[nodiscard]] int64_t FirstFrameOfPeriod(int64_t frame) const { return frame - frame % m_framesPerPeriod; }
  // Samples of the period whose last frame is `frame`.
  [[nodiscard]] int64_t TotalOfPeriodEndingWith(int64_t frame) const;

  // The first frame of the period that holds sample `target`, and its
  // first sample.
  struct Start {
    int64_t frame;
    int64_t firstSample;
  };
  [[nodiscard]] Start PeriodHolding(int64_t target) const;
  // The first sample of the period whose first frame is `frame`.
  [[nodiscard]] int64_t FirstSampleOfPeriodAt(int64_t frame) const;
  // The first sample of `frame` when each period's samples are shared out
  // evenly: frame k of a period starts k x total / frames (truncated) after
  // the period's first sample.
  [[nodiscard]] int64_t EvenFirstSampleOf(int64_t frame) const;

 private:
  uint32_t m_framesPerPeriod = 0;
  uint32_t m_samplesPerPeriod = 0;
  int16_t m_extraSample = 0;
  uint32_t m_sampleRate = 0;  // the rate whose figures these are; 0: none
};

}  // namespace qel::dv

#endif  // QEL_DV_AUDIO_PERIOD_H
