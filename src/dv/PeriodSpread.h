// PeriodSpread.h - one period's recorded samples delivered as the period's
// total: sound whose clock ran free of the video's (a few samples more or
// fewer than the total), or recorded at another rate than the stream's (a
// 48 kHz recording among 32 kHz ones), resampled by dv/SincResampler so that
// the period holds its total and every position stays where the period rule
// puts it.
//
// Time is counted in ticks of 1/14112000 s, a whole number of ticks per
// sample at each of DV's rates (441 at 32 kHz, 320 at 44.1 kHz, 294 at
// 48 kHz), so that frames of different rates add up exactly. The period's
// frames recorded D ticks; its delivered sample j lies j x D / total ticks
// after the period's first recorded sample, and takes its value from the
// frame recorded there, interpolated at that frame's rate from its own
// samples and those of its neighbours of the same rate (the frames of
// another rate stand apart: the edge samples stand for what lies beyond).
//
// The layout (counts and rates of the period, the frame before it and the
// frame after it) is all a value depends on: a delivered sample is the same
// whatever was asked before. Frames are loaded lazily, only those the
// samples asked for reach.
#ifndef QEL_DV_PERIOD_SPREAD_H
#define QEL_DV_PERIOD_SPREAD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::dv {

constexpr int64_t kTicksPerSecond = 14112000;
// Ticks of one sample at `rate` Hz; 0 for a rate that gives no whole number.
[[nodiscard]] constexpr int64_t TicksPerSample(uint32_t rate) {
  return rate != 0 && kTicksPerSecond % rate == 0 ? kTicksPerSecond / rate : 0;
}

class PeriodSpread {
 public:
  // One frame of the window as it recorded its samples.
  struct Frame {
    int64_t samples = 0;     // at most the slot's room
    uint32_t sampleRate = 0;  // one of TicksPerSample's whole rates
  };

  // Lays out the period beginning at frame `firstFrame` with `periodFrames`
  // frames, the window's frames from `windowFirst` (firstFrame - 1, or
  // firstFrame at the start of the file) on, delivering `total` samples at
  // streamRate, each sample `channels` values, each frame's PCM in a slot
  // of slotSamples samples. False (nothing laid out) for a layout that
  // cannot be spread: no total, no recorded time, a rate of no whole ticks,
  // a count above the slot, or no memory.
  [[nodiscard]] bool Lay(int64_t firstFrame, int64_t periodFrames, int64_t windowFirst,
                         const std::vector<Frame>& window, uint32_t streamRate, int64_t total, uint32_t channels,
                         int64_t slotSamples);
  void Forget() { m_firstFrame = -1; }
  [[nodiscard]] bool Holds(int64_t firstFrame, uint32_t channels) const {
    return m_firstFrame == firstFrame && firstFrame >= 0 && m_channels == channels;
  }
  [[nodiscard]] int64_t Total() const { return m_total; }

  // The frames whose samples the delivered samples [from, to) of the period
  // (0 <= from < to <= Total()) are made from, taps included.
  void FramesFor(int64_t from, int64_t to, int64_t* first, int64_t* last) const;
  // The slot of a window frame, its room slotSamples x channels values.
  [[nodiscard]] int16_t* Slot(int64_t frame);
  [[nodiscard]] bool IsLoaded(int64_t frame) const { return m_loaded[Index(frame)] != 0; }
  // Marks the frame's slot filled, with the caller's notes of how (bits
  // 1 to 7 of `notes`), which NotesOf gathers over frames first to last;
  // its samples are taken in for the interpolation.
  void MarkLoaded(int64_t frame, uint8_t notes);
  [[nodiscard]] uint8_t NotesOf(int64_t first, int64_t last) const;

  // Writes the delivered samples [from, to) to dst, channels interleaved;
  // every frame FramesFor names must be loaded.
  void Render(int64_t from, int64_t to, int16_t* dst) const;
  // The same, each sample's taps gathered one by one through the frames
  // and its coefficients made apart (Coefficients, Value): the plain form
  // Render is held to.
  void RenderPlain(int64_t from, int64_t to, int16_t* dst) const;

 private:
  // A delivered sample's place: `rem` / `perSample` of the way from
  // sample `index` of window frame `frame` to the next.
  struct Place {
    size_t frame;
    int64_t index;
    int64_t rem;
    int64_t perSample;  // total x the frame's ticks per sample
    double Frac() const { return static_cast<double>(rem) / static_cast<double>(perSample); }
  };
  [[nodiscard]] size_t Index(int64_t frame) const { return static_cast<size_t>(frame - m_windowFirst); }
  [[nodiscard]] Place PlaceOf(int64_t j) const;
  // The window frame and its sample reached from sample k of frame i
  // (k may lie outside it) within i's run of frames of the same rate, held
  // at the run's ends; false when the run holds no sample.
  [[nodiscard]] bool Reach(size_t i, int64_t k, size_t* frame, int64_t* sample) const;

  int64_t m_firstFrame = -1;
  int64_t m_windowFirst = 0;
  int64_t m_total = 0;
  int64_t m_ticks = 0;  // D: the period's frames' recorded time
  uint32_t m_streamRate = 0;
  uint32_t m_channels = 0;
  int64_t m_slotSamples = 0;
  std::vector<Frame> m_window;
  std::vector<int64_t> m_scaledStart;  // per window frame: its first tick x total
  std::vector<size_t> m_runFirst, m_runLast;  // per window frame: its run of the same rate
  static constexpr uint8_t kLoaded = 1;
  std::vector<uint8_t> m_loaded;  // per window frame: kLoaded and the notes; 0 while not loaded
  std::vector<int16_t> m_pcm;
  // Per window frame and channel, its slotSamples samples as floats: the
  // interpolation's taps read contiguous. Only for a window with a frame of
  // no samples, whose taps are gathered one by one through Reach.
  std::vector<float> m_planar;
  [[nodiscard]] const float* Plane(size_t frame, uint32_t channel) const {
    return m_planar.data() + (frame * m_channels + channel) * static_cast<size_t>(m_slotSamples);
  }
  // Every window frame holds samples: then per channel one line of floats,
  // each run of frames of one rate its frames' samples one after another
  // between kHalfTaps copies of the run's first sample and of its last, so
  // that every sample's taps lie side by side where Reach would find them.
  bool m_joined = false;
  size_t m_lineLength = 0;
  std::vector<size_t> m_lineStart;  // per window frame: where its sample 0 lies in a line
  std::vector<float> m_lines;       // channel c's line from c x m_lineLength
  [[nodiscard]] const float* Line(uint32_t channel) const { return m_lines.data() + channel * m_lineLength; }
  void JoinLoaded(size_t frame, const int16_t* pcm);
  // Render's steps for a joined window, and one sample of another.
  void RenderJoined(int64_t from, int64_t to, int16_t* dst) const;
  void RenderReached(const Place& p, int16_t* dst) const;
  // Sample k of window frame f, channel c, from whichever store holds it.
  [[nodiscard]] float SampleOf(size_t f, uint32_t c, int64_t k) const {
    return m_joined ? Line(c)[m_lineStart[f] + static_cast<size_t>(k)] : Plane(f, c)[k];
  }
  // The next sample's place after p (sample j's).
  void Advance(Place* p, int64_t j) const;
};

}  // namespace qel::dv

#endif  // QEL_DV_PERIOD_SPREAD_H
