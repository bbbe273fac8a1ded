// dvavi frame, raw and sheet: the pictures it writes are the library's, at
// the right size and in the right colours, and the stored frames are the
// file's bytes.
#include "DvaviRunner.h"

#include "report/ContactSheet.h"
#include "library/DvAviFile.h"
#include "report/Picture.h"
#include "QelDvEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::test::dvavi {
namespace {

// The library's own answer for one picture.
std::vector<uint8_t> LibraryPicture(const std::string& file, int64_t frame, uint32_t format, uint32_t flags) {
  qel::dvavi::CDvAviFile avi(file);
  // The buffer has the exact size for this format, these flags and the file's own system, so
  // comparing a program's output with the returned vector checks its length as well as its bytes.
  std::vector<uint8_t> picture(DvVideoPictureSize(format, flags, avi.Is625_50()));
  uint32_t room = static_cast<uint32_t>(picture.size());
  // The call takes the size and the format by address, so it gets local copies; the returned
  // vector keeps the size computed above whatever is stored in them.
  uint32_t code = format;
  const uint32_t result = avi.Decoder().GetVideoFrame(frame, picture.data(), &room, &code, flags);
  // Only the top bit counts as failure; other nonzero results pass. EXPECT is used because ASSERT
  // cannot return from a function with a value, so after a failure the caller still gets the
  // buffer and goes on comparing.
  EXPECT_EQ(0u, result & 0x80000000u) << std::hex << result;
  return picture;
}

// Peak signal-to-noise ratio in decibels over all bytes, higher meaning closer. If every byte is
// off by 8, the mean squared error is 64 and the result is 10 * log10(65025 / 64), about 30.1.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures of different length score 0, which fails any positive threshold and keeps the loop
  // from reading past the end of b.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal pictures would divide by zero, so 99 stands for a perfect match.
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST(DvaviPicture, PngIsTheLibrarysPictureAtFullAndDcSize) {
  qel::test::TempDir dir("dvavi-png");
  const std::string ntsc = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  struct Case {
    std::string file;
    int64_t frame;
    std::vector<std::string> extra;
    uint32_t flags;
    int width, height;
  } cases[] = {
      {SamplePath(), 20, {}, 0, 720, 576},
      {SamplePath(), 59, {"--dc"}, DVVIDEO_FLAG_DC_PICTURE, 90, 72},
      {ntsc, 3, {}, 0, 720, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " frame " + std::to_string(c.frame));
    // Each case writes the same name, but the three expected sizes differ, so a picture left by
    // the case before would fail the size checks.
    const auto png = dir.File("frame.png");
    std::vector<std::string> args = {"frame", c.file, std::to_string(c.frame), "-o", PathText(png)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.out);
    const DecodedPng picture = DecodePng(qel::test::ReadBytes(png));
    // Width and height are checked apart from the pixels, because the vector comparison sees only
    // a byte count, which a picture with its sides exchanged would share.
    ASSERT_EQ(c.width, picture.width);
    ASSERT_EQ(c.height, picture.height);
    ASSERT_EQ(3, picture.channels);
    EXPECT_TRUE(picture.pixels == LibraryPicture(c.file, c.frame, DVVIDEO_FORMAT_RGB24, c.flags));
  }
}

// The colours and the row order against ffmpeg's own decoding of the frame:
// a swapped channel or a flipped picture would fall far below this.
TEST(DvaviPicture, PngLooksLikeFfmpegsDecodingOfTheFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-ffpng");
  const auto ours = dir.File("ours.png"), theirs = dir.File("theirs.rgb");
  ASSERT_EQ(0, RunProgram({"frame", SamplePath(), "40", "-o", PathText(ours)}).status);
  // The doubled backslash reaches ffmpeg as one, which keeps the comma inside eq() from ending the
  // filter. n counts from 0, so this picks the same frame as the program's 40; the output is bare
  // RGB bytes without a header.
  ASSERT_TRUE(RunFfmpeg("-i \"" + SamplePath() + "\" -vf \"select=eq(n\\,40)\" -frames:v 1 -f rawvideo -pix_fmt rgb24 \"" +
                        PathText(theirs) + "\""));
  const DecodedPng picture = DecodePng(qel::test::ReadBytes(ours));
  // 30 dB allows a mean squared error of about 65, or roughly 8 levels per byte, which leaves room
  // for two decoders that round differently.
  EXPECT_GT(Psnr(picture.pixels, qel::test::ReadBytes(theirs)), 30.0);
}

TEST(DvaviPicture, RawPixelFormatsAreTheLibrarysBytes) {
  qel::test::TempDir dir("dvavi-pixels");
  const struct {
    const char* name;
    uint32_t format;
  } formats[] = {{"yuy2", DVVIDEO_FORMAT_YUY2}, {"bgr24", DVVIDEO_FORMAT_BGR24}, {"planar", DVVIDEO_FORMAT_PLANAR},
                 {"grey", DVVIDEO_FORMAT_GREY8}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const auto out = dir.File(std::string("frame.") + f.name);
    const ProgramRun run = RunProgram({"frame", SamplePath(), "31", "--format", f.name, "-o", PathText(out)});
    ASSERT_EQ(0, run.status) << run.err;
    const std::vector<uint8_t> bytes = qel::test::ReadBytes(out);
    // Here true states that the sample is 625/50, whereas LibraryPicture asks the file, so the two
    // checks also confirm its system.
    EXPECT_EQ(DvVideoPictureSize(f.format, 0, true), bytes.size());
    EXPECT_TRUE(bytes == LibraryPicture(SamplePath(), 31, f.format, 0));
  }
}

// Both ways to the stored frame give the file's bytes: `raw` through
// GetRawFrame, `frame --raw` through format 7 of GetVideoFrame.
TEST(DvaviPicture, StoredFramesAreTheFilesBytes) {
  qel::test::TempDir dir("dvavi-raw");
  const std::string ntsc = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, true);
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("ntsc-411-48k.dv"));
  // Ten whole frames are needed for the slices below: frame 9 ends exactly at the end of the
  // stream.
  ASSERT_EQ(10u * DVENGINE_FRAME_SIZE_525, dv.size());
  for (const int frame : {0, 7, 9}) {
    SCOPED_TRACE(frame);
    const std::vector<uint8_t> expected(dv.begin() + frame * DVENGINE_FRAME_SIZE_525,
                                        dv.begin() + (frame + 1) * DVENGINE_FRAME_SIZE_525);
    const auto viaRaw = dir.File("raw.dif"), viaFrame = dir.File("frame.dif");
    ASSERT_EQ(0, RunProgram({"raw", ntsc, std::to_string(frame), "-o", PathText(viaRaw)}).status);
    ASSERT_EQ(0, RunProgram({"frame", ntsc, std::to_string(frame), "--raw", "-o", PathText(viaFrame)}).status);
    EXPECT_TRUE(qel::test::ReadBytes(viaRaw) == expected);
    EXPECT_TRUE(qel::test::ReadBytes(viaFrame) == expected);
  }
}

TEST(DvaviPicture, StoredFrameOfTheSampleMatchesFfmpegsPacket) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-rawff");
  const auto ours = dir.File("ours.dif"), all = dir.File("all.dv");
  ASSERT_EQ(0, RunProgram({"raw", SamplePath(), "45", "-o", PathText(ours)}).status);
  // Copying only the video stream into rawvideo leaves the stored packets undecoded and end to
  // end, so frame 45 starts at 45 frame sizes.
  ASSERT_TRUE(RunFfmpeg("-i \"" + SamplePath() + "\" -map 0:v -c copy -f rawvideo \"" + PathText(all) + "\""));
  const std::vector<uint8_t> stream = qel::test::ReadBytes(all);
  ASSERT_EQ(60u * DVENGINE_FRAME_SIZE_625, stream.size());
  EXPECT_TRUE(qel::test::ReadBytes(ours) == std::vector<uint8_t>(stream.begin() + 45 * DVENGINE_FRAME_SIZE_625,
                                                                 stream.begin() + 46 * DVENGINE_FRAME_SIZE_625));
}

// The sheet holds one thumbnail per scene where its layout puts it, each the
// scene's first frame scaled down.
TEST(DvaviPicture, SheetShowsEverySceneStartAtItsPlace) {
  qel::test::TempDir dir("dvavi-sheet");
  const auto sheetPath = dir.File("sheet.png");
  const ProgramRun run = RunProgram({"sheet", SamplePath(), "--columns", "3", "-o", PathText(sheetPath)});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);
  const DecodedPng sheet = DecodePng(qel::test::ReadBytes(sheetPath));
  ASSERT_EQ(3, sheet.channels);

  const int64_t starts[] = {0, 15, 30, 45};
  // Four thumbnails in three columns need two rows, the second holding one. The command is given
  // no thumbnail size, so 192 by 144 must match its default.
  const qel::dvavi::SheetLayout layout = qel::dvavi::LayoutSheet(4, 3, 192, 144);
  ASSERT_EQ(2, layout.rows);
  ASSERT_EQ(layout.width, sheet.width);
  ASSERT_EQ(layout.height, sheet.height);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(starts[i]);
    qel::dvavi::RgbPicture frame;
    frame.width = 720, frame.height = 576;
    frame.pixels = LibraryPicture(SamplePath(), starts[i], DVVIDEO_FORMAT_RGB24, 0);
    const qel::dvavi::RgbPicture thumb = qel::dvavi::ScalePicture(frame, 192, 144);
    // Counting equal rows lets a failure show how much of the thumbnail is wrong, not just that it
    // is.
    int same = 0;
    for (int y = 0; y < 144; ++y) {
      // Rows are packed without padding: skip whole sheet rows down to the thumbnail's row y, then
      // its left offset, at 3 bytes a pixel.
      const uint8_t* row = sheet.pixels.data() + (static_cast<size_t>(layout.ThumbY(i) + y) * sheet.width + layout.ThumbX(i)) * 3;
      same += std::equal(row, row + 192 * 3, thumb.Row(y)) ? 1 : 0;
    }
    EXPECT_EQ(144, same);
  }
}

}  // namespace
}  // namespace qel::test::dvavi
