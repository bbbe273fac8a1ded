// dvavi report in a real browser: headless Chromium renders the pages of
// built tapes to PNGs, and what a reader would see is checked in their
// pixels: a page that is not blank, the timeline's recording bands, blank
// tape, sound, time code, damage, audio and scene marks, the pictures, and where
// the tables and pictures of a long tape stand. Native only (no browser under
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

// The page rendered by headless Chromium, window-size pixels high; the PNG
// is kept under $QEL_KEEP_REPORT_PNG-NAME.png when that is set, for a look.
DecodedPng Render(const qel::test::TempDir& dir, const std::string& page, int height, const std::string& name) {
  const std::string chromium = FindChromium();
  const std::filesystem::path shot = std::filesystem::absolute(dir.File(name + ".png"));
  const std::filesystem::path profile = std::filesystem::absolute(dir.File("profile-" + name));
  std::filesystem::create_directories(profile);
  // As root Chromium refuses to start without --no-sandbox.
  const std::string command = "timeout 120 '" + chromium + "' --headless --disable-gpu" +
                              (geteuid() == 0 ? " --no-sandbox" : "") +
                              " --no-first-run --disable-background-networking --disable-component-update"
                              " --disable-sync --hide-scrollbars --user-data-dir='" + PathText(profile) +
                              "' --window-size=1200," + std::to_string(height) + " --screenshot='" + PathText(shot) +
                              "' 'file://" + page + "' >'" + PathText(dir.File("chromium.log")) + "' 2>&1";
  if (std::system(command.c_str()) != 0) return DecodedPng{};
  if (const char* keep = std::getenv("QEL_KEEP_REPORT_PNG")) {
    std::filesystem::copy_file(shot, std::string(keep) + "-" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  return DecodePng(qel::test::ReadBytes(PathText(shot)));
}

std::string WriteReport(const qel::test::TempDir& dir, const std::string& tape, const std::string& name,
                        const std::vector<std::string>& extra = {}) {
  const std::filesystem::path page = std::filesystem::absolute(dir.File(name + ".html"));
  std::vector<std::string> args = {"report", tape, "-o", PathText(page)};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(0, run.status) << run.err;
  return PathText(page);
}

const Colour kRecordingA{0x2e, 0x7d, 0x32}, kRecordingB{0x81, 0xc7, 0x84}, kDamage{0xd3, 0x2f, 0x2f},
    kScene{0x15, 0x65, 0xc0}, kAudio{0xef, 0x6c, 0x00}, kBlank{0x9e, 0x9e, 0x9e}, kTimecode{0x6a, 0x1b, 0x9a},
    kTableHead{0xf0, 0xf0, 0xf0}, kSound{0x00, 0x83, 0x8f}, kSoundOther{0x8d, 0x6e, 0x63};

// A picture's colourful pixels in rows [top, bottom), which no part of the
// page but a decoded frame has.
int ColourfulPixels(const DecodedPng& png, int top, int bottom) {
  int colourful = 0;
  for (int y = std::max(0, top); y < std::min(png.height, bottom); ++y)
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* p = &png.pixels[(size_t(y) * png.width + x) * png.channels];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      bool pageColour = false;
      for (const Colour& c : {kRecordingA, kRecordingB, kDamage, kScene, kAudio, kTimecode, kSound, kSoundOther})
        pageColour = pageColour || Near(p, c, 20);
      colourful += hi - lo > 60 && !pageColour;
    }
  return colourful;
}

// The columns in rows [top, bottom) that hold a colour.
std::set<int> ColumnsOf(const DecodedPng& png, const Colour& c, int top, int bottom) {
  std::set<int> columns;
  for (int y = std::max(0, top); y < std::min(png.height, bottom); ++y)
    for (int x = 0; x < png.width; ++x)
      if (Near(&png.pixels[(size_t(y) * png.width + x) * png.channels], c, 12)) columns.insert(x);
  return columns;
}

// The built tape (four recordings, damage, a time code jump and break,
// audio errors), the whole page: the timeline's bands and marks, the worst
// frames' pictures and the recordings' pictures below it.
TEST(DvaviReportBrowser, ChromiumShowsTheTimelineTheTablesAndThePictures) {
  if (FindChromium().empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  qel::test::TempDir dir("dvavi-browser");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  const DecodedPng png = Render(dir, WriteReport(dir, tape, "short"), 4000, "short");
  ASSERT_EQ(1200, png.width);
  ASSERT_EQ(4000, png.height);
  ASSERT_GE(png.channels, 3);

  // Not blank: many colours.
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < png.pixels.size(); i += png.channels)
    colours.insert(png.pixels[i] << 16 | png.pixels[i + 1] << 8 | png.pixels[i + 2]);
  EXPECT_GT(colours.size(), 500u);

  // The timeline: both recording colours in one band, then the sound's
  // (one format), time code, scene, damage and audio marks below it.
  const auto band = BandOf(png, kRecordingA, 200);
  ASSERT_GE(band.first, 0) << "no recording band";
  EXPECT_GT(band.second - band.first, 20);
  EXPECT_LT(band.first, 400) << "the timeline is not at the top";
  EXPECT_GT(CountNear(png, kRecordingA, band.first, band.second + 1), 5000);
  EXPECT_GT(CountNear(png, kRecordingB, band.first, band.second + 1), 5000);
  const int timelineBottom = band.second + 170;
  EXPECT_GT(CountNear(png, kSound, band.second, timelineBottom), 5000);
  EXPECT_EQ(0, CountNear(png, kSoundOther, band.second, timelineBottom));
  EXPECT_GT(CountNear(png, kTimecode, band.second, timelineBottom), 50);
  EXPECT_GT(CountNear(png, kScene, band.second, timelineBottom), 50);
  EXPECT_GT(CountNear(png, kDamage, band.second, timelineBottom), 50);
  EXPECT_GT(CountNear(png, kAudio, band.second, timelineBottom), 50);

  // Pictures below the timeline: the worst frames' in their table and the
  // four recordings' at the end.
  EXPECT_GT(ColourfulPixels(png, timelineBottom, png.height), 4 * 10000);
}

// Real footage with blank tape between two recordings: the blank run is
// grey in the recordings' band, and the damage row has no mark under it
// (it drew every blank frame as damage).
TEST(DvaviReportBrowser, BlankTapeIsGreyInTheBandAndNoDamage) {
  if (FindChromium().empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  qel::test::TempDir dir("dvavi-browser-blank");
  const std::vector<uint8_t> good = qel::test::ReadBytes(DataPath("footage/sony_good_quality.dv"));
  const std::vector<uint8_t> blank = qel::test::ReadBytes(DataPath("footage/sony_drop_frame.dv"));
  ASSERT_EQ(5u * 120000, good.size());
  ASSERT_EQ(120000u, blank.size());
  // Frames 0-9 the recording (its five frames twice), 10-19 blank tape,
  // 20-29 the recording again an hour later.
  const std::string tape = MakeAvi525(dir, "blank.avi", 30, [&](uint32_t i) {
    if (i >= 10 && i < 20) return blank;
    std::vector<uint8_t> frame(good.begin() + size_t{120000} * (i % 5), good.begin() + size_t{120000} * (i % 5 + 1));
    qel::test::dv::SetRecordingTime(frame, i < 10 ? 19 : 20, 55, 58);
    return frame;
  });
  ASSERT_FALSE(tape.empty());
  const DecodedPng png = Render(dir, WriteReport(dir, tape, "blank", {"--no-scenes"}), 900, "blank");
  ASSERT_EQ(1200, png.width);
  const auto band = BandOf(png, kRecordingA, 100);
  ASSERT_GE(band.first, 0) << "no recording band";
  const std::set<int> grey = ColumnsOf(png, kBlank, band.first, band.second + 1);
  ASSERT_GT(grey.size(), 250u);  // a third of the band
  const std::set<int> damage = ColumnsOf(png, kDamage, band.second, band.second + 170);
  for (const int x : damage) EXPECT_EQ(0u, grey.count(x)) << "damage drawn under blank tape at x " << x;
}

// Ninety short recordings: the page opens on the facts, the timeline and
// the recordings' table (its header's grey below the timeline in the first
// screen), and the recordings' pictures come after the tables, not in the
// first screen (the table stood 8000 pixels down, below the pictures).
TEST(DvaviReportBrowser, ALongTapeOpensOnItsTablesAndKeepsItsPicturesSmall) {
  if (FindChromium().empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  qel::test::TempDir dir("dvavi-browser-long");
  const std::string tape = MakeRecordingsTape(dir, 90);
  ASSERT_FALSE(tape.empty());
  const std::string page = WriteReport(dir, tape, "long", {"--no-scenes"});
  EXPECT_LT(std::filesystem::file_size(page), 4u << 20);
  const DecodedPng first = Render(dir, page, 900, "long");
  ASSERT_EQ(1200, first.width);
  const auto band = BandOf(first, kRecordingA, 100);
  ASSERT_GE(band.first, 0) << "no recording band";
  EXPECT_GT(CountNear(first, kTableHead, band.second + 100, first.height), 3000) << "no table in the first screen";
  // No picture there (one has tens of thousands of colourful pixels; the
  // links' blue text edges a few hundred).
  EXPECT_LT(ColourfulPixels(first, band.second + 170, first.height), 5000);
  const DecodedPng whole = Render(dir, page, 12000, "long-whole");
  EXPECT_GT(ColourfulPixels(whole, 900, whole.height), 90 * 10000);
}

#endif

}  // namespace
}  // namespace qel::test::dvavi
