// One period's recorded samples spread over its total: the layout in ticks
// and the interpolation of each delivered sample.
#include "dv/PeriodSpread.h"

#include <algorithm>
#include <new>

#include "dv/SincResampler.h"

namespace qel::dv {

namespace {

constexpr int64_t kHalf = SincResampler::kHalfTaps;
constexpr uint32_t kMaxChannels = 8;

}  // namespace

bool PeriodSpread::Lay(int64_t firstFrame, int64_t periodFrames, int64_t windowFirst, const std::vector<Frame>& window,
                       uint32_t streamRate, int64_t total, uint32_t channels, int64_t slotSamples) {
  m_firstFrame = -1;
  const int64_t lead = firstFrame - windowFirst;
  if (firstFrame < 0 || periodFrames <= 0 || lead < 0 || lead > 1 || total <= 0 || channels == 0 ||
      channels > kMaxChannels || slotSamples <= 0 || TicksPerSample(streamRate) == 0 ||
      static_cast<int64_t>(window.size()) < lead + periodFrames) {
    return false;
  }
  for (const Frame& f : window) {
    if (f.samples < 0 || f.samples > slotSamples || TicksPerSample(f.sampleRate) == 0) return false;
  }
  const size_t n = window.size();
  std::vector<int64_t> start(n + 1);
  const size_t first = static_cast<size_t>(lead);
  start[first] = 0;
  for (size_t i = first; i < n; ++i) start[i + 1] = start[i] + window[i].samples * TicksPerSample(window[i].sampleRate);
  for (size_t i = first; i-- > 0;) start[i] = start[i + 1] - window[i].samples * TicksPerSample(window[i].sampleRate);
  const int64_t ticks = start[first + static_cast<size_t>(periodFrames)] - start[first];
  if (ticks <= 0) return false;
  try {
    m_window = window;
    m_scaledStart.resize(n);
    for (size_t i = 0; i < n; ++i) m_scaledStart[i] = start[i] * total;
    m_runFirst.resize(n);
    m_runLast.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const bool joins = i > 0 && window[i - 1].sampleRate == window[i].sampleRate;
      m_runFirst[i] = joins ? m_runFirst[i - 1] : i;
    }
    for (size_t i = n; i-- > 0;) {
      const bool joins = i + 1 < n && window[i + 1].sampleRate == window[i].sampleRate;
      m_runLast[i] = joins ? m_runLast[i + 1] : i;
    }
    m_loaded.assign(n, 0);
    m_pcm.resize(n * static_cast<size_t>(slotSamples) * channels);
    m_joined = std::all_of(window.begin(), window.end(), [](const Frame& f) { return f.samples > 0; });
    if (m_joined) {
      m_lineStart.resize(n);
      size_t at = 0;
      for (size_t i = 0; i < n; ++i) {
        if (m_runFirst[i] == i) at += kHalf;
        m_lineStart[i] = at;
        at += static_cast<size_t>(window[i].samples);
        if (m_runLast[i] == i) at += kHalf;
      }
      m_lineLength = at;
      m_lines.resize(m_lineLength * channels);
      m_planar.clear();
    } else {
      m_planar.resize(n * static_cast<size_t>(slotSamples) * channels);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_windowFirst = windowFirst;
  m_total = total;
  m_ticks = ticks;
  m_streamRate = streamRate;
  m_channels = channels;
  m_slotSamples = slotSamples;
  m_firstFrame = firstFrame;
  return true;
}

PeriodSpread::Place PeriodSpread::PlaceOf(int64_t j) const {
  // Delivered sample j lies j x ticks / total ticks into the period; in
  // units of 1 / total tick that is j x ticks, compared with each frame's
  // first tick x total.
  const int64_t scaled = j * m_ticks;
  const auto after = std::upper_bound(m_scaledStart.begin(), m_scaledStart.end(), scaled);
  const size_t i = after == m_scaledStart.begin() ? 0 : static_cast<size_t>(after - m_scaledStart.begin()) - 1;
  const int64_t into = scaled - m_scaledStart[i];
  const int64_t perSample = m_total * TicksPerSample(m_window[i].sampleRate);
  return Place{i, into / perSample, into % perSample, perSample};
}

bool PeriodSpread::Reach(size_t i, int64_t k, size_t* frame, int64_t* sample) const {
  const size_t runFirst = m_runFirst[i], runLast = m_runLast[i];
  size_t f = i;
  while (k < 0) {
    if (f == runFirst) {
      k = 0;
      break;
    }
    --f;
    k += m_window[f].samples;
  }
  while (k >= m_window[f].samples) {
    if (f == runLast) {
      k = m_window[f].samples - 1;
      break;
    }
    k -= m_window[f].samples;
    ++f;
  }
  *frame = f;
  *sample = k;
  return k >= 0 && k < m_window[f].samples;
}

void PeriodSpread::FramesFor(int64_t from, int64_t to, int64_t* first, int64_t* last) const {
  const Place a = PlaceOf(from), b = PlaceOf(to - 1);  // (frame, index) of the first and last
  size_t fa = a.frame, fb = b.frame;
  int64_t k = 0;
  if (!Reach(a.frame, a.index - kHalf + 1, &fa, &k)) fa = a.frame;
  if (!Reach(b.frame, b.index + kHalf, &fb, &k)) fb = b.frame;
  *first = m_windowFirst + static_cast<int64_t>(std::min(fa, a.frame));
  *last = m_windowFirst + static_cast<int64_t>(std::max(fb, b.frame));
}

uint8_t PeriodSpread::NotesOf(int64_t first, int64_t last) const {
  uint8_t notes = 0;
  for (int64_t f = first; f <= last; ++f) notes |= m_loaded[Index(f)];
  return notes & static_cast<uint8_t>(~kLoaded);
}

void PeriodSpread::MarkLoaded(int64_t frame, uint8_t notes) {
  const size_t i = Index(frame);
  m_loaded[i] = static_cast<uint8_t>(notes | kLoaded);
  const int16_t* pcm = m_pcm.data() + i * static_cast<size_t>(m_slotSamples) * m_channels;
  if (m_joined) {
    JoinLoaded(i, pcm);
    return;
  }
  for (uint32_t c = 0; c < m_channels; ++c) {
    float* plane = m_planar.data() + (i * m_channels + c) * static_cast<size_t>(m_slotSamples);
    for (int64_t n = 0; n < m_slotSamples; ++n) plane[n] = static_cast<float>(pcm[n * m_channels + c]);
  }
}

void PeriodSpread::JoinLoaded(size_t i, const int16_t* pcm) {
  const size_t samples = static_cast<size_t>(m_window[i].samples);
  for (uint32_t c = 0; c < m_channels; ++c) {
    float* line = m_lines.data() + c * m_lineLength + m_lineStart[i];
    for (size_t n = 0; n < samples; ++n) line[n] = static_cast<float>(pcm[n * m_channels + c]);
    // Reach holds a tap beyond the run at the run's edge sample.
    if (m_runFirst[i] == i) std::fill(line - kHalf, line, line[0]);
    if (m_runLast[i] == i) std::fill(line + samples, line + samples + kHalf, line[samples - 1]);
  }
}

int16_t* PeriodSpread::Slot(int64_t frame) {
  return m_pcm.data() + Index(frame) * static_cast<size_t>(m_slotSamples) * m_channels;
}

void PeriodSpread::Render(int64_t from, int64_t to, int16_t* dst) const {
  if (to <= from) return;
  if (m_joined) {
    RenderJoined(from, to, dst);
    return;
  }
  Place p = PlaceOf(from);
  for (int64_t j = from; j < to; ++j) {
    const Frame& frame = m_window[p.frame];
    const SincResampler& kernel = SincResampler::ForConversion(frame.sampleRate, m_streamRate);
    if (p.index - kHalf + 1 >= 0 && p.index + kHalf < frame.samples) {
      // Position 0 of a phase is the sample itself only without a cutoff
      // below the input's band.
      if (p.rem == 0 && kernel.Cutoff() == 1.0) {
        for (uint32_t c = 0; c < m_channels; ++c) *dst++ = static_cast<int16_t>(Plane(p.frame, c)[p.index]);
      } else {
        const int64_t first = p.index - kHalf + 1;
        const double frac = p.Frac();
        uint32_t c = 0;
        for (; c + 1 < m_channels; c += 2, dst += 2) {
          kernel.Values(frac, Plane(p.frame, c) + first, Plane(p.frame, c + 1) + first, dst);
        }
        if (c < m_channels) {
          float coef[SincResampler::kTaps];
          kernel.Coefficients(frac, coef);
          *dst++ = SincResampler::Value(coef, Plane(p.frame, c) + first);
        }
      }
    } else {
      RenderReached(p, dst);
      dst += m_channels;
    }
    if (j + 1 == to) break;
    // The next sample lies ticks / total ticks on: within the frame by
    // whole samples, or found again in a later one.
    p.rem += m_ticks;
    while (p.rem >= p.perSample) {
      p.rem -= p.perSample;
      ++p.index;
    }
    if (p.index >= m_window[p.frame].samples) p = PlaceOf(j + 1);
  }
}

void PeriodSpread::Advance(Place* p, int64_t j) const {
  // The next sample lies ticks / total ticks on: within the frame by whole
  // samples, or found again in a later one.
  p->rem += m_ticks;
  while (p->rem >= p->perSample) {
    p->rem -= p->perSample;
    ++p->index;
  }
  if (p->index >= m_window[p->frame].samples) *p = PlaceOf(j + 1);
}

void PeriodSpread::RenderPlain(int64_t from, int64_t to, int16_t* dst) const {
  if (to <= from) return;
  Place p = PlaceOf(from);
  for (int64_t j = from; j < to; ++j, dst += m_channels) {
    const Frame& frame = m_window[p.frame];
    const SincResampler& kernel = SincResampler::ForConversion(frame.sampleRate, m_streamRate);
    if (p.index - kHalf + 1 >= 0 && p.index + kHalf < frame.samples && p.rem == 0 && kernel.Cutoff() == 1.0) {
      for (uint32_t c = 0; c < m_channels; ++c) dst[c] = static_cast<int16_t>(SampleOf(p.frame, c, p.index));
    } else {
      RenderReached(p, dst);
    }
    if (j + 1 < to) Advance(&p, j);
  }
}

void PeriodSpread::RenderReached(const Place& p, int16_t* dst) const {
  // The taps cross into a neighbouring frame, or the run's edge samples
  // stand for those beyond it.
  const SincResampler& kernel = SincResampler::ForConversion(m_window[p.frame].sampleRate, m_streamRate);
  float taps[kMaxChannels][SincResampler::kTaps];
  for (int64_t t = 0; t < SincResampler::kTaps; ++t) {
    size_t f = 0;
    int64_t k = 0;
    const bool found = Reach(p.frame, p.index - kHalf + 1 + t, &f, &k);
    for (uint32_t c = 0; c < m_channels; ++c) taps[c][t] = found ? SampleOf(f, c, k) : 0.0f;
  }
  float coef[SincResampler::kTaps];
  kernel.Coefficients(p.Frac(), coef);
  for (uint32_t c = 0; c < m_channels; ++c) *dst++ = SincResampler::Value(coef, taps[c]);
}

void PeriodSpread::RenderJoined(int64_t from, int64_t to, int16_t* dst) const {
  // The same values as the taps gathered through Reach: a sample whose
  // taps lie within its frame and on a recorded sample is that sample; any
  // other is interpolated from its line, across frames and past the run's
  // edges alike (Values gives what Coefficients and Value give). The pairs
  // of channels go to the kernel in batches, each of one kernel's.
  constexpr uint32_t kBatch = 32;
  SincPairJob jobs[kBatch];
  uint32_t queued = 0;
  const SincResampler* batchKernel = nullptr;
  const auto flush = [&] {
    if (queued != 0) batchKernel->RunPairs(jobs, queued);
    queued = 0;
  };
  Place p = PlaceOf(from);
  int64_t j = from;
  while (j < to) {
    // The samples made from one frame, the first wherever PlaceOf puts it.
    const Frame& frame = m_window[p.frame];
    const SincResampler& kernel = SincResampler::ForConversion(frame.sampleRate, m_streamRate);
    if (&kernel != batchKernel) {
      flush();
      batchKernel = &kernel;
    }
    const bool passes = kernel.Cutoff() == 1.0;
    const int64_t samples = frame.samples;
    const size_t start = m_lineStart[p.frame];
    const double perSample = static_cast<double>(p.perSample);
    int64_t index = p.index, rem = p.rem;
    for (bool placed = true; j < to && (placed || index < samples); ++j, placed = false) {
      const size_t at = start + static_cast<size_t>(index);
      const bool inside = index - kHalf + 1 >= 0 && index + kHalf < samples;
      if (inside && rem == 0 && passes) {
        for (uint32_t c = 0; c < m_channels; ++c) *dst++ = static_cast<int16_t>(Line(c)[at]);
      } else {
        const size_t first = at - (kHalf - 1);
        const double frac = static_cast<double>(rem) / perSample;  // Place::Frac
        uint32_t c = 0;
        for (; c + 1 < m_channels; c += 2, dst += 2) {
          if (queued == kBatch) flush();
          kernel.PairJob(frac, Line(c) + first, Line(c + 1) + first, dst, &jobs[queued++]);
        }
        if (c < m_channels) {
          float coef[SincResampler::kTaps];
          kernel.Coefficients(frac, coef);
          *dst++ = SincResampler::Value(coef, Line(c) + first);
        }
      }
      // The next sample lies ticks / total ticks on (Advance).
      rem += m_ticks;
      while (rem >= p.perSample) {
        rem -= p.perSample;
        ++index;
      }
    }
    if (j < to) p = PlaceOf(j);
  }
  flush();
}

}  // namespace qel::dv
