// dvavi report in a real browser: headless Chromium renders the page of the
// built tape to a PNG, and what a reader would see is checked in its
// pixels: a page that is not blank, the timeline's recording bands, damage
// marks and scene ticks, and the thumbnails. Native only (no browser under
// Wine); skipped where Chromium is not installed.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qel::test::dvavi {
namespace {

#if !defined(_WIN32)

std::string FindChromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return std::string();
}

struct Colour {
  int r, g, b;
};

bool Near(const uint8_t* p, const Colour& c, int tolerance) {
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// Pixels near a colour inside rows [top, bottom).
int CountNear(const DecodedPng& png, const Colour& c, int top, int bottom, int tolerance = 12) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(png.height, bottom); ++y)
    for (int x = 0; x < png.width; ++x)
      n += Near(&png.pixels[(size_t(y) * png.width + x) * png.channels], c, tolerance);
  return n;
}

// The first run of rows in which at least `least` pixels hold a colour:
// its first and last row, -1 when there is none.
std::pair<int, int> BandOf(const DecodedPng& png, const Colour& c, int least) {
  int first = -1, last = -1;
  for (int y = 0; y < png.height; ++y) {
    const bool holds = CountNear(png, c, y, y + 1) >= least;
    if (holds && first < 0) first = y;
    if (holds) last = y;
    if (!holds && first >= 0) break;
  }
  return {first, last};
}

TEST(DvaviReportBrowser, ChromiumShowsTheTimelineAndTheThumbnails) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  qel::test::TempDir dir("dvavi-browser");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  const std::filesystem::path page = std::filesystem::absolute(dir.File("report.html"));
  const ProgramRun report = RunProgram({"report", tape, "-o", PathText(page)});
  ASSERT_EQ(0, report.status) << report.err;

  const std::filesystem::path shot = std::filesystem::absolute(dir.File("report.png"));
  const std::filesystem::path profile = std::filesystem::absolute(dir.File("profile"));
  std::filesystem::create_directories(profile);
  // As root Chromium refuses to start without --no-sandbox.
  const std::string command = "timeout 120 '" + chromium + "' --headless --disable-gpu" +
                              (geteuid() == 0 ? " --no-sandbox" : "") +
                              " --no-first-run --disable-background-networking --disable-component-update"
                              " --disable-sync --hide-scrollbars --user-data-dir='" + PathText(profile) +
                              "' --window-size=1200,900 --screenshot='" + PathText(shot) + "' 'file://" +
                              PathText(page) + "' >'" + PathText(dir.File("chromium.log")) + "' 2>&1";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  const DecodedPng png = DecodePng(qel::test::ReadBytes(PathText(shot)));
  ASSERT_EQ(1200, png.width);
  ASSERT_EQ(900, png.height);
  ASSERT_GE(png.channels, 3);
  if (const char* keep = std::getenv("QEL_KEEP_REPORT_PNG"))
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);

  // Not blank: many colours.
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < png.pixels.size(); i += png.channels)
    colours.insert(png.pixels[i] << 16 | png.pixels[i + 1] << 8 | png.pixels[i + 2]);
  EXPECT_GT(colours.size(), 500u);

  // The timeline: both recording colours in one band, damage and scene
  // marks below it.
  const Colour recordingA{0x2e, 0x7d, 0x32}, recordingB{0x81, 0xc7, 0x84}, damage{0xd3, 0x2f, 0x2f},
      scene{0x15, 0x65, 0xc0};
  const auto band = BandOf(png, recordingA, 200);
  ASSERT_GE(band.first, 0) << "no recording band";
  EXPECT_GT(band.second - band.first, 20);
  EXPECT_GT(CountNear(png, recordingA, band.first, band.second + 1), 5000);
  EXPECT_GT(CountNear(png, recordingB, band.first, band.second + 1), 5000);
  const int timelineBottom = band.second + 150;
  EXPECT_GT(CountNear(png, scene, band.second, timelineBottom), 50);
  EXPECT_GT(CountNear(png, damage, band.second, timelineBottom), 50);

  // Thumbnails below the timeline: a picture's colourful pixels, which no
  // part of the page but a decoded frame has.
  int colourful = 0;
  for (int y = timelineBottom; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* p = &png.pixels[(size_t(y) * png.width + x) * png.channels];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      const bool timelineColour = Near(p, recordingA, 20) || Near(p, recordingB, 20) || Near(p, damage, 20) ||
                                  Near(p, scene, 20) || Near(p, {0xef, 0x6c, 0x00}, 20);
      colourful += hi - lo > 60 && !timelineColour;
    }
  EXPECT_GT(colourful, 4 * 10000);
}

#endif

}  // namespace
}  // namespace qel::test::dvavi
