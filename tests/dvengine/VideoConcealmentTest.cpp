// Concealment of damaged pictures, measured: real frames (tests/data/footage)
// and ffmpeg-made ones are damaged on purpose, decoded, and compared with
// the decode of the undamaged frame. Our PSNR must be at least ffmpeg's on
// the same damaged frames (each decoder against its own clean decode); the
// table of both is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DvTestFrames.h"
#include "QelDvEngine.h"
#include "support/TempFile.h"

namespace {

using Frame = std::vector<uint8_t>;

struct Source {
  const char* file;
  uint32_t frame;
  bool is625;
  bool is420;
};

const Source kSources[] = {
    {"footage/sony_good_quality.dv", 1, false, false},  // camcorder, 525/60
    {"footage/sony_head_clog.dv", 0, false, false},     // deck, blocks already replaced by the deck (STA 1010)
    {"pal-420-48k.dv", 2, true, true},
    {"ntsc-411-48k.dv", 3, false, false},
    {"pal-411-169-44k1.dv", 1, true, false},
};

uint8_t* VideoBlock(Frame& f, uint32_t seq, uint32_t b) { return f.data() + 12000 * seq + 80 * (7 + b + b / 15); }

// Chosen blocks: every 13th video block of every sequence, from an offset.
template <typename Fn>
void EveryThirteenth(Frame& f, uint32_t offset, Fn&& fn) {
  const uint32_t sequences = f.size() == DVENGINE_FRAME_SIZE_625 ? 12 : 10;
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    for (uint32_t b = (offset + 5 * seq) % 13; b < 135; b += 13) fn(VideoBlock(f, seq, b), seq, b);
  }
}

struct DamageKind {
  const char* name;
  std::function<void(Frame&, std::mt19937&)> apply;
  // False for a flag on data that is in fact intact: ffmpeg, which ignores
  // STA, decodes it exactly where we conceal it. Printed, not held to.
  bool atLeastFfmpeg = true;
};

const DamageKind kDamage[] = {
    {"garbage video blocks (IDs kept, STA 0)",
     [](Frame& f, std::mt19937& rng) {
       EveryThirteenth(f, 0, [&](uint8_t* block, uint32_t, uint32_t) {
         for (uint32_t i = 4; i < 80; ++i) block[i] = static_cast<uint8_t>(rng());
         block[3] &= 0x0F;
       });
     }},
    {"STA set on garbled blocks (deck error, 1111)",
     [](Frame& f, std::mt19937& rng) {
       EveryThirteenth(f, 4, [&](uint8_t* block, uint32_t, uint32_t) {
         for (uint32_t i = 4; i < 80; ++i) block[i] = static_cast<uint8_t>(rng());
         block[3] = static_cast<uint8_t>(0xF0 | (block[3] & 0x0F));
       });
     }},
    {"STA error code within (0111), bits hit",
     [](Frame& f, std::mt19937& rng) {
       EveryThirteenth(f, 8, [&](uint8_t* block, uint32_t, uint32_t) {
         for (int i = 0; i < 12; ++i) block[4 + rng() % 76] ^= static_cast<uint8_t>(1u << (rng() % 8));
         block[3] = static_cast<uint8_t>(0x70 | (block[3] & 0x0F));
       });
     }},
    {"STA 1111 on blocks whose data is intact",
     [](Frame& f, std::mt19937&) {
       EveryThirteenth(f, 10, [&](uint8_t* block, uint32_t, uint32_t) {
         block[3] = static_cast<uint8_t>(0xF0 | (block[3] & 0x0F));
       });
     },
     false},
    {"zeroed DIF sequence",
     [](Frame& f, std::mt19937&) { std::memset(f.data() + 12000 * 3, 0, 12000); }},
    {"dropout: video blocks zeroed",
     [](Frame& f, std::mt19937&) {
       EveryThirteenth(f, 2, [&](uint8_t* block, uint32_t, uint32_t) { std::memset(block, 0, 80); });
     }},
    {"wrong section IDs: blocks of other places",
     [](Frame& f, std::mt19937& rng) {
       const Frame original = f;
       EveryThirteenth(f, 6, [&](uint8_t* block, uint32_t, uint32_t) {
         std::memcpy(block, original.data() + 80 * (rng() % (original.size() / 80)), 80);
       });
     }},
};

// Y, then the chroma planes, as the planar format and ffmpeg's raw output
// both lay them out.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

std::vector<uint8_t> DecodeOurs(IQelDvEngine* engine, const Frame& frame, uint32_t* result) {
  const bool is625 = frame.size() == DVENGINE_FRAME_SIZE_625;
  std::vector<uint8_t> out(DvVideoPictureSize(DVVIDEO_FORMAT_PLANAR, 0, is625));
  uint32_t frameSize = static_cast<uint32_t>(frame.size()), room = static_cast<uint32_t>(out.size());
  uint32_t format = DVVIDEO_FORMAT_PLANAR;
  *result = engine->DecodeVideo(frame.data(), out.data(), &frameSize, &room, &format, 0);
  return out;
}

// ffmpeg's decode to its raw planes (the stream's own chroma layout, so
// nothing is rescaled). Our planar format is Y, Cb, Cr as well.
std::vector<uint8_t> DecodeFfmpeg(const Frame& frame, bool is420, const qel::test::TempDir& dir) {
  const std::filesystem::path in = dir.File("in.dv"), out = dir.File("out.yuv");
  if (!qel::test::WriteBytes(in, frame)) return {};
  std::filesystem::remove(out);
  const std::string cmd = std::string("ffmpeg -hide_banner -loglevel quiet -nostdin -y -f dv -i '") + in.string() +
                          "' -frames:v 1 -f rawvideo -pix_fmt " + (is420 ? "yuv420p" : "yuv411p") + " '" +
                          out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return qel::test::ReadBytes(out);
}

TEST(VideoConcealment, DamagedFramesAreConcealedAtLeastAsWellAsFfmpegDoes) {
  if (!qel::test::dv::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  qel::test::TempDir dir("video-concealment");
  std::printf("%-46s %-30s %9s %9s\n", "damage", "frame", "ours dB", "ffmpeg dB");
  double oursTotal = 0, theirsTotal = 0;
  int rows = 0;
  for (const DamageKind& d : kDamage) {
    for (const Source& s : kSources) {
      SCOPED_TRACE(std::string(d.name) + " / " + s.file);
      const Frame clean = qel::test::dv::LoadStream(s.file, s.is625).Copy(s.frame);
      uint32_t result = 0;
      const std::vector<uint8_t> oursClean = DecodeOurs(engine.get(), clean, &result);
      ASSERT_TRUE(result == DVENGINE_OK || result == DVENGINE_W_CONCEALED);
      const std::vector<uint8_t> theirsClean = DecodeFfmpeg(clean, s.is420, dir);
      ASSERT_EQ(theirsClean.size(), oursClean.size());

      Frame damaged = clean;
      std::mt19937 rng(77);
      d.apply(damaged, rng);
      const std::vector<uint8_t> ours = DecodeOurs(engine.get(), damaged, &result);
      EXPECT_EQ(DVENGINE_W_CONCEALED, result);
      const std::vector<uint8_t> theirs = DecodeFfmpeg(damaged, s.is420, dir);
      const double oursDb = Psnr(oursClean, ours);
      // A frame ffmpeg does not decode at all counts as 0 dB for it.
      const double theirsDb = theirs.size() == theirsClean.size() ? Psnr(theirsClean, theirs) : 0.0;
      std::printf("%-46s %-30s %9.2f %9.2f\n", d.name, s.file, oursDb, theirsDb);
      if (!d.atLeastFfmpeg) continue;
      EXPECT_GE(oursDb, theirsDb);
      oursTotal += oursDb;
      theirsTotal += theirsDb;
      ++rows;
    }
  }
  std::printf("%-46s %-30s %9.2f %9.2f\n", "mean (real damage)", "", oursTotal / rows, theirsTotal / rows);
}

// The deck replaced 810 of the head-clog frame's macroblocks by those of a
// neighbouring frame (STA 1010), so segments mix macroblocks of two frames.
// The spare bits of a replaced macroblock do not continue this frame's
// blocks: read across them, a block of the red buoy at (416, 296) took a
// coefficient of 2246 and became a black and white checker, and blocks cut
// short were taken as damaged and redrawn flat in the top rows. ffmpeg
// decodes the frame cleanly; so must we, sample for sample but the inverse
// DCT's rounding.
TEST(VideoConcealment, HeadClogFrameWithDeckReplacedMacroblocksDecodesAsFfmpeg) {
  if (!qel::test::dv::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  qel::test::TempDir dir("video-head-clog");
  const Frame frame = qel::test::dv::LoadStream("footage/sony_head_clog.dv", false).Copy(0);
  uint32_t result = 0;
  const std::vector<uint8_t> ours = DecodeOurs(engine.get(), frame, &result);
  ASSERT_TRUE(result == DVENGINE_OK || result == DVENGINE_W_CONCEALED) << std::hex << result;
  const std::vector<uint8_t> theirs = DecodeFfmpeg(frame, false, dir);
  ASSERT_EQ(theirs.size(), ours.size());
  constexpr uint32_t kWidth = 720, kHeight = 480;
  const auto sample = [&](const std::vector<uint8_t>& p, uint32_t plane, uint32_t x, uint32_t y) {
    const uint32_t offset = plane == 0 ? 0 : kWidth * kHeight + (plane - 1) * (kWidth / 4) * kHeight;
    return static_cast<int>(p[offset + y * (plane == 0 ? kWidth : kWidth / 4) + x]);
  };
  // The buoy's macroblock: luma 32 x 8 at (416, 296), chroma 8 x 8 at (104, 296).
  for (uint32_t y = 296; y < 304; ++y) {
    for (uint32_t x = 416; x < 448; ++x) {
      ASSERT_NEAR(sample(theirs, 0, x, y), sample(ours, 0, x, y), 2) << "buoy luma at " << x << "," << y;
    }
    for (uint32_t plane = 1; plane < 3; ++plane) {
      for (uint32_t x = 104; x < 112; ++x) {
        ASSERT_NEAR(sample(theirs, plane, x, y), sample(ours, plane, x, y), 2) << "buoy chroma at " << x << "," << y;
      }
    }
  }
  size_t apart = 0;
  for (size_t i = 0; i < ours.size(); ++i) apart += std::abs(static_cast<int>(ours[i]) - theirs[i]) > 2;
  EXPECT_EQ(0u, apart) << "samples more than 2 levels from ffmpeg's";
}

// Concealment draws from the frame's own intact blocks, not grey: lost
// macroblocks take values near their neighbours', and nothing outside the
// segments of the lost blocks changes (the others of a segment may lose the
// spare bits that the lost one carried).
TEST(VideoConcealment, LostMacroblocksAreDrawnFromTheirNeighboursAndTheRestIsKept) {
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  for (const Source& s : kSources) {
    SCOPED_TRACE(s.file);
    const Frame clean = qel::test::dv::LoadStream(s.file, s.is625).Copy(s.frame);
    uint32_t result = 0;
    const std::vector<uint8_t> good = DecodeOurs(engine.get(), clean, &result);
    Frame damaged = clean;
    const uint32_t sequences = s.is625 ? 12 : 10;
    for (uint32_t seq = 0; seq < sequences; ++seq) std::memset(VideoBlock(damaged, seq, 40 + 7 * seq), 0, 80);
    const std::vector<uint8_t> got = DecodeOurs(engine.get(), damaged, &result);
    ASSERT_EQ(DVENGINE_W_CONCEALED, result);
    size_t differing = 0;
    double grey = 0, concealed = 0;
    for (size_t i = 0; i < good.size(); ++i) {
      if (got[i] == good[i]) continue;
      ++differing;
      grey += std::fabs(128.0 - good[i]);
      concealed += std::fabs(static_cast<double>(got[i]) - good[i]);
    }
    EXPECT_LE(differing, sequences * 5u * (256u + 128u));  // the lost blocks' segments at most
    EXPECT_LT(concealed, grey / 2) << "concealment is not much nearer the picture than grey";
  }
}

}  // namespace
