// Progress.h - the progress bar of dvavi's long work on standard error, and
// the rule for when it is shown.
#ifndef DVAVI_PROGRESS_H
#define DVAVI_PROGRESS_H

#include <cstdint>
#include <string>
#include <utility>

namespace qel::dvavi {

// Progress on standard error: shown when it is a terminal, unless forced.
enum class ProgressMode { Auto, Always, Never };

// Whether progress is shown in `mode`: always, never, or when standard
// error is a terminal.
bool ShowProgress(ProgressMode mode);

// The progress bar line for a progress value in ten-thousandths (clamped),
// e.g. "scenes [##########          ]  50.0%", width characters of bar.
std::string ProgressLine(const std::string& label, uint32_t tenThousandths, int width);

// One bar, drawn over itself on one line of standard error; nothing at all
// when it is not shown. The callers decide how often to draw it.
class CProgressBar {
 public:
  static constexpr int kWidth = 30;

  CProgressBar(bool show, std::string label) : m_show(show), m_label(std::move(label)) {}
  bool Shown() const { return m_show; }
  // Draws the bar at `tenThousandths` of the work done.
  void Draw(uint32_t tenThousandths) const;
  // Ends the bar's line, so what follows starts on a new one.
  void End() const;

 private:
  bool m_show;
  std::string m_label;
};

}  // namespace qel::dvavi

#endif  // DVAVI_PROGRESS_H
