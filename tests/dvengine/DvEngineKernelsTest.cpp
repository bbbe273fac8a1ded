// The codec's kernels checked the way dav1d's checkasm checks its own: every
// form the processor runs (each table up to SSE2, SSSE3, AVX2) against the
// plain form on random input, bit for bit, at sizes and positions the
// decoder itself never uses (odd widths, short rows, bottom-up rows, a
// region ending half way through a chroma group). Inputs are in buffers of
// exactly the size the contract names and outputs between guard bytes, so
// a read (AddressSanitizer) or write past the region fails too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DvTestFrames.h"
#include "DvVideoDecoder.h"
#include "VideoFixtures.h"
#include "dif/DifFrame.h"
#include "dsp/DvDsp.h"
#include "video/DvSegmentDecoder.h"
#include "video/DvVlc.h"

namespace qel::dvengine::dsp {
namespace {

constexpr uint8_t kGuard = 0xC5;

// The tables to check: each level above plain that the processor runs.
std::vector<CpuLevel> VectorLevels() {
  std::vector<CpuLevel> levels;
  for (uint32_t i = 1; i < kCpuLevels; ++i) {
    const CpuLevel level = static_cast<CpuLevel>(i);
    if (level <= DetectedCpuLevel()) levels.push_back(level);
  }
  return levels;
}

const Kernels& Plain() { return KernelsFor(CpuLevel::kPlain); }

class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    levels_ = VectorLevels();
    if (levels_.empty()) GTEST_SKIP() << "no vector forms on this processor or in this build";
  }
  uint32_t Any(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  uint8_t Byte() { return static_cast<uint8_t>(random_()); }
  std::vector<CpuLevel> levels_;
  std::mt19937 random_{12};
};

TEST_F(Kernel, EachTableReportsItsLevel) {
  EXPECT_EQ(Plain().level, CpuLevel::kPlain);
  for (CpuLevel level : levels_) EXPECT_EQ(KernelsFor(level).level, level) << CpuLevelName(level);
}

// Coefficients as the decoder makes them (DC with the +1024 offset, small
// AC), and far beyond (any 16-bit value, the extremes), dense and sparse.
TEST_F(Kernel, InverseDctsEqualThePlainForm) {
  for (int n = 0; n < 3000; ++n) {
    alignas(16) int16_t coef[64];
    const uint32_t kind = Any(4);
    for (int16_t& c : coef) {
      const uint32_t r = static_cast<uint32_t>(random_());
      c = kind == 0   ? static_cast<int16_t>(r)
          : kind == 1 ? static_cast<int16_t>((r % 3 == 0) ? 0 : static_cast<int32_t>(r % 512) - 256)
          : kind == 2 ? static_cast<int16_t>(r % 2 ? 32767 : -32768)
                      : static_cast<int16_t>(r % 9 == 0 ? static_cast<int32_t>(r % 2048) - 1024 : 0);
    }
    if (kind == 1) coef[0] = static_cast<int16_t>(Any(2048));
    const uint32_t stride = 8 + Any(24);
    std::vector<uint8_t> want(stride * 8, kGuard), got(stride * 8, kGuard);
    for (CpuLevel level : levels_) {
      const Kernels& k = KernelsFor(level);
      for (int mode = 0; mode < 2; ++mode) {
        (mode ? Plain().idct248 : Plain().idct88)(coef, want.data(), stride);
        (mode ? k.idct248 : k.idct88)(coef, got.data(), stride);
        ASSERT_EQ(want, got) << CpuLevelName(level) << (mode ? " 2-4-8" : " 8-8") << " case " << n;
      }
    }
  }
}

struct Region {
  uint32_t sx, sy, width, height, yStride, chromaStride;
  bool bottomUp;
};

// Samples of one region, each plane in a buffer of exactly its size.
struct RegionSamples {
  std::vector<uint8_t> y, cb, cr;
  SampleRegion View(const Region& r) const {
    return {y.data(), r.yStride, cb.data(), cr.data(), r.chromaStride, r.width, r.height};
  }
};

TEST_F(Kernel, ColourConvertersEqualThePlainForm) {
  std::vector<Region> regions;
  for (uint32_t layout = 0; layout < kChromaLayouts; ++layout) {
    const uint32_t sx = layout == kLayout411 ? 4 : 2, sy = layout == kLayout411 ? 1 : 2;
    // The decoder's own: 4:1:1 32 x 8, its right edge 16 x 16 with 4-sample
    // chroma rows, 4:2:0 16 x 16.
    if (layout == kLayout411) {
      regions.push_back({sx, sy, 32, 8, 32, 8, false});
      regions.push_back({sx, sy, 16, 16, 16, 4, true});
    } else {
      regions.push_back({sx, sy, 16, 16, 16, 8, true});
    }
    for (int n = 0; n < 60; ++n) {
      const uint32_t w = sx * (1 + Any(layout == kLayout411 ? 24 : 48));
      const uint32_t h = sy * (1 + Any(9));
      regions.push_back({sx, sy, w, h, w + Any(5), w / sx + Any(3), Any(2) == 1});
    }
  }
  for (const Region& r : regions) {
    RegionSamples s;
    s.y.resize(r.yStride * (r.height - 1) + r.width);
    const uint32_t chromaRows = r.height / r.sy;
    s.cb.resize(r.chromaStride * (chromaRows - 1) + r.width / r.sx);
    s.cr.resize(s.cb.size());
    // Any sample value, and runs of the extremes, where the arithmetic saturates.
    for (auto* plane : {&s.y, &s.cb, &s.cr}) {
      for (uint8_t& v : *plane) v = Any(4) == 0 ? (Any(2) ? 255 : 0) : Byte();
    }
    for (uint32_t format = DVVIDEO_FORMAT_BGR24; format <= DVVIDEO_FORMAT_GREY8; ++format) {
      const uint32_t bpp = DvVideoRowBytes(format, DVVIDEO_FLAG_DC_PICTURE) / 90;
      const uint32_t rowBytes = r.width * bpp + 3;  // room the kernels must not touch
      std::vector<uint8_t> want(rowBytes * r.height + 16, kGuard);
      std::vector<uint8_t> got = want;
      const ptrdiff_t step = r.bottomUp ? -static_cast<ptrdiff_t>(rowBytes) : static_cast<ptrdiff_t>(rowBytes);
      const size_t top = r.bottomUp ? size_t{rowBytes} * (r.height - 1) + 8 : 8;
      const ChromaLayout layout = r.sx == 4 ? kLayout411 : kLayout420;
      Plain().Converter(format, layout)(s.View(r), want.data() + top, step);
      for (CpuLevel level : levels_) {
        std::fill(got.begin(), got.end(), kGuard);
        KernelsFor(level).Converter(format, layout)(s.View(r), got.data() + top, step);
        ASSERT_EQ(want, got) << CpuLevelName(level) << " format " << format << (r.sx == 4 ? " 4:1:1 " : " 4:2:0 ")
                             << r.width << " x " << r.height << (r.bottomUp ? " bottom-up" : "");
      }
    }
  }
}

// Any slot count a block can give (0 to 36), the strides of both systems
// and others, error codes among the samples: the same samples, and the same
// answer whether one was an error code.
TEST_F(Kernel, AudioInterleaveEqualsThePlainForm) {
  for (int n = 0; n < 2000; ++n) {
    const uint32_t slots = Any(37), stride = n % 3 == 0 ? 45 : n % 3 == 1 ? 54 : 1 + Any(60);
    std::vector<uint8_t> left(2 * slots), right(2 * slots);
    for (auto* block : {&left, &right}) {
      for (uint32_t s = 0; s < slots; ++s) {
        const bool error = Any(5) == 0;
        (*block)[2 * s] = error ? 0x80 : Byte();
        (*block)[2 * s + 1] = error ? 0x00 : Byte();
      }
    }
    const size_t room = slots == 0 ? 0 : 2 * size_t{stride} * (slots - 1) + 2;
    std::vector<int16_t> want(room + 8, 0x5A5A), got = want;
    const bool wantError = Plain().interleaveStereo16(left.data(), right.data(), slots, stride, want.data() + 4);
    bool anyError = false;
    for (uint32_t s = 0; s < 2 * slots; s += 2)
      anyError |= (left[s] == 0x80 && left[s + 1] == 0) || (right[s] == 0x80 && right[s + 1] == 0);
    ASSERT_EQ(anyError, wantError) << slots << " slots";
    for (CpuLevel level : levels_) {
      std::fill(got.begin(), got.end(), 0x5A5A);
      const bool gotError =
          KernelsFor(level).interleaveStereo16(left.data(), right.data(), slots, stride, got.data() + 4);
      ASSERT_EQ(want, got) << CpuLevelName(level) << " " << slots << " slots, stride " << stride;
      ASSERT_EQ(wantError, gotError) << CpuLevelName(level) << " " << slots << " slots";
    }
  }
}

// Frames of random bytes in which most blocks carry the ID of their place
// (and of those most an STA of 0000), so that every branch of the walk is
// taken: blocks left out in one frame or both, misplaced blocks of every
// section, DC fields of any value.
std::vector<uint8_t> RandomFrame(std::mt19937& random, uint32_t sequences, uint32_t idPercent) {
  std::vector<uint8_t> frame(size_t{sequences} * kDifSequenceSize);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    for (uint32_t i = 0; i < kDifBlocksPerSequence; ++i) {
      if (random() % 100 >= idPercent) continue;
      uint8_t* block = frame.data() + SequenceOffset(seq) + kDifBlockSize * i;
      const DifSection section = i == 0 ? kSectionHeader : i < 3 ? kSectionSubcode : i < 6 ? kSectionVaux
                                 : (i - 6) % 16 == 0 ? kSectionAudio : kSectionVideo;
      const uint32_t dbn = i == 0 ? 0 : i < 3 ? i - 1 : i < 6 ? i - 3 : (i - 6) % 16 == 0 ? (i - 6) / 16
                                                                                           : (i - 7) - (i - 7) / 16;
      block[0] = static_cast<uint8_t>((section << 5) | (block[0] & 0x1F));
      block[1] = static_cast<uint8_t>((seq << 4) | (block[1] & 0x07));
      block[2] = static_cast<uint8_t>(dbn);
      if (random() % 4 != 0) block[3] &= 0x0F;  // STA 0000
    }
  }
  return frame;
}

TEST_F(Kernel, DcCountsEqualThePlainForm) {
  for (int n = 0; n < 60; ++n) {
    const uint32_t sequences = n % 2 ? kSequences625 : kSequences525;
    const std::vector<uint8_t> a = RandomFrame(random_, sequences, 60 + Any(41));
    std::vector<uint8_t> b = n % 3 == 0 ? a : RandomFrame(random_, sequences, 60 + Any(41));
    if (n % 3 == 0) {  // the same frame with some DC fields moved a little
      for (int k = 0; k < 300; ++k) b[Any(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1u << Any(8));
    }
    const DcCounts want = Plain().dcDifference(a.data(), b.data(), sequences);
    for (CpuLevel level : levels_) {
      const DcCounts got = KernelsFor(level).dcDifference(a.data(), b.data(), sequences);
      SCOPED_TRACE(CpuLevelName(level));
      EXPECT_EQ(want.misplacedA, got.misplacedA);
      EXPECT_EQ(want.misplacedB, got.misplacedB);
      EXPECT_EQ(want.macroblocks, got.macroblocks);
      EXPECT_EQ(want.changed, got.changed);
      EXPECT_EQ(want.distance, got.distance);
    }
    ASSERT_GT(want.macroblocks, 0u);
  }
}

// The switch: with the plain forms forced, every picture format of every
// layout is the picture of the processor's own table, byte for byte.
TEST_F(Kernel, PlainTableDecodesThePicturesOfTheVectorOne) {
  for (const qel::test::video::VideoFixture& fx : qel::test::video::kVideoFixtures) {
    const std::vector<uint8_t> frame = qel::test::dv::LoadStream(fx.file, fx.is625_50).Copy(1);
    for (uint32_t format = DVVIDEO_FORMAT_BGR24; format <= DVVIDEO_FORMAT_PLANAR; ++format) {
      if (format == DVVIDEO_FORMAT_STORED) continue;
      std::vector<uint8_t> pictures[2];
      for (int plain = 0; plain < 2; ++plain) {
        SetCpuLevel(plain ? CpuLevel::kPlain : DetectedCpuLevel());
        pictures[plain].assign(DvVideoPictureSize(format, 0, fx.is625_50), 0);
        uint32_t size = static_cast<uint32_t>(pictures[plain].size());
        EXPECT_EQ(DecodeDvVideo(frame.data(), static_cast<uint32_t>(frame.size()), pictures[plain].data(), &size,
                                format, 0),
                  DVENGINE_OK);
      }
      SetCpuLevel(DetectedCpuLevel());
      EXPECT_TRUE(pictures[0] == pictures[1]) << fx.file << " format " << format;
    }
  }
}

}  // namespace
}  // namespace qel::dvengine::dsp

// The entropy decoder's two forms of the bit reader (video/DvVlc.h): the
// build's processor uses one, both are built here, and each gives the
// other's coefficients, flags and damage count, on every segment of the
// committed streams and camera footage, on those segments with bits
// flipped (codes that run past their block, cut codewords at every range
// end, escapes out of place) and on random bytes.
namespace qel::dvengine::video {
namespace {

struct SegmentResult {
  uint32_t damaged = 0;
  CoefficientMacroblock out[kMacroblocksPerSegment];
};

template <class Cache>
SegmentResult DecodeWith(const uint8_t* const blocks[kMacroblocksPerSegment]) {
  SegmentResult r;
  // Coefficients a flat block does not write keep what they held: the same
  // bytes before both decodes.
  std::memset(static_cast<void*>(r.out), 0x5A, sizeof r.out);
  r.damaged = DecodeSegmentWith<Cache>(blocks, r.out);
  return r;
}

// Both forms on one segment; a failure names it.
void ExpectFormsAgree(const uint8_t* const blocks[kMacroblocksPerSegment], const std::string& where) {
  const SegmentResult wide = DecodeWith<BitCache64>(blocks);
  const SegmentResult narrow = DecodeWith<BitCache32>(blocks);
  ASSERT_EQ(wide.damaged, narrow.damaged) << where;
  ASSERT_EQ(0, std::memcmp(wide.out, narrow.out, sizeof wide.out)) << where;
}

// The five video blocks of segment k of sequence i, in a copy that a test
// may change.
std::vector<uint8_t> SegmentBytes(const uint8_t* frame, uint32_t i, uint32_t k) {
  std::vector<uint8_t> bytes(kMacroblocksPerSegment * kDifBlockSize);
  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m)
    std::memcpy(bytes.data() + kDifBlockSize * m, frame + VideoBlockOffset(i, 5 * k + m), kDifBlockSize);
  return bytes;
}

void ExpectFormsAgree(const std::vector<uint8_t>& bytes, const std::string& where) {
  const uint8_t* blocks[kMacroblocksPerSegment];
  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) blocks[m] = bytes.data() + kDifBlockSize * m;
  ExpectFormsAgree(blocks, where);
}

struct Footage {
  const char* file;
  bool is625_50;
};
const Footage kFootage[] = {
    {"pal-420-48k.dv", true},
    {"ntsc-411-48k.dv", false},
    {"pal-411-169-44k1.dv", true},
    {"ntsc-scenes.dv", false},
    {"footage/sony_good_quality.dv", false},
    {"footage/sony_head_clog.dv", false},
    {"footage/sony_drop_frame.dv", false},
};

TEST(BitReaderForms, DecodeEverySegmentOfTheStreamsAlike) {
  std::mt19937 random(28);
  for (const Footage& f : kFootage) {
    const qel::test::dv::DvStream stream = qel::test::dv::LoadStream(f.file, f.is625_50);
    ASSERT_GT(stream.Frames(), 0u) << f.file;
    const uint32_t sequences = f.is625_50 ? kSequences625 : kSequences525;
    for (uint32_t frame = 0; frame < stream.Frames(); ++frame) {
      for (uint32_t i = 0; i < sequences; ++i) {
        for (uint32_t k = 0; k < 27; ++k) {
          std::vector<uint8_t> bytes = SegmentBytes(stream.Frame(frame), i, k);
          const std::string where = std::string(f.file) + " frame " + std::to_string(frame) + " sequence " +
                                    std::to_string(i) + " segment " + std::to_string(k);
          ExpectFormsAgree(bytes, where);
          // The same segment with 1 to 8 bits flipped past the DIF block
          // IDs and status.
          for (uint32_t n = 1 + random() % 8; n-- > 0;) {
            const uint32_t at = kDifBlockSize * (random() % kMacroblocksPerSegment) + 4 + random() % (kDifBlockSize - 4);
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          }
          ExpectFormsAgree(bytes, where + " with bits flipped");
        }
      }
    }
  }
}

TEST(BitReaderForms, DecodeRandomSegmentsAlike) {
  std::mt19937 random(2028);
  std::vector<uint8_t> bytes(kMacroblocksPerSegment * kDifBlockSize);
  for (int n = 0; n < 20000; ++n) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
      uint8_t* block = bytes.data() + kDifBlockSize * m;
      // Mostly video blocks, mostly of one STA (the segment pass is made).
      if (random() % 8 != 0) block[0] = static_cast<uint8_t>((kSectionVideo << 5) | (block[0] & 0x1F));
      if (n % 2 == 0) block[3] &= 0x0F;
      // Some blocks end at once (EOB first), as most of a picture's do.
      for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        uint8_t& ac = block[kDctAreaStart[b] + 1];  // after the 12 header bits
        if (random() % 3 == 0) ac = static_cast<uint8_t>((ac & 0xF0) | 0x6);
      }
    }
    ExpectFormsAgree(bytes, "random segment " + std::to_string(n));
  }
}

}  // namespace
}  // namespace qel::dvengine::video
