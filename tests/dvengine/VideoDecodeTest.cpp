// Pictures against ffmpeg's decoding of the same frames: every plane at
// least 48 dB PSNR and no 8 x 8 block below 38 dB, in all three layouts,
// 4:3 and 16:9, and on interlaced material coded with many 2-4-8 blocks.
// Needs ffmpeg on PATH (skipped where it is absent, e.g. under Wine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "support/TempFile.h"

namespace qel::dvengine {
namespace {

struct Plane {
  const char* name;
  size_t offset;
  uint32_t width, height;
};

struct Quality {
  double planePsnr[3] = {99, 99, 99};  // worst frame of each plane
  double blockPsnr = 99;               // worst 8 x 8 block of any plane
};

double Psnr(double sumSq, double count) { return sumSq == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * count / sumSq); }

void Compare(const uint8_t* ours, const uint8_t* ref, const Plane (&planes)[3], Quality& q) {
  for (int p = 0; p < 3; ++p) {
    const Plane& pl = planes[p];
    double total = 0;
    for (uint32_t by = 0; by < pl.height; by += 8) {
      for (uint32_t bx = 0; bx < pl.width; bx += 8) {
        const uint32_t bw = pl.width - bx < 8 ? pl.width - bx : 8;  // 180-wide planes end in half blocks
        double block = 0;
        for (uint32_t y = by; y < by + 8; ++y) {
          for (uint32_t x = bx; x < bx + bw; ++x) {
            const int d = ours[pl.offset + y * pl.width + x] - ref[pl.offset + y * pl.width + x];
            block += d * d;
          }
        }
        total += block;
        q.blockPsnr = std::min(q.blockPsnr, Psnr(block, 8.0 * bw));
      }
    }
    q.planePsnr[p] = std::min(q.planePsnr[p], Psnr(total, double(pl.width) * pl.height));
  }
}

qel::test::dv::DvStream ReadStream(const std::string& path, bool is625_50) {
  qel::test::dv::DvStream s;
  s.bytes = qel::test::ReadBytes(path);
  s.frameSize = is625_50 ? qel::test::dv::kFrame625 : qel::test::dv::kFrame525;
  return s;
}

struct StreamCase {
  const char* name;
  bool is625_50;
  bool is420;
  const char* pixFmt;
};

// Decodes every frame of `dvPath` to planar and compares it with ffmpeg's
// raw planes of the same file.
Quality CheckAgainstFfmpeg(const std::string& dvPath, const StreamCase& c, qel::test::TempDir& dir) {
  Quality q;
  const std::string refPath = dir.File(std::string(c.name) + ".yuv").string();
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f dv -i '" + dvPath +
                          "' -f rawvideo -pix_fmt " + c.pixFmt + " '" + refPath + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<uint8_t> ref = qel::test::ReadBytes(refPath);
  const qel::test::dv::DvStream stream = ReadStream(dvPath, c.is625_50);
  const uint32_t height = c.is625_50 ? 576 : 480;
  const uint32_t cw = c.is420 ? 360 : 180, ch = c.is420 ? height / 2 : height;
  const Plane planes[3] = {{"Y", 0, 720, height},
                           {"Cb", 720u * height, cw, ch},
                           {"Cr", 720u * height + cw * ch, cw, ch}};
  const size_t pictureSize = 720u * height + 2u * cw * ch;
  EXPECT_EQ(pictureSize, DvVideoPictureSize(DVVIDEO_FORMAT_PLANAR, 0, c.is625_50));
  EXPECT_GT(stream.Frames(), 0u);
  EXPECT_EQ(ref.size(), pictureSize * stream.Frames()) << c.name;
  if (ref.size() != pictureSize * stream.Frames()) return q;
  std::vector<uint8_t> picture(pictureSize);
  for (uint32_t f = 0; f < stream.Frames(); ++f) {
    const std::vector<uint8_t> frame = stream.Copy(f);
    uint32_t size = static_cast<uint32_t>(picture.size());
    EXPECT_EQ(DecodeDvVideo(frame.data(), stream.frameSize, picture.data(), &size, DVVIDEO_FORMAT_PLANAR, 0),
              DVENGINE_OK)
        << c.name << " frame " << f;
    EXPECT_EQ(size, pictureSize);
    Compare(picture.data(), ref.data() + pictureSize * f, planes, q);
  }
  return q;
}

void ExpectQuality(const Quality& q, const char* name) {
  for (int p = 0; p < 3; ++p) EXPECT_GE(q.planePsnr[p], 48.0) << name << " plane " << p;
  EXPECT_GE(q.blockPsnr, 38.0) << name;
  std::printf("%-22s PSNR Y %.2f  Cb %.2f  Cr %.2f dB, worst block %.2f dB\n", name, q.planePsnr[0], q.planePsnr[1],
              q.planePsnr[2], q.blockPsnr);
}

TEST(VideoDecode, FixturesMatchFfmpeg) {
  if (!qel::test::dv::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  qel::test::TempDir dir("qel-video");
  ASSERT_TRUE(dir.Ok());
  const StreamCase cases[] = {
      {"pal-420-48k", true, true, "yuv420p"},          // IEC 625/50 4:2:0, testsrc2
      {"pal-420-32k", true, true, "yuv420p"},          // IEC 625/50 4:2:0, mandelbrot
      {"ntsc-411-48k", false, false, "yuv411p"},       // 525/60 4:1:1
      {"pal-411-169-44k1", true, false, "yuv411p"},    // DVCPRO25 625/50 4:1:1, 16:9 bars
      {"ntsc-scenes", false, false, "yuv411p"},        // five sources, flat colour among them
  };
  for (const StreamCase& c : cases) {
    ExpectQuality(CheckAgainstFfmpeg(qel::test::dv::DataPath(std::string(c.name) + ".dv"), c, dir), c.name);
  }
}

// Interlaced pictures (two different fields per frame), coded with ffmpeg's
// per-macroblock choice of 2-4-8 blocks.
TEST(VideoDecode, InterlacedWith248BlocksMatchesFfmpeg) {
  if (!qel::test::dv::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  qel::test::TempDir dir("qel-video");
  ASSERT_TRUE(dir.Ok());
  const StreamCase cases[] = {
      {"interlaced-420", true, true, "yuv420p"},
      {"interlaced-411", false, false, "yuv411p"},
  };
  for (const StreamCase& c : cases) {
    const std::string dv = dir.File(std::string(c.name) + ".dv").string();
    // The game of life: a busy picture changing from field to field.
    const std::string src = std::string("life=mold=10:ratio=0.5:size=") +
                            (c.is625_50 ? "720x288:rate=50" : "720x240:rate=60000/1001");
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " + src +
                            " -frames:v 6 -vf tinterlace=merge,format=" + c.pixFmt +
                            " -flags +ildct -c:v dvvideo -f dv '" + dv + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The stream must really use the 2-4-8 path (m0 = 1 in enough blocks).
    const qel::test::dv::DvStream s = ReadStream(dv, c.is625_50);
    ASSERT_GT(s.Frames(), 0u);
    uint32_t blocks248 = 0;
    for (uint32_t f = 0; f < s.Frames(); ++f) {
      for (uint32_t seq = 0; seq < (c.is625_50 ? 12u : 10u); ++seq) {
        for (uint32_t b = 0; b < 135; ++b) {
          const uint8_t* dif = s.Frame(f) + 12000 * seq + 80 * (7 + b + b / 15);
          for (uint32_t start : {4u, 18u, 32u, 46u, 60u, 70u}) blocks248 += (dif[start + 1] >> 6) & 1;
        }
      }
    }
    EXPECT_GT(blocks248, 1000u * s.Frames()) << c.name;
    ExpectQuality(CheckAgainstFfmpeg(dv, c, dir), c.name);
  }
}

}  // namespace
}  // namespace qel::dvengine
