// The period figures of both DV systems and the arithmetic over them.
#include "dv/AudioPeriod.h"

namespace qel::dv {

namespace {

struct PeriodFigures {
  uint32_t sampleRate;
  uint32_t samples525;  // samples of a 30-frame period at 525/60
  int16_t extra525;     // added to the tenth period of ten at 525/60
  uint32_t samples625;  // samples of a 25-frame period at 625/50
};

// At 525/60 a period lasts 1.001 s, so 48000 Hz gives 48048 samples. 44100 Hz gives 44144.1, and
// the missing tenth is made up by one extra sample every ten periods.
constexpr PeriodFigures kPeriods[] = {
    {32000, 32032, 0, 32000},
    {44100, 44144, 1, 44100},
    {48000, 48048, 0, 48000},
};

const PeriodFigures* FiguresOf(uint32_t sampleRate) {
  for (const PeriodFigures& p : kPeriods) {
    if (p.sampleRate == sampleRate) return &p;
  }
  return nullptr;
}

uint32_t FramesPerPeriodOf(bool is625_50) { return is625_50 ? 25u : 30u; }

}  // namespace

// Starts from a copy of `previous` and clears the rate, so an unlisted rate keeps the old sample
// figures while HasFigures() turns false.
AudioPeriod AudioPeriod::For(bool is625_50, uint32_t sampleRate, const AudioPeriod& previous) {
  AudioPeriod period = previous;
  period.m_framesPerPeriod = FramesPerPeriodOf(is625_50);
  period.m_sampleRate = 0;
  if (const PeriodFigures* p = FiguresOf(sampleRate)) {
    period.m_samplesPerPeriod = is625_50 ? p->samples625 : p->samples525;
    period.m_extraSample = is625_50 ? int16_t{0} : p->extra525;
    period.m_sampleRate = sampleRate;
  }
  return period;
}

AudioPeriod AudioPeriod::ForAnyRate(bool is625_50, uint32_t sampleRate) {
  AudioPeriod period = For(is625_50, sampleRate, AudioPeriod());
  if (period.m_sampleRate != 0 || sampleRate == 0) return period;
  // The product is formed in 64 bits because it can pass 32 before the division. 22050 Hz at
  // 525/60 gives 22072.
  period.m_samplesPerPeriod = is625_50 ? sampleRate : static_cast<uint32_t>(uint64_t{sampleRate} * 1001 / 1000);
  period.m_extraSample = 0;
  period.m_sampleRate = sampleRate;
  return period;
}

int64_t AudioPeriod::SamplesInFrames(bool is625_50, uint32_t sampleRate, int64_t frames, uint32_t nominalPerFrame) {
  if (frames <= 0) return 0;
  const PeriodFigures* p = FiguresOf(sampleRate);
  if (!p) return int64_t{nominalPerFrame} * frames;
  const int64_t framesPerPeriod = FramesPerPeriodOf(is625_50);
  const int64_t perPeriod = is625_50 ? p->samples625 : p->samples525;
  const int64_t extra = is625_50 ? 0 : p->extra525;
  const int64_t periods = frames / framesPerPeriod;
  const int64_t rest = frames % framesPerPeriod;
  // For 301 frames of 44100 Hz at 525/60: ten periods give 441440, the completed ten adds 1, and
  // the one remaining frame adds 44144 / 30 = 1471, together 442912.
  return periods * perPeriod + (periods / 10) * extra + rest * perPeriod / framesPerPeriod;
}

int64_t AudioPeriod::TotalOfPeriodEndingWith(int64_t frame) const {
  int64_t total = m_samplesPerPeriod;
  if (m_extraSample != 0 && (frame + 1) % (10 * int64_t{m_framesPerPeriod}) == 0) total += m_extraSample;
  return total;
}

// Divides by the samples per period, so the object must have figures.
AudioPeriod::Start AudioPeriod::PeriodHolding(int64_t target) const {
  const int64_t perPeriod = m_samplesPerPeriod;
  if (m_extraSample == 0) {
    const int64_t q = target / perPeriod;
    return {q * m_framesPerPeriod, q * perPeriod};
  }
  // Groups of ten periods, the last of which holds m_extraSample more.
  const int64_t group = 10 * perPeriod + m_extraSample;
  const int64_t q = target / group;
  // At 44100 Hz a group holds 441441 samples. Target 441440 gives r = 10, which the cap turns into
  // 9: frame 270, first sample 397296.
  int64_t r = (target - q * group) / perPeriod;
  if (r > 9) r = 9;  // only the group's last sample gives 10
  return {(10 * q + r) * m_framesPerPeriod, q * group + r * perPeriod};
}

int64_t AudioPeriod::FirstSampleOfPeriodAt(int64_t frame) const {
  const int64_t periods = frame / m_framesPerPeriod;
  // The extra sample counts only after a complete ten: frame 270 starts at 397296, frame 300 at
  // 441441.
  return periods * m_samplesPerPeriod + (periods / 10) * m_extraSample;
}

int64_t AudioPeriod::EvenFirstSampleOf(int64_t frame) const {
  const int64_t first = FirstFrameOfPeriod(frame);
  const int64_t total = TotalOfPeriodEndingWith(first + m_framesPerPeriod - 1);
  // Multiplying before dividing keeps truncation from adding up. At 48000 Hz and 525/60, frame 31
  // starts at 48048 + 1 * 48048 / 30 = 49649.
  return FirstSampleOfPeriodAt(first) + (frame - first) * total / m_framesPerPeriod;
}

}  // namespace qel::dv
