// dvavi frame: the output's name decides the picture's kind (.png, .jpg or
// .jpeg, .ppm; anything else refused with the list), and the picture states
// the shape of DV's pixels: a pHYs chunk in a PNG, the JFIF density in a
// JPEG (625/50 4:3 16:15, 16:9 64:45; 525/60 4:3 8:9); --square scales the
// picture to square pixels instead.
#include "DvaviRunner.h"
#include "TapeFile.h"
#include "report/Picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace qel::test::dvavi {
namespace {

namespace fs = std::filesystem;

uint32_t Be32(const std::vector<uint8_t>& b, size_t pos) {
  return static_cast<uint32_t>(b[pos]) << 24 | static_cast<uint32_t>(b[pos + 1]) << 16 |
         static_cast<uint32_t>(b[pos + 2]) << 8 | b[pos + 3];
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

struct Phys {
  bool found = false;
  bool beforeImageData = false;
  bool crcRight = false;
  uint32_t x = 0, y = 0;
  int unit = -1;
};

// Walks the PNG's chunks for pHYs.
Phys FindPhys(const std::vector<uint8_t>& png) {
  Phys phys;
  bool seenData = false;
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t length = Be32(png, pos);
    if (length > png.size() - pos - 12) break;
    const std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
    if (type == "IDAT") seenData = true;
    if (type == "pHYs" && length == 9) {
      phys.found = true;
      phys.beforeImageData = !seenData;
      phys.x = Be32(png, pos + 8);
      phys.y = Be32(png, pos + 12);
      phys.unit = png[pos + 16];
      phys.crcRight = Crc32(&png[pos + 4], 4 + length) == Be32(png, pos + 8 + length);
    }
    pos += 12 + length;
  }
  return phys;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST(DvaviPictureKind, TheNamesEndingDecidesTheKind) {
  qel::test::TempDir dir("dvavi-kind");
  const std::string sample = SamplePath();
  const auto png = dir.File("f.png");
  ASSERT_EQ(0, RunProgram({"frame", sample, "7", "-o", PathText(png)}).status);
  const DecodedPng reference = DecodePng(qel::test::ReadBytes(png));
  ASSERT_EQ(720, reference.width);

  const std::string ppmHeader = "P6\n720 576\n255\n";
  struct Case {
    const char* name;
    std::vector<std::string> format;
    const char* begins;  // the kind's signature
    size_t beginsSize;
  } cases[] = {
      {"f.PNG", {}, "\x89PNG\r\n\x1a\n", 8},
      {"f.jpg", {}, "\xFF\xD8\xFF\xE0", 4},
      {"f.JPEG", {}, "\xFF\xD8\xFF\xE0", 4},
      {"f.ppm", {}, ppmHeader.c_str(), ppmHeader.size()},
      {"f.bin", {"--format", "jpg"}, "\xFF\xD8\xFF\xE0", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"frame", sample, "7", "-o", PathText(dir.File(c.name))};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    const std::vector<uint8_t> bytes = qel::test::ReadBytes(dir.File(c.name));
    ASSERT_GE(bytes.size(), c.beginsSize);
    EXPECT_EQ(0, std::memcmp(bytes.data(), c.begins, c.beginsSize));
    if (bytes[0] == 'P') {
      // The very pixels of the PNG.
      EXPECT_TRUE(std::vector<uint8_t>(bytes.begin() + c.beginsSize, bytes.end()) == reference.pixels);
    } else {
      const DecodedPng decoded = DecodePng(bytes);
      ASSERT_EQ(720, decoded.width);
      ASSERT_EQ(576, decoded.height);
      EXPECT_GT(Psnr(decoded.pixels, reference.pixels), 30.0);
    }
  }
}

// `frame -o x.jpg` wrote PNG bytes. A name of no picture kind, or a
// --format that says another than the name, is a wrong command line, and
// nothing is written.
TEST(DvaviPictureKind, NamesOfNoPictureKindAreRefusedWithTheList) {
  qel::test::TempDir dir("dvavi-kind");
  struct Case {
    const char* name;
    std::vector<std::string> format;
    const char* message;
  } cases[] = {
      {"f.bmp", {}, ".png, .jpg (or .jpeg) or .ppm"},
      {"frame", {}, ".png, .jpg (or .jpeg) or .ppm"},
      {"f.png.tmp", {}, ".png, .jpg (or .jpeg) or .ppm"},
      {"f.jpg", {"--format", "png"}, "another picture kind than --format png"},
      {"f.png", {"--format", "ppm"}, "another picture kind than --format ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"frame", SamplePath(), "0", "-o", PathText(dir.File(c.name))};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    EXPECT_FALSE(fs::exists(dir.File(c.name)));
  }
  // The sheet is a picture too.
  const ProgramRun sheet = RunProgram({"sheet", SamplePath(), "-o", PathText(dir.File("s.gif")), "--no-progress"});
  EXPECT_EQ(2, sheet.status);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The pixel shapes of the DV profiles, as ffmpeg gives them for these
// recordings (their sample aspect ratio); a pHYs chunk says a pixel is
// 1/x wide and 1/y high, so the width goes into y.
TEST(DvaviPictureKind, PicturesCarryThePixelAspect) {
  qel::test::TempDir dir("dvavi-aspect");
  struct Case {
    std::string file;
    std::vector<std::string> flags;
    uint32_t width, height;  // of a pixel
  } cases[] = {
      {SamplePath(), {}, 16, 15},                         // 625/50 4:3
      {SamplePath(), {"--dc"}, 16, 15},                   // the DC picture's pixels are as wide
      {DataPath("ntsc-411-48k.dv"), {}, 8, 9},            // 525/60 4:3
      {DataPath("pal-411-169-44k1.dv"), {}, 64, 45},      // 625/50 16:9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.flags.empty() ? "" : " " + c.flags[0]));
    std::vector<std::string> args = {"frame", c.file, "0", "-o", PathText(dir.File("f.png"))};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(0, RunProgram(args).status);
    const Phys phys = FindPhys(qel::test::ReadBytes(dir.File("f.png")));
    ASSERT_TRUE(phys.found);
    EXPECT_TRUE(phys.beforeImageData);
    EXPECT_TRUE(phys.crcRight);
    EXPECT_EQ(0, phys.unit);  // a ratio, no unit
    EXPECT_EQ(c.height, phys.x);
    EXPECT_EQ(c.width, phys.y);

    args[4] = PathText(dir.File("f.jpg"));
    ASSERT_EQ(0, RunProgram(args).status);
    const std::vector<uint8_t> jpeg = qel::test::ReadBytes(dir.File("f.jpg"));
    ASSERT_GE(jpeg.size(), 18u);
    ASSERT_EQ(0, std::memcmp(&jpeg[6], "JFIF", 5));
    EXPECT_EQ(0, jpeg[13]);
    EXPECT_EQ(c.height, static_cast<uint32_t>(jpeg[14] << 8 | jpeg[15]));
    EXPECT_EQ(c.width, static_cast<uint32_t>(jpeg[16] << 8 | jpeg[17]));
  }
  // The contact sheet's thumbnails are scaled to square pixels: no chunk.
  ASSERT_EQ(0, RunProgram({"sheet", SamplePath(), "-o", PathText(dir.File("s.png")), "--no-progress"}).status);
  EXPECT_FALSE(FindPhys(qel::test::ReadBytes(dir.File("s.png"))).found);
}

// --square: the picture as it is shown, each size of the DV profiles, with
// no pixel shape stated. Held to dvavi's own area-average scaling of the
// picture with DV's pixels (another scaler, so a picture turned, shifted,
// mirrored or with its colours swapped would fall far below).
TEST(DvaviPictureKind, SquarePixelsGiveThePictureAsShown) {
  qel::test::TempDir dir("dvavi-square");
  const std::string tape = MakeTapeAvi(dir);  // frame 38 is 525/60 16:9
  ASSERT_FALSE(tape.empty());
  struct Case {
    std::string file;
    const char* frame;
    int width, height;
  } cases[] = {
      {SamplePath(), "7", 768, 576},                    // 625/50 4:3
      {DataPath("pal-411-169-44k1.dv"), "0", 1024, 576},  // 625/50 16:9
      {DataPath("ntsc-411-48k.dv"), "0", 640, 480},      // 525/60 4:3
      {tape, "38", 854, 480},                            // 525/60 16:9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.frame);
    const std::string square = PathText(dir.File("square.png")), plain = PathText(dir.File("plain.png"));
    const ProgramRun run = RunProgram({"frame", c.file, c.frame, "--square", "-o", square});
#if defined(DVAVI_HAVE_SWSCALE)
    ASSERT_EQ(0, run.status) << run.err;
    const std::vector<uint8_t> bytes = qel::test::ReadBytes(square);
    EXPECT_FALSE(FindPhys(bytes).found);
    const DecodedPng got = DecodePng(bytes);
    ASSERT_EQ(c.width, got.width);
    ASSERT_EQ(c.height, got.height);
    ASSERT_EQ(3, got.channels);
    ASSERT_EQ(0, RunProgram({"frame", c.file, c.frame, "-o", plain}).status);
    const DecodedPng dv = DecodePng(qel::test::ReadBytes(plain));
    ASSERT_EQ(c.height, dv.height);
    qel::dvavi::RgbPicture source;
    source.width = dv.width;
    source.height = dv.height;
    source.pixels = dv.pixels;
    const qel::dvavi::RgbPicture expected = qel::dvavi::ScalePicture(source, c.width, c.height);
    EXPECT_GT(Psnr(got.pixels, expected.pixels), 30.0);

    // A JPEG says its pixels are square: density 1:1.
    const std::string jpegName = PathText(dir.File("square.jpg"));
    ASSERT_EQ(0, RunProgram({"frame", c.file, c.frame, "--square", "-o", jpegName}).status);
    const std::vector<uint8_t> jpeg = qel::test::ReadBytes(jpegName);
    ASSERT_GE(jpeg.size(), 18u);
    EXPECT_EQ(jpeg[14] << 8 | jpeg[15], jpeg[16] << 8 | jpeg[17]);
    EXPECT_EQ(c.width, DecodePng(jpeg).width);
#else
    // The Windows build has no scaler: it says so and writes nothing.
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("--square is not in this build")) << run.err;
    EXPECT_FALSE(fs::exists(square));
#endif
  }
  // Square pixels are for picture files: not raw pixels, the stored frame
  // or the DC picture.
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--format", "rgb24"}, {"--raw"}, {"--dc"}}) {
    SCOPED_TRACE(extra[0]);
    std::vector<std::string> args = {"frame", SamplePath(), "0", "--square", "-o", PathText(dir.File("x.bin"))};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(2, RunProgram(args).status);
    EXPECT_FALSE(fs::exists(dir.File("x.bin")));
  }
}

}  // namespace
}  // namespace qel::test::dvavi
