// Progress.cpp - see Progress.h.
#include "console/Progress.h"

#include "console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::dvavi {

// Draws a one-line progress bar on standard error and formats its times. Updates record the count
// and redraw only when enough time has passed; the drawing step builds the whole line anew from
// the count and the elapsed time. The length of the last line is kept to blank leftovers and to
// know whether a bar stands on the current line.
bool ShowProgress(ProgressMode mode) {
  return mode == ProgressMode::Always || (mode == ProgressMode::Auto && IsTerminal(stderr));
}

std::string ClockText(double seconds) {
  // More than 99999 hours is no estimate worth its digits.
  const double capped = std::min(std::max(0.0, seconds), 99999.0 * 3600);
  // Rounding up comes before the split into units, so 59.2 s becomes 60 and shows as "1:00", not
  // "0:60".
  const auto whole = static_cast<long long>(std::ceil(capped));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string ProgressLine(const std::string& label, int64_t done, int64_t total, double seconds, int width) {
  // A total of zero or less counts as finished: done becomes 0 and the bar is full, with no rate
  // after it.
  done = std::max<int64_t>(0, total > 0 ? std::min(done, total) : 0);
  const double share = total > 0 ? double(done) / double(total) : 1.0;
  // The fraction is cut off, so 99 of 100 frames fill 23 of 24 places.
  const int filled = static_cast<int>(share * width);
  std::string line = label + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(width - filled), ' ') + "]";
  char text[64];
  std::snprintf(text, sizeof text, " %5.1f%%", share * 100.0);
  line += text;
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    std::snprintf(text, sizeof text, rate < 10 ? "  %5.1f frames/s" : "  %5.0f frames/s", rate);
    line += text;
    // The time left assumes the average rate so far: 500 of 1000 frames in 5 s is 100 frames/s,
    // hence "0:05 left".
    line += done < total ? "  " + ClockText((total - done) / rate) + " left" : "  in " + ClockText(seconds);
  }
  return line;
}

CProgressBar::CProgressBar(bool show, std::string label, int64_t total)
    : m_show(show), m_label(std::move(label)), m_total(total), m_start(std::chrono::steady_clock::now()) {
  if (m_show) Draw();
}

void CProgressBar::Update(int64_t done) {
  // The count is stored even when no draw follows, so that the final draw shows it.
  m_done = done;
  if (!m_show || m_ended) return;
  if (std::chrono::steady_clock::now() - m_lastDraw >= kRedraw) Draw();
}

void CProgressBar::Draw() {
  m_lastDraw = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(m_lastDraw - m_start).count();
  std::string line = ProgressLine(m_label, m_done, m_total, seconds, kWidth);
  const size_t length = line.size();
  if (length < m_lastLength) line.append(m_lastLength - length, ' ');
  // The length without the padding is kept, or the line would never shrink again.
  m_lastLength = length;
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
}

void CProgressBar::MakeRoomForMessage() {
  // A length of 0 means no bar is on the current line, so a second call adds no empty line.
  if (!m_show || m_ended || m_lastLength == 0) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  m_lastLength = 0;
}

void CProgressBar::End() {
  if (!m_show || m_ended) return;
  m_ended = true;
  // Drawn directly, past the time limit on redraws, so the last count is not lost.
  Draw();
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace qel::dvavi
