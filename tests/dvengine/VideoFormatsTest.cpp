// Output formats: sizes and the refusal of too small buffers, every packed
// format against the planar picture of the same frame (BT.601 conversion,
// row order, chroma siting, DIB padding), the DC picture against the full
// decode, the stored format, and the refused calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "QelDvEngine.h"
#include "VideoFixtures.h"
#include "VideoTestEncoder.h"
#include "dif/DifFrame.h"
#include "video/DvPictureWriter.h"

namespace qel::dvengine {
namespace {

using qel::test::video::kVideoFixtures;
using Fixture = qel::test::video::VideoFixture;

const uint32_t kPictureFormats[] = {DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_BGRA32, DVVIDEO_FORMAT_RGB24,
                                    DVVIDEO_FORMAT_YUY2,  DVVIDEO_FORMAT_UYVY,   DVVIDEO_FORMAT_GREY8,
                                    DVVIDEO_FORMAT_PLANAR};

std::vector<uint8_t> Decode(const std::vector<uint8_t>& frame, uint32_t format, uint32_t flags,
                            uint32_t expect = DVENGINE_OK) {
  std::vector<uint8_t> out(DvVideoPictureSize(format, flags, frame.size() == qel::test::dv::kFrame625), 0xA5);
  uint32_t size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, format, flags), expect)
      << "format " << format << " flags " << flags;
  EXPECT_EQ(size, out.size());
  return out;
}

// The planar picture as samples: Y at (x, y), chroma at the luma position.
struct PlanarView {
  const std::vector<uint8_t>& p;
  uint32_t w, h, cw, ch, divX, divY;
  uint8_t Y(uint32_t x, uint32_t y) const { return p[y * w + x]; }
  uint8_t Cb(uint32_t x, uint32_t y) const { return p[w * h + (y / divY) * cw + x / divX]; }
  uint8_t Cr(uint32_t x, uint32_t y) const { return p[w * h + cw * ch + (y / divY) * cw + x / divX]; }
};

PlanarView View(const std::vector<uint8_t>& planar, bool is625_50, bool is420, uint32_t flags) {
  const uint32_t w = DvVideoPictureWidth(flags), h = DvVideoPictureHeight(is625_50, flags);
  if (flags & DVVIDEO_FLAG_DC_PICTURE) return {planar, w, h, w, h, 1, 1};
  return is420 ? PlanarView{planar, w, h, w / 2, h / 2, 2, 2} : PlanarView{planar, w, h, w / 4, h, 4, 1};
}

// Where a sample is, for failure messages (formatted only on failure).
struct Where {
  uint32_t format, flags, x, y;
};
std::ostream& operator<<(std::ostream& os, const Where& w) {
  return os << "format " << w.format << " flags " << w.flags << " at " << w.x << "," << w.y;
}

int ToByte(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(std::lround(v)); }

void ExpectRgb(const uint8_t* px, int rIndex, int bIndex, uint8_t y, uint8_t cb, uint8_t cr, const Where& what) {
  const double yy = 255.0 / 219.0 * (y - 16), u = cb - 128.0, v = cr - 128.0;
  const int r = ToByte(yy + 1.596027 * v), g = ToByte(yy - 0.391762 * u - 0.812968 * v), b = ToByte(yy + 2.017232 * u);
  ASSERT_NEAR(px[rIndex], r, 1) << what;
  ASSERT_NEAR(px[1], g, 1) << what;
  ASSERT_NEAR(px[bIndex], b, 1) << what;
}

// Checks `out` of `format` sample by sample against the planar picture.
void ExpectFormatMatchesPlanar(const std::vector<uint8_t>& out, uint32_t format, uint32_t flags, const PlanarView& pv) {
  const uint32_t rowBytes = DvVideoRowBytes(format, flags);
  const bool bottomUp = (format == DVVIDEO_FORMAT_BGR24 || format == DVVIDEO_FORMAT_BGRA32) !=
                        ((flags & DVVIDEO_FLAG_FLIP) != 0);
  for (uint32_t y = 0; y < pv.h; ++y) {
    const uint8_t* row = out.data() + rowBytes * (bottomUp ? pv.h - 1 - y : y);
    for (uint32_t x = 0; x < pv.w; ++x) {
      const Where what{format, flags, x, y};
      switch (format) {
        case DVVIDEO_FORMAT_BGR24: ExpectRgb(row + 3 * x, 2, 0, pv.Y(x, y), pv.Cb(x, y), pv.Cr(x, y), what); break;
        case DVVIDEO_FORMAT_RGB24: ExpectRgb(row + 3 * x, 0, 2, pv.Y(x, y), pv.Cb(x, y), pv.Cr(x, y), what); break;
        case DVVIDEO_FORMAT_BGRA32:
          ExpectRgb(row + 4 * x, 2, 0, pv.Y(x, y), pv.Cb(x, y), pv.Cr(x, y), what);
          ASSERT_EQ(row[4 * x + 3], 255) << what;
          break;
        case DVVIDEO_FORMAT_GREY8: ASSERT_NEAR(row[x], ToByte(255.0 / 219.0 * (pv.Y(x, y) - 16)), 1) << what; break;
        case DVVIDEO_FORMAT_YUY2:
        case DVVIDEO_FORMAT_UYVY: {
          const uint32_t yo = format == DVVIDEO_FORMAT_YUY2 ? 0 : 1;
          ASSERT_EQ(row[2 * x + yo], pv.Y(x, y)) << what;
          const uint32_t pair = x & ~1u;  // chroma of the pair's first pixel
          ASSERT_EQ(row[2 * x + 1 - yo], (x & 1) ? pv.Cr(pair, y) : pv.Cb(pair, y)) << what;
          break;
        }
        default: FAIL() << what;
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (format == DVVIDEO_FORMAT_BGR24) {  // DIB rows are padded with zeros to 4 bytes
      for (uint32_t i = pv.w * 3; i < rowBytes; ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
    }
  }
}

TEST(VideoFormats, PackedFormatsMatchThePlanarPicture) {
  for (const Fixture& fx : kVideoFixtures) {
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(fx.file, fx.is625_50);
    ASSERT_GT(s.Frames(), 0u) << fx.file;
    const std::vector<uint8_t> frame = s.Copy(s.Frames() - 1);
    for (uint32_t flags : {0u, uint32_t{DVVIDEO_FLAG_DC_PICTURE}}) {
      const std::vector<uint8_t> planar = Decode(frame, DVVIDEO_FORMAT_PLANAR, flags);
      const PlanarView pv = View(planar, fx.is625_50, fx.is420, flags);
      for (uint32_t format : kPictureFormats) {
        if (format == DVVIDEO_FORMAT_PLANAR) continue;
        for (uint32_t flip : {0u, uint32_t{DVVIDEO_FLAG_FLIP}}) {
          ExpectFormatMatchesPlanar(Decode(frame, format, flags | flip), format, flags | flip, pv);
        }
      }
    }
  }
}

TEST(VideoFormats, SizesAndTooSmallBuffers) {
  struct SizeCase {
    uint32_t format, flags, size525, size625;
  };
  const SizeCase cases[] = {
      {DVVIDEO_FORMAT_BGR24, 0, 2160 * 480, 2160 * 576},
      {DVVIDEO_FORMAT_BGR24, DVVIDEO_FLAG_DC_PICTURE, 272 * 60, 272 * 72},
      {DVVIDEO_FORMAT_BGRA32, 0, 2880 * 480, 2880 * 576},
      {DVVIDEO_FORMAT_RGB24, DVVIDEO_FLAG_DC_PICTURE, 270 * 60, 270 * 72},
      {DVVIDEO_FORMAT_YUY2, 0, 1440 * 480, 1440 * 576},
      {DVVIDEO_FORMAT_UYVY, DVVIDEO_FLAG_DC_PICTURE | DVVIDEO_FLAG_FLIP, 180 * 60, 180 * 72},
      {DVVIDEO_FORMAT_GREY8, 0, 720 * 480, 720 * 576},
      {DVVIDEO_FORMAT_PLANAR, 0, 720 * 480 * 3 / 2, 720 * 576 * 3 / 2},
      {DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_DC_PICTURE, 3 * 90 * 60, 3 * 90 * 72},
      {DVVIDEO_FORMAT_STORED, 0, DVENGINE_FRAME_SIZE_525, DVENGINE_FRAME_SIZE_625},
  };
  for (const Fixture& fx : kVideoFixtures) {
    const std::vector<uint8_t> frame = qel::test::dv::LoadStream(fx.file, fx.is625_50).Copy(0);
    for (const SizeCase& c : cases) {
      const uint32_t need = fx.is625_50 ? c.size625 : c.size525;
      ASSERT_EQ(DvVideoPictureSize(c.format, c.flags, fx.is625_50), need) << c.format;
      std::vector<uint8_t> out(need + 64, 0xA5);
      uint32_t size = need - 1;
      EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, c.format, c.flags),
                DVENGINE_E_SPACE);
      EXPECT_EQ(size, need) << "the size needed is reported";
      for (uint8_t b : out) ASSERT_EQ(b, 0xA5) << "nothing written on refusal, format " << c.format;
      size = static_cast<uint32_t>(out.size());  // more room than needed: only `need` bytes written
      EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), out.data(), &size, c.format, c.flags),
                DVENGINE_OK);
      EXPECT_EQ(size, need);
      for (size_t i = need; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the picture";
      // Null destination with enough room is an argument error; with too
      // little room the size is still reported.
      size = need;
      EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, &size, c.format, c.flags),
                DVENGINE_E_ARGUMENT);
      size = 0;
      EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, &size, c.format, c.flags),
                DVENGINE_E_SPACE);
      EXPECT_EQ(size, need);
    }
  }
}

TEST(VideoFormats, StoredFrameAndRefusedCalls) {
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  const uint32_t palSize = qel::test::dv::kFrame625, ntscSize = qel::test::dv::kFrame525;
  // Only checking: both nulls. Whatever flags a host passes along are
  // ignored for the stored frame.
  EXPECT_EQ(DecodeDvVideo(pal.data(), palSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0), DVENGINE_OK);
  EXPECT_EQ(DecodeDvVideo(pal.data(), palSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0xFFFFFFFFu), DVENGINE_OK);
  EXPECT_EQ(DecodeDvVideo(ntsc.data(), ntscSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0), DVENGINE_OK);
  // A copy when a buffer is given.
  std::vector<uint8_t> copy(palSize);
  uint32_t size = palSize;
  EXPECT_EQ(DecodeDvVideo(pal.data(), palSize, copy.data(), &size, DVVIDEO_FORMAT_STORED, 0), DVENGINE_OK);
  EXPECT_EQ(copy, pal);
  // The other system's size, and a 525/60 frame read as 625/50 (zeros after it).
  EXPECT_EQ(DecodeDvVideo(pal.data(), ntscSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0), DVENGINE_E_SYSTEM);
  std::vector<uint8_t> ntscIn625(palSize, 0);
  std::memcpy(ntscIn625.data(), ntsc.data(), ntscSize);
  EXPECT_EQ(DecodeDvVideo(ntscIn625.data(), palSize, nullptr, nullptr, DVVIDEO_FORMAT_STORED, 0), DVENGINE_E_SYSTEM);
  // Impossible arguments.
  std::vector<uint8_t> out(DvVideoPictureSize(DVVIDEO_FORMAT_BGRA32, 0, true));
  size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(DecodeDvVideo(nullptr, palSize, out.data(), &size, DVVIDEO_FORMAT_BGR24, 0), DVENGINE_E_ARGUMENT);
  for (uint32_t badSize : {0u, 119999u, 120001u, 143999u, 144001u, 288000u}) {
    EXPECT_EQ(DecodeDvVideo(pal.data(), badSize, out.data(), &size, DVVIDEO_FORMAT_BGR24, 0), DVENGINE_E_ARGUMENT);
  }
  EXPECT_EQ(DecodeDvVideo(pal.data(), palSize, out.data(), nullptr, DVVIDEO_FORMAT_BGR24, 0), DVENGINE_E_ARGUMENT);
  struct Bad {
    uint32_t format, flags;
  };
  for (const Bad& b : {Bad{0, 0}, Bad{9, 0}, Bad{0xFFFFFFFF, 0}, Bad{DVVIDEO_FORMAT_BGR24, 0x8},
                       Bad{DVVIDEO_FORMAT_BGR24, 0x80000000u}, Bad{DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_FLIP},
                       Bad{DVVIDEO_FORMAT_RGB24, DVVIDEO_FLAG_DC_PICTURE | DVVIDEO_FLAG_THREADS}}) {
    size = static_cast<uint32_t>(out.size());
    EXPECT_EQ(DecodeDvVideo(pal.data(), palSize, out.data(), &size, b.format, b.flags), DVENGINE_E_FORMAT)
        << b.format << " " << b.flags;
  }
}

struct Layout {
  const char* name;
  bool is625_50;
  uint32_t apt;
  bool is420;
};
const Layout kLayouts[] = {{"525 4:1:1", false, 0, false}, {"625 4:2:0", true, 0, true},
                           {"625 DVCPRO25", true, 1, false}};

// Flat blocks with varied DCs; withAc: a quarter of the macroblocks with
// two AC coefficients in one block.
std::vector<uint8_t> FrameOfVariedDcs(const Layout& l, bool withAc) {
  return qel::test::video::BuildFrame(l.is625_50, l.apt, [withAc](uint32_t i, uint32_t k, uint32_t m) {
    qel::test::video::MacroblockSpec mb;
    for (uint32_t b = 0; b < 6; ++b) {
      mb.block[b].dc = static_cast<int32_t>((i * 131 + k * 37 + m * 11 + b * 53) % 509) - 254;
      if (withAc && (i + k + m) % 4 == 0 && b == (k + m) % 6) mb.block[b].ac = {{1, 3}, {5, -2}};
    }
    return mb;
  });
}

// Packed pictures of a frame where most macroblocks are flat (the decoder
// writes those as four colours) and the rest carry AC: byte for byte the
// table's converter run over the whole planar picture, in every packed
// format, both row orders and each layout.
TEST(VideoFormats, PackedPicturesOfFlatMacroblocksAreTheConvertedPlanarPicture) {
  for (const Layout& l : kLayouts) {
    const std::vector<uint8_t> frame = FrameOfVariedDcs(l, true);
    ASSERT_FALSE(frame.empty());
    const std::vector<uint8_t> planar = Decode(frame, DVVIDEO_FORMAT_PLANAR, 0);
    const PlanarView pv = View(planar, l.is625_50, l.is420, 0);
    const dsp::SampleRegion picture{planar.data(), pv.w, planar.data() + pv.w * pv.h,
                                    planar.data() + pv.w * pv.h + pv.cw * pv.ch, pv.cw, pv.w, pv.h};
    for (uint32_t format : kPictureFormats) {
      if (format == DVVIDEO_FORMAT_PLANAR) continue;
      for (uint32_t flip : {0u, uint32_t{DVVIDEO_FLAG_FLIP}}) {
        const uint32_t rowBytes = DvVideoRowBytes(format, flip);
        const bool bottomUp = (format == DVVIDEO_FORMAT_BGR24 || format == DVVIDEO_FORMAT_BGRA32) != (flip != 0);
        std::vector<uint8_t> want(DvVideoPictureSize(format, flip, l.is625_50), 0);
        const ptrdiff_t step = bottomUp ? -static_cast<ptrdiff_t>(rowBytes) : static_cast<ptrdiff_t>(rowBytes);
        dsp::ActiveKernels().Converter(format, l.is420 ? dsp::kLayout420 : dsp::kLayout411)(
            picture, want.data() + (bottomUp ? size_t{rowBytes} * (pv.h - 1) : 0), step);
        const std::vector<uint8_t> got = Decode(frame, format, flip);
        ASSERT_EQ(got.size(), want.size());
        const size_t at = static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        ASSERT_EQ(at, got.size()) << l.name << " format " << format << " flags " << flip << ": first byte apart";
      }
    }
  }
}

// A frame of flat blocks with varied DCs: the DC picture holds exactly the
// samples of the full decode, luma and chroma, in each layout (the right
// edge of 4:1:1 included). Runs without ffmpeg.
TEST(VideoFormats, DcPictureEqualsFullDecodeOfFlatBlocks) {
  for (const Layout& l : kLayouts) {
    const std::vector<uint8_t> frame = FrameOfVariedDcs(l, false);
    ASSERT_FALSE(frame.empty());
    const std::vector<uint8_t> full = Decode(frame, DVVIDEO_FORMAT_PLANAR, 0);
    const std::vector<uint8_t> dc = Decode(frame, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_DC_PICTURE);
    const PlanarView f = View(full, l.is625_50, l.is420, 0);
    const PlanarView d = View(dc, l.is625_50, l.is420, DVVIDEO_FLAG_DC_PICTURE);
    for (uint32_t cy = 0; cy < d.h; ++cy) {
      for (uint32_t cx = 0; cx < d.w; ++cx) {
        for (uint32_t y = 8 * cy; y < 8 * cy + 8; ++y) {
          for (uint32_t x = 8 * cx; x < 8 * cx + 8; ++x) {
            ASSERT_EQ(f.Y(x, y), d.Y(cx, cy)) << l.name << " luma " << x << "," << y;
            ASSERT_EQ(f.Cb(x, y), d.Cb(cx, cy)) << l.name << " Cb at luma " << x << "," << y;
            ASSERT_EQ(f.Cr(x, y), d.Cr(cx, cy)) << l.name << " Cr at luma " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::dvengine

namespace qel::dvengine {
namespace {

// The entry point for frames the caller has checked gives the same pictures,
// and a description whose fields disagree cannot make it write outside the
// picture (its sequence count decides the layout).
TEST(VideoFormats, CheckedEntryPointMatchesAndTrustsOnlyTheSequenceCount) {
  for (const Fixture& fx : kVideoFixtures) {
    const std::vector<uint8_t> frame = qel::test::dv::LoadStream(fx.file, fx.is625_50).Copy(0);
    DvFrameKind kind;
    ASSERT_EQ(CheckFrame(frame.data(), fx.is625_50, &kind), DVENGINE_OK);
    const std::vector<uint8_t> want = Decode(frame, DVVIDEO_FORMAT_PLANAR, 0);
    std::vector<uint8_t> got(want.size());
    uint32_t size = static_cast<uint32_t>(got.size());
    EXPECT_EQ(DecodeDvVideoChecked(frame.data(), kind, got.data(), &size, DVVIDEO_FORMAT_PLANAR, 0), DVENGINE_OK);
    EXPECT_TRUE(got == want) << fx.file;
    DvFrameKind odd = kind;
    odd.is625_50 = !kind.is625_50;  // disagrees with the sequence count
    odd.apt = 0;
    size = static_cast<uint32_t>(got.size());
    const uint32_t r = DecodeDvVideoChecked(frame.data(), odd, got.data(), &size, DVVIDEO_FORMAT_PLANAR, 0);
    EXPECT_TRUE(r == DVENGINE_OK || r == DVENGINE_W_CONCEALED) << std::hex << r;
    odd.sequences = 11;
    EXPECT_EQ(DecodeDvVideoChecked(frame.data(), odd, got.data(), &size, DVVIDEO_FORMAT_PLANAR, 0),
              DVENGINE_E_ARGUMENT);
  }
}

}  // namespace
}  // namespace qel::dvengine
