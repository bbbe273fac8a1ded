// The parts of dvavi that do not need a file: the WAV writer, the contact
// sheet's layout and drawing, UTF-8 paths and text, result words, the
// progress line and time format.
#include "console/Console.h"
#include "report/ContactSheet.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
#include "console/MediaText.h"
#include "report/Picture.h"
#include "QelDvAviDecode.h"
#include "console/ResultText.h"
#include "console/Progress.h"
#include "library/SceneDetection.h"
#include "writing/WavWriter.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::dvavi {
namespace {

// Calls the program's helpers directly and compares the results with values worked out by hand, so
// a failure points at one helper instead of a whole run. The wave tests go from header bytes in
// memory to files on disk, where a finished file must start with that same header. The sheet tests
// compute a layout first, then read pixels of the composed sheet at the places it gives. The rest
// feed in text, codes and times, some of them out of range. Le32At reads the low byte first and
// needs pos + 3 to lie inside the vector.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t pos) {
  // The top byte is made unsigned before the shift, since 0x80 or more moved up by 24 bits does
  // not fit an int.
  return b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | static_cast<uint32_t>(b[pos + 3]) << 24;
}

TEST(WavWriter, HeaderStatesFormatAndSizes) {
  const std::vector<uint8_t> mono = MakeWavHeader(1, 32000, 64000);
  ASSERT_EQ(44u, mono.size());
  // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
  EXPECT_EQ(36u + 64000u, Le32At(mono, 4));
  // One read covers two 16-bit fields: the format is in the low half, the channel count in the
  // high half.
  EXPECT_EQ(0x00010001u, Le32At(mono, 20));  // PCM, 1 channel
  EXPECT_EQ(32000u, Le32At(mono, 24));
  EXPECT_EQ(64000u, Le32At(mono, 28));       // bytes per second
  EXPECT_EQ(0x00100002u, Le32At(mono, 32));  // block align 2, 16 bits
  EXPECT_EQ(64000u, Le32At(mono, 40));
  const std::vector<uint8_t> stereo = MakeWavHeader(2, 48000, 0);
  EXPECT_EQ(0x00020001u, Le32At(stereo, 20));
  EXPECT_EQ(192000u, Le32At(stereo, 28));
  EXPECT_EQ(0x00100004u, Le32At(stereo, 32));
}

TEST(WavWriter, FinishPatchesTheSizesAndAnUnfinishedFileIsRemoved) {
  qel::test::TempDir dir("dvavi-wavwriter");
  const std::string path = dir.File("a.wav").u8string();
  {
    CWavWriter wav(path, {}, 2, 48000);
    const uint8_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wav.Append(samples, 8);
    wav.Append(samples, 4);
    wav.Finish();
  }
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(path);
  ASSERT_EQ(56u, bytes.size());
  EXPECT_TRUE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44) == MakeWavHeader(2, 48000, 12));
  EXPECT_EQ(5, bytes[48]);
  EXPECT_EQ(1, bytes[52]);

  const std::string unfinished = dir.File("b.wav").u8string();
  {
    CWavWriter wav(unfinished, {}, 1, 8000);
    const uint8_t samples[2] = {0, 0};
    wav.Append(samples, 2);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("b.wav")));
}

// The size check comes before any byte is read, so a huge count is refused
// without touching the (tiny) buffer.
TEST(WavWriter, RefusesDataBeyondWhatAWaveFileCanState) {
  qel::test::TempDir dir("dvavi-wavbig");
  CWavWriter wav(dir.File("c.wav").u8string(), {}, 2, 48000);
  const uint8_t samples[4] = {};
  wav.Append(samples, 4);
  EXPECT_THROW(wav.Append(samples, static_cast<size_t>(kWavMaxDataBytes - 3)), Failure);
  EXPECT_EQ(4u, wav.DataBytes());
}

// The report's thumbnails took their height from the aspect unclamped: an
// aspect far wider than high gave 0 rows, and the recording no thumbnail.
// The report and the contact sheet share one rule, never below one row.
TEST(ContactSheet, ThumbnailOfAVeryWideAspectIsNeverEmpty) {
  struct Case {
    uint32_t aspect;  // numerator << 16 | denominator, as the codec states it
    int width;
    int height;
  } cases[] = {
      {4u << 16 | 3u, 240, 180}, {16u << 16 | 9u, 240, 135}, {16u << 16 | 9u, 192, 108},
      {0, 240, 180},             {4u << 16, 240, 180},       {3, 240, 180},  // none stated: 4:3
      {0xFFFFu << 16 | 1u, 240, 1}, {0xFFFFu << 16 | 1u, 16, 1},
  };
  for (const Case& c : cases) {
    QEL_VIDEO_INFO video{};
    video.videoParam3 = c.aspect;
    EXPECT_EQ(ThumbnailHeight(video, c.width), c.height) << std::hex << c.aspect << std::dec << " at " << c.width;
  }
}

TEST(ContactSheet, LayoutPlacesCellsInRowsWithoutOverlap) {
  // Columns never exceed the number of entries: 1 entry in 4 columns gives a single column, while
  // 5 entries in 4 columns need a second row.
  const struct {
    int count, columns, expectColumns, expectRows;
  } cases[] = {{4, 4, 4, 1}, {5, 4, 4, 2}, {1, 4, 1, 1}, {9, 3, 3, 3}, {2, 1, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const SheetLayout l = LayoutSheet(c.count, c.columns, 192, 108);
    EXPECT_EQ(c.expectColumns, l.columns);
    EXPECT_EQ(c.expectRows, l.rows);
    for (int i = 0; i < c.count; ++i) {
      // Inside the sheet, label included, and below the title.
      EXPECT_GE(l.ThumbX(i), l.margin);
      EXPECT_GE(l.ThumbY(i), l.margin + l.titleHeight);
      EXPECT_LE(l.ThumbX(i) + l.CellWidth(), l.width - l.margin);
      EXPECT_LE(l.ThumbY(i) + l.CellHeight(), l.height - l.margin);
      // The first cell of a row has no neighbour on its left to compare with.
      if (i > 0 && i % l.columns) {
        EXPECT_GT(l.ThumbX(i), l.ThumbX(i - 1) + l.CellWidth());
      }
      if (i >= l.columns) {
        EXPECT_GT(l.ThumbY(i), l.ThumbY(i - l.columns) + l.CellHeight());
      }
    }
  }
}

TEST(ContactSheet, ThumbnailsAndLabelsAreDrawnWhereTheLayoutSays) {
  const SheetLayout l = LayoutSheet(2, 2, 40, 30);
  std::vector<SheetEntry> entries(2);
  entries[0].thumb = RgbPicture(40, 30, Rgb{255, 0, 0});
  entries[1].thumb = RgbPicture(40, 30, Rgb{0, 0, 255});
  entries[0].line1 = "frame 0";
  entries[1].line2 = "00:01.000";
  const RgbPicture sheet = ComposeSheet(l, "title", entries);
  ASSERT_EQ(l.width, sheet.width);
  ASSERT_EQ(l.height, sheet.height);
  // Red is read at the middle of its 40 x 30 thumbnail and blue at its last pixel, column 39 of
  // row 29, so a picture drawn too small or shifted is noticed. Pixels take 3 bytes.
  const uint8_t* red = sheet.Row(l.ThumbY(0) + 15) + (l.ThumbX(0) + 20) * 3;
  const uint8_t* blue = sheet.Row(l.ThumbY(1) + 29) + (l.ThumbX(1) + 39) * 3;
  EXPECT_EQ(255, red[0]);
  EXPECT_EQ(0, red[2]);
  EXPECT_EQ(255, blue[2]);
  EXPECT_EQ(0, blue[0]);
  // Each label leaves bright pixels below its thumbnail.
  for (int i = 0; i < 2; ++i) {
    int bright = 0;
    // One entry has only its first label line and the other only its second, so each line must
    // show up by itself.
    for (int y = l.ThumbY(i) + l.thumbHeight + 1; y < l.ThumbY(i) + l.CellHeight(); ++y)
      for (int x = l.ThumbX(i); x < l.ThumbX(i) + l.thumbWidth; ++x) bright += sheet.Row(y)[x * 3 + 1] > 128;
    EXPECT_GT(bright, 10) << i;
  }
}

TEST(Picture, ScalingAveragesTheAreaEachPixelCovers) {
  RgbPicture checker(4, 2, Rgb{0, 0, 0});
  // Red is set at columns 0 and 2 of the upper row and 1 and 3 of the lower. Each 2 x 2 block then
  // holds two values of 200 and two of 0, which average 100.
  for (int x = 0; x < 4; x += 2) checker.Row(0)[x * 3] = 200, checker.Row(1)[(x + 1) * 3] = 200;
  const RgbPicture half = ScalePicture(checker, 2, 1);
  EXPECT_EQ(100, half.Row(0)[0]);
  EXPECT_EQ(100, half.Row(0)[3]);
  // Going from 3 to 2 pixels, each target covers one and a half sources, and a plain colour must
  // survive the fractional weights.
  const RgbPicture third = ScalePicture(RgbPicture(3, 3, Rgb{9, 90, 180}), 2, 2);
  EXPECT_EQ(90, third.Row(1)[4]);
  const RgbPicture grown = ScalePicture(RgbPicture(1, 1, Rgb{7, 8, 9}), 3, 2);
  EXPECT_EQ(9, grown.Row(1)[8]);
}

TEST(Picture, TextStaysInsideItsWidthAndLongTextIsShortened) {
  RgbPicture p(200, 40, Rgb{0, 0, 0});
  DrawText(p, 10, 5, "12:34", 2, Rgb{255, 255, 255});
  int lit = 0, outside = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Only the red channel is tested, which is enough for white text on black.
      if (p.Row(y)[x * 3] != 255) continue;
      ++lit;
      if (x < 10 || x >= 10 + TextWidth("12:34", 2) || y < 5 || y >= 5 + TextLineHeight(2)) ++outside;
    }
  EXPECT_GT(lit, 50);
  EXPECT_EQ(0, outside);
  const std::string fitted = FitText("a rather long file name.avi", 2, 100);
  // The three dots count towards the width too.
  EXPECT_LE(TextWidth(fitted, 2), 100);
  EXPECT_EQ("...", fitted.substr(fitted.size() - 3));
  EXPECT_EQ("short", FitText("short", 1, 100));
}

TEST(Console, Utf8BecomesTheWidePathOfThePlatform) {
  // a, e-acute, euro sign, U+1F600 (outside the BMP).
  std::wstring wide;
  ASSERT_TRUE(WidenPath("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &wide));
  std::wstring expected = L"a\u00E9\u20AC";
  if (sizeof(wchar_t) == 2) {
    expected += static_cast<wchar_t>(0xD83D);
    expected += static_cast<wchar_t>(0xDE00);
  } else {
    expected += static_cast<wchar_t>(0x1F600);
  }
  EXPECT_EQ(expected, wide);
  ASSERT_TRUE(WidenPath("plain/path.avi", &wide));
  EXPECT_EQ(L"plain/path.avi", wide);
}

// A name that is no UTF-8 once became U+FFFD in place of each bad byte, which
// is the name of another file; it is refused instead.
TEST(Console, PathThatIsNoUtf8IsRefusedNotMended) {
  // A lone continuation byte, a truncated sequence, an overlong form.
  for (const char* bad : {"x\x80y", "x\xE2\x82", "x\xC0\xAFy"}) {
    std::wstring wide = L"earlier";
    EXPECT_FALSE(WidenPath(bad, &wide)) << bad;
    EXPECT_TRUE(wide.empty()) << bad;
  }
}

// The picture font has ASCII only: every other character, and every piece
// that is no UTF-8, is drawn as one '?'.
TEST(Picture, TextOutsideAsciiIsOneQuestionMarkACharacter) {
  const struct {
    const char* text;
    const char* drawn;
  } cases[] = {
      {"Fr\xC3\xBCh \xE2\x82\xAC", "Fr?h ?"}, {"\xF0\x9F\x98\x80.avi", "?.avi"},
      {"cut \xE2\x82", "cut ?"},               {"overlong \xC0\xAF", "overlong ??"},
      {"stray \x80 byte", "stray ? byte"},      {"tab\there", "tab?here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextWidth(c.drawn, 1), TextWidth(c.text, 1));
    // FitText gives the drawn form when it has to cut.
    const int room = TextWidth(c.drawn, 1) - 1;
    const std::string fitted = FitText(c.text, 1, room);
    const std::string drawn = c.drawn;
    EXPECT_EQ(fitted.empty() ? std::string() : drawn.substr(0, fitted.size() - 3) + "...", fitted);
  }
}

TEST(ResultText, EveryCodeOfTheLibraryHasWords) {
  for (const uint32_t code :
       {DVAVI_OK, DVAVI_E_NOMEMORY, DVAVI_E_OPEN, DVAVI_E_NOTOPEN, DVAVI_E_HANDLE, DVAVI_E_BUSY, DVAVI_E_THREAD,
        DVAVI_E_NOTARGET, DVAVI_E_AUDIOFORMAT, DVAVI_W_AUDIOSILENCE, DVAVI_W_ENDOFSTREAM, DVAVI_W_CONCEALED,
        DVAVI_E_FAIL,
        DVAVI_E_FRAMEREAD, DVAVI_E_READ}) {
    EXPECT_NE("unknown result", ResultWords(code)) << std::hex << code;
  }
  EXPECT_EQ("unknown result (0x12345678)", DescribeResult(0x12345678u));
  EXPECT_NE(std::string::npos, DescribeOpenResult(DVAVI_E_READ).find("file is not a DV AVI"));
  EXPECT_TRUE(IsSuccessOrWarning(DVAVI_W_ENDOFSTREAM));
  EXPECT_TRUE(IsSuccessOrWarning(0x04000002u));  // a warning of the codec
  EXPECT_FALSE(IsSuccessOrWarning(DVAVI_E_NOMEMORY));
  EXPECT_FALSE(IsSuccessOrWarning(DVAVI_E_READ));
}

// The bar's line: the share done, then, once a frame is done, the rate and
// the time left from it, or at the end the time taken; a count past the
// total is the whole.
TEST(Progress, LineShowsShareRateAndTimeLeft) {
  struct Case {
    int64_t done, total;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {0, 100, 0.0, "scenes [          ]   0.0%"},
      {0, 100, 2.0, "scenes [          ]   0.0%"},  // no frame done: no rate yet
      {50, 100, 0.0, "scenes [#####     ]  50.0%"},  // no time has passed
      {50, 100, 2.0, "scenes [#####     ]  50.0%     25 frames/s  0:02 left"},
      {1, 3000, 0.5, "scenes [          ]   0.0%    2.0 frames/s  25:00 left"},
      {100, 100, 4.0, "scenes [##########] 100.0%     25 frames/s  in 0:04"},
      {250, 100, 4.0, "scenes [##########] 100.0%     25 frames/s  in 0:04"},
      {9000, 90000, 10.0, "scenes [#         ]  10.0%    900 frames/s  1:30 left"},
      {1000, 100000, 10.0, "scenes [          ]   1.0%    100 frames/s  16:30 left"},
      {100, 360100, 1.0, "scenes [          ]   0.0%    100 frames/s  1:00:00 left"},
      {0, 0, 1.0, "scenes [##########] 100.0%"},  // nothing to do
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, ProgressLine("scenes", c.done, c.total, c.seconds, 10));
  }
}

TEST(Progress, ClockRoundsUpAndShowsHoursOnlyWhenThereAreAny) {
  EXPECT_EQ("0:00", ClockText(0));
  EXPECT_EQ("0:01", ClockText(0.2));  // a time left is never 0:00 before the end
  EXPECT_EQ("0:59", ClockText(59));
  EXPECT_EQ("1:00", ClockText(59.5));
  EXPECT_EQ("59:59", ClockText(3599));
  EXPECT_EQ("1:00:00", ClockText(3600));
  EXPECT_EQ("0:00", ClockText(-5));
  EXPECT_EQ("99999:00:00", ClockText(1e300));  // an estimate from a first frame that took ages
}

TEST(Time, FormatShowsMillisecondsAndHoursOnlyWhenThereAreAny) {
  EXPECT_EQ("00:00.000", FormatTime(0));
  EXPECT_EQ("00:02.400", FormatTime(2.4));
  // 30 frames at 30000/1001 a second last 1.001 s.
  EXPECT_EQ("00:01.001", FormatTime(30 * 1001 / 30000.0));
  EXPECT_EQ("1:01:01.500", FormatTime(3661.5));
  // Negative times are shown as zero.
  EXPECT_EQ("00:00.000", FormatTime(-1));
}

// A time far beyond any frame was cast to int64_t as it stood (undefined;
// frames --from 1e300 began at INT64_MIN).
TEST(Time, FloorToInt64HoldsEveryDoubleInside64Bits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int64_t floor;
  } cases[] = {
      {0.0, 0},          {2.5, 2},          {-2.5, -3},        {1e10, 10000000000},
      {1e300, INT64_MAX}, {inf, INT64_MAX}, {9223372036854775808.0, INT64_MAX},
      {-1e300, INT64_MIN}, {-inf, INT64_MIN}, {-9223372036854775808.0, INT64_MIN},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.floor, FloorToInt64(c.x)) << c.x;
}

}  // namespace
}  // namespace qel::dvavi
