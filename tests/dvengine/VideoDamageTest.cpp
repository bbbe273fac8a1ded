// Damaged input: bytes that are no DV are refused; damaged macroblocks are
// concealed and the rest of the picture is the clean picture; mutated frames
// give defined results in every format (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "VideoFixtures.h"
#include "video/DvMacroblockPlacement.h"

namespace qel::dvengine {
namespace {

uint32_t DecodePlanar(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  out.assign(DvVideoPictureSize(DVVIDEO_FORMAT_PLANAR, 0, frame.size() == qel::test::dv::kFrame625), 0);
  uint32_t size = static_cast<uint32_t>(out.size());
  return DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, DVVIDEO_FORMAT_PLANAR,
                       0);
}

TEST(VideoDamage, BytesThatAreNoDvAreRefused) {
  std::mt19937 rng(5);
  for (uint32_t frameSize : {qel::test::dv::kFrame525, qel::test::dv::kFrame625}) {
    std::vector<std::vector<uint8_t>> frames;
    frames.emplace_back(frameSize, 0x00);
    frames.emplace_back(frameSize, 0xFF);
    std::vector<uint8_t> noise(frameSize);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    frames.push_back(noise);
    for (const std::vector<uint8_t>& f : frames) {
      std::vector<uint8_t> out(DvVideoPictureSize(DVVIDEO_FORMAT_BGR24, 0, true), 0x5A);
      uint32_t size = static_cast<uint32_t>(out.size());
      EXPECT_EQ(DecodeDvVideo(f.data(), frameSize, out.data(), &size, DVVIDEO_FORMAT_BGR24, 0), DVENGINE_E_NOTDV);
      EXPECT_EQ(DecodeDvVideo(f.data(), frameSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0), DVENGINE_E_NOTDV);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; }));
    }
  }
}

using qel::test::video::kVideoFixtures;
using Fixture = qel::test::video::VideoFixture;

// Luma samples of the five macroblocks of segment k of sequence i.
std::vector<bool> SegmentMask(const Fixture& fx, uint32_t i, uint32_t k) {
  const uint32_t n = fx.is625_50 ? 12 : 10, height = 48 * n;
  std::vector<bool> mask(720 * height, false);
  for (uint32_t m = 0; m < 5; ++m) {
    const video::MacroblockPlace p = video::PlaceMacroblock(fx.is420, n, i, k, m);
    const uint32_t w = p.shape == video::kShape411 ? 32 : 16, h = p.shape == video::kShape411 ? 8 : 16;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) mask[(p.y + y) * 720 + p.x + x] = true;
    }
  }
  return mask;
}

uint8_t* SegmentBytes(std::vector<uint8_t>& frame, uint32_t i, uint32_t k) {
  return frame.data() + 12000 * i + 80 * (7 + 5 * k + k / 3);
}

// A dropout (zeroed DIF blocks) and garbled payloads in one segment each:
// the result says so, and every luma sample outside those segments is the
// clean picture's (concealment reads the neighbours, it does not change them).
TEST(VideoDamage, DamagedSegmentsAreConcealedAndTheRestIsIntact) {
  std::mt19937 rng(11);
  for (const Fixture& fx : kVideoFixtures) {
    const std::vector<uint8_t> clean = qel::test::dv::LoadStream(fx.file, fx.is625_50).Copy(0);
    std::vector<uint8_t> good;
    ASSERT_EQ(DecodePlanar(clean, good), DVENGINE_OK) << fx.file;

    struct Damage {
      uint32_t i, k;
      bool dropout;
    };
    for (const Damage& d : {Damage{1, 4, true}, Damage{3, 26, true}, Damage{0, 13, false}, Damage{9, 26, false}}) {
      std::vector<uint8_t> frame = clean;
      uint8_t* seg = SegmentBytes(frame, d.i, d.k);
      if (d.dropout) {
        std::fill(seg, seg + 400, 0);
      } else {  // IDs kept, every payload byte after the DC fields garbled
        for (uint32_t m = 0; m < 5; ++m) {
          for (uint32_t b = 6; b < 80; ++b) {
            if (b != 18 && b != 32 && b != 46 && b != 60 && b != 70) seg[80 * m + b] = static_cast<uint8_t>(rng());
          }
        }
      }
      std::vector<uint8_t> picture;
      const uint32_t r = DecodePlanar(frame, picture);
      if (d.dropout) {
        EXPECT_EQ(r, DVENGINE_W_CONCEALED) << fx.file;
      } else {
        EXPECT_TRUE(r == DVENGINE_W_CONCEALED || r == DVENGINE_OK) << fx.file;
      }
      const std::vector<bool> mask = SegmentMask(fx, d.i, d.k);
      size_t differing = 0;
      for (size_t s = 0; s < mask.size(); ++s) {
        if (!mask[s]) {
          ASSERT_EQ(picture[s], good[s]) << fx.file << " sample " << s << " outside the damaged segment";
        } else {
          differing += picture[s] != good[s];
        }
      }
      // A lost segment is drawn from its neighbours, which on a flat part
      // of the picture gives the picture itself; garbled codes do show.
      if (!d.dropout) {
        EXPECT_GT(differing, 0u) << fx.file;
      }
    }
  }
}

// Random damage of every kind, in every format: each call ends with one of
// the defined results and writes no more than the picture size.
TEST(VideoDamage, MutatedFramesGiveDefinedResults) {
  const uint32_t formats[] = {DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_BGRA32, DVVIDEO_FORMAT_RGB24,
                              DVVIDEO_FORMAT_YUY2,  DVVIDEO_FORMAT_UYVY,   DVVIDEO_FORMAT_GREY8,
                              DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_STORED};
  std::mt19937 rng(23);
  uint32_t concealed = 0;
  for (const Fixture& fx : kVideoFixtures) {
    const std::vector<uint8_t> clean = qel::test::dv::LoadStream(fx.file, fx.is625_50).Copy(0);
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> frame = clean;
      const int kind = round % 4;
      const uint32_t edits = 1 + rng() % 200;
      for (uint32_t e = 0; e < edits; ++e) {
        const size_t at = rng() % frame.size();
        if (kind == 0) frame[at] ^= static_cast<uint8_t>(1u << (rng() % 8));      // bit flips
        if (kind == 1) frame[at] = static_cast<uint8_t>(rng());                   // byte noise
        if (kind == 2) std::fill_n(frame.begin() + static_cast<ptrdiff_t>(at - at % 80), 80, 0xFF);  // lost blocks
        if (kind == 3 && at % 80 < 4) frame[at] = static_cast<uint8_t>(rng());    // IDs and STA/QNO
      }
      for (uint32_t format : formats) {
        for (uint32_t flags : {0u, uint32_t{DVVIDEO_FLAG_DC_PICTURE}}) {
          if (format == DVVIDEO_FORMAT_STORED && flags) continue;
          const uint32_t need = DvVideoPictureSize(format, flags, fx.is625_50);
          std::vector<uint8_t> out(need + 16, 0x5A);
          uint32_t size = need;
          const uint32_t r =
              DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, format, flags);
          ASSERT_TRUE(r == DVENGINE_OK || r == DVENGINE_W_CONCEALED || r == DVENGINE_E_NOTDV || r == DVENGINE_E_SYSTEM)
              << std::hex << r;
          concealed += r == DVENGINE_W_CONCEALED;
          for (size_t i = need; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A);
        }
      }
    }
  }
  EXPECT_GT(concealed, 0u);
}

}  // namespace
}  // namespace qel::dvengine
