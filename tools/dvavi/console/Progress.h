// Progress.h - the progress bar of dvavi's long work on standard error, and
// the rule for when it is shown.
#ifndef DVAVI_PROGRESS_H
#define DVAVI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace qel::dvavi {

// Progress on standard error: shown when it is a terminal, unless forced.
enum class ProgressMode { Auto, Always, Never };

// Whether progress is shown in `mode`: always, never, or when standard
// error is a terminal.
bool ShowProgress(ProgressMode mode);

// The bar's line after `done` of `total` frames, `seconds` after the work
// began: the bar (width characters), the share done (clamped), then, once a
// frame is done, the rate and the time left, or at the end the time taken:
//   "frames [############            ]  50.0%   812 frames/s  0:12 left"
//   "frames [########################] 100.0%   812 frames/s  in 0:25"
std::string ProgressLine(const std::string& label, int64_t done, int64_t total, double seconds, int width);

// "0:07", "12:34", "1:02:03": whole seconds, rounded up (a time left of
// 0.2 s is "0:01", never "0:00" before the end).
std::string ClockText(double seconds);

// One bar over `total` frames, drawn over itself on one line of standard
// error; nothing at all when it is not shown. It is drawn at its start, then
// at most every kRedraw as Update reports, and at the end.
class CProgressBar {
 public:
  static constexpr int kWidth = 24;
  static constexpr std::chrono::milliseconds kRedraw{100};

  CProgressBar(bool show, std::string label, int64_t total);
  // Ends the line of a bar not ended (work left by an exception).
  ~CProgressBar() { End(); }
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;
  bool Shown() const { return m_show; }
  // The label from the next draw on (the part being written).
  void SetLabel(std::string label) { m_label = std::move(label); }
  // `done` of the total frames are done.
  void Update(int64_t done);
  // One more frame done.
  void Step() { Update(m_done + 1); }
  // Ends the line of the bar drawn, so that a message can stand on a line
  // of its own; the next draw starts a new bar line.
  void MakeRoomForMessage();
  // Draws the last state and ends the bar's line, so that what follows
  // starts on a new one. Once; later calls do nothing.
  void End();

 private:
  void Draw();

  bool m_show;
  std::string m_label;
  int64_t m_total;
  int64_t m_done = 0;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
  size_t m_lastLength = 0;  // of the line drawn last, to blank what a shorter one leaves
  bool m_ended = false;
};

}  // namespace qel::dvavi

#endif  // DVAVI_PROGRESS_H
