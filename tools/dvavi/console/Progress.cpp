// Progress.cpp - see Progress.h.
#include "console/Progress.h"

#include "console/Console.h"

#include <cstdio>

namespace qel::dvavi {

bool ShowProgress(ProgressMode mode) {
  return mode == ProgressMode::Always || (mode == ProgressMode::Auto && IsTerminal(stderr));
}

std::string ProgressLine(const std::string& label, uint32_t tenThousandths, int width) {
  if (tenThousandths > 10000) tenThousandths = 10000;
  const int filled = static_cast<int>(static_cast<uint64_t>(tenThousandths) * width / 10000);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), ' ');
  char percent[16];
  std::snprintf(percent, sizeof percent, "%5.1f%%", tenThousandths / 100.0);
  return label + " [" + bar + "] " + percent;
}

void CProgressBar::Draw(uint32_t tenThousandths) const {
  if (!m_show) return;
  std::fprintf(stderr, "\r%s", ProgressLine(m_label, tenThousandths, kWidth).c_str());
  std::fflush(stderr);
}

void CProgressBar::End() const {
  if (!m_show) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace qel::dvavi
