// The AC code and the three passes, on hand-written segments: every class,
// several QNOs, both DCT modes, escapes, and blocks whose bits run on into
// their macroblock's spare space and into other macroblocks of the segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "VideoTestEncoder.h"
#include "video/DvSegmentDecoder.h"
#include "video/DvVideoTables.h"
#include "video/DvVlc.h"

namespace qel::dvengine::video {
namespace {

using qel::test::video::BlockSpec;
using qel::test::video::MacroblockSpec;

// The code is complete and prefix-free: its Kraft sum (in units of 2^-16)
// over explicit codes with their sign bits and both escape families is 1.
TEST(VideoBitstream, CodeIsComplete) {
  uint64_t sum = 0;
  for (const VlcCode& c : kVlcCodes) {
    const bool signed_ = c.run != 255 && c.amp != 0;
    sum += (signed_ ? 2u : 1u) << (16 - c.length - (signed_ ? 1 : 0));
  }
  sum += 64u << (16 - 13);  // 1111110 + 6-bit run
  sum += 512u;              // 1111111 + 8-bit amplitude + sign: 16 bits each
  EXPECT_EQ(sum, 65536u);
}

// Every codeword decodes to its symbol and length whatever bits follow it.
TEST(VideoBitstream, EveryCodewordDecodes) {
  std::mt19937 rng(7);
  auto check = [&](uint32_t pattern, uint32_t length, uint32_t advance, int32_t level) {
    for (int t = 0; t < 4; ++t) {
      const uint32_t tail = length < 32 ? static_cast<uint32_t>(rng()) >> length : 0;
      const VlcSymbol s = DecodeVlc((pattern << (32 - length)) | tail);
      ASSERT_EQ(s.length, length) << std::hex << pattern;
      ASSERT_EQ(s.advance, advance) << std::hex << pattern;
      ASSERT_EQ(s.level, level) << std::hex << pattern;
    }
  };
  for (const VlcCode& c : kVlcCodes) {
    if (c.run == 255) {
      check(c.code, c.length, kVlcEobAdvance, 0);
    } else if (c.amp == 0) {
      check(c.code, c.length, c.run + 1u, 0);
    } else {
      check(uint32_t{c.code} << 1, c.length + 1u, c.run + 1u, c.amp);
      check(uint32_t{c.code} << 1 | 1, c.length + 1u, c.run + 1u, -c.amp);
    }
  }
  for (uint32_t r = 0; r < 64; ++r) check(0x7Eu << 6 | r, 13, r + 1, 0);
  for (uint32_t a = 0; a < 256; ++a) {
    check((0x7Fu << 8 | a) << 1, 16, 1, static_cast<int32_t>(a));
    check((0x7Fu << 8 | a) << 1 | 1, 16, 1, -static_cast<int32_t>(a));
  }
}

// Both forms of the reader show the stream as a plain bit read does, from
// any bit position, after a carried prefix of any length, codeword after
// codeword until the end of its buffer's padding, and count the bits of
// their range that are left.
template <class Cache>
class BitReader : public ::testing::Test {};
using BitReaderForms = ::testing::Types<BitCache64, BitCache32>;
TYPED_TEST_SUITE(BitReader, BitReaderForms);

TYPED_TEST(BitReader, ShowsTheStreamAfterItsPrefix) {
  std::mt19937 rng(11);
  uint8_t buf[64 + 16];
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  for (int t = 0; t < 2000; ++t) {
    const uint32_t pos = rng() % 64, prefixLen = rng() % 16;
    const uint32_t end = pos + rng() % (8 * 64 - 32 - pos);
    const uint32_t prefix = prefixLen != 0 ? static_cast<uint32_t>(rng()) & ~(0xFFFFFFFFu >> prefixLen) : 0;
    TypeParam bits(buf, pos, end, prefix, prefixLen);
    // Bit i of the stream that the reader shows.
    auto expected = [&](uint32_t i) {
      return i < prefixLen ? (prefix >> (31 - i)) & 1 : (PeekBits32(buf, pos + i - prefixLen) >> 31) & 1;
    };
    // The window stays inside the 64 bytes; the reader may read the 16 after.
    for (uint32_t read = 0; pos + read < 8 * 64 - 32 + prefixLen;) {
      for (uint32_t i = 0; i < TypeParam::kShown; ++i) ASSERT_EQ((bits.Peek32() >> (31 - i)) & 1, expected(read + i)) << t;
      ASSERT_EQ(bits.PeekIndex(), bits.Peek32() >> (32 - kVlcTableBits)) << t;
      // Past the range's end the count means nothing.
      if (pos + read <= end + prefixLen) {
        ASSERT_EQ(bits.Left(), end + prefixLen - pos - read) << t;
      }
      const uint32_t n = 1 + rng() % 16;
      bits.Skip(n);
      read += n;
    }
  }
}

// Quantisation steps by area for some (QNO, class) pairs.
struct StepCase {
  uint32_t qno, cls;
  uint32_t step[4];
};
const StepCase kSteps[] = {
    {0, 3, {16, 16, 32, 32}}, {7, 1, {1, 2, 2, 4}}, {2, 2, {4, 8, 8, 16}},
    {15, 3, {2, 2, 2, 2}},    {4, 0, {1, 2, 2, 4}}, {9, 3, {2, 4, 4, 8}},
};

uint32_t Area(uint32_t scan) { return scan < 6 ? 0 : scan < 21 ? 1 : scan < 43 ? 2 : 3; }

// A block with `count` coefficients at pseudo-random scan positions, using
// short codes, escapes (amplitudes above 22) and long zero runs.
BlockSpec RandomBlock(std::mt19937& rng, uint32_t count, uint32_t m0, uint32_t cls) {
  BlockSpec b;
  b.dc = static_cast<int32_t>(rng() % 512) - 256;
  b.m0 = m0;
  b.cls = cls;
  uint32_t pos = 0;
  for (uint32_t n = 0; n < count; ++n) {
    pos += 1 + rng() % (count < 8 ? 9 : 2);
    if (pos > 63) break;
    const int32_t mag = rng() % 6 == 0 ? 23 + static_cast<int32_t>(rng() % 233) : 1 + static_cast<int32_t>(rng() % 6);
    b.ac.push_back({pos, rng() % 2 ? mag : -mag});
  }
  return b;
}

void ExpectBlock(const BlockSpec& spec, uint32_t qno, const CoefficientBlock& got, const char* where) {
  const StepCase* sc = nullptr;
  for (const StepCase& c : kSteps) {
    if (c.qno == qno && c.cls == spec.cls) sc = &c;
  }
  ASSERT_NE(sc, nullptr);
  const uint8_t* scan = spec.m0 ? kScan248 : kScan88;
  int32_t expected[64] = {};
  expected[0] = 4 * spec.dc + 1024;
  for (const auto& [i, amp] : spec.ac) {
    const uint32_t p = scan[i];
    expected[p] = static_cast<int32_t>(
        std::lround(amp * double(sc->step[Area(i)]) * qel::test::video::InverseWeight(spec.m0 != 0, p / 8, p % 8)));
  }
  EXPECT_EQ(got.is248, spec.m0) << where;
  EXPECT_EQ(got.coef[0], expected[0]) << where;
  ASSERT_EQ(got.acUsed, spec.ac.empty() ? 0 : 1) << where;
  if (!got.acUsed) return;  // a flat block: its AC positions are not written
  for (int p = 0; p < 64; ++p) {
    ASSERT_NEAR(got.coef[p], expected[p], 1) << where << " position " << p;
    if (expected[p] == 0) {
      ASSERT_EQ(got.coef[p], 0) << where << " position " << p;
    }
  }
}

// Decodes segments of five macroblocks; `heavy` macroblocks carry far more
// bits than their own areas hold (heavyMain coefficients in blocks 0
// and 4, heavyRest in the others), so their blocks continue in the spare bits
// of their own macroblock (pass 2) and of the light ones (pass 3).
void RunSegments(uint32_t seed, const std::vector<uint32_t>& heavy, uint32_t heavyMain, uint32_t heavyRest,
                 bool wantPass2,
                 bool wantPass3) {
  std::mt19937 rng(seed);
  qel::test::video::PackStats total;
  int packed = 0;
  for (int round = 0; round < 40; ++round) {
    MacroblockSpec mb[5];
    for (uint32_t m = 0; m < 5; ++m) {
      const StepCase& sc = kSteps[(round + m) % 6];
      mb[m].qno = sc.qno;
      const bool isHeavy = std::find(heavy.begin(), heavy.end(), m) != heavy.end();
      for (uint32_t b = 0; b < 6; ++b) {
        const uint32_t count = isHeavy ? (b == 0 || b == 4 ? heavyMain : heavyRest) : (b % 3 == 0 ? 1 : 0);
        mb[m].block[b] = RandomBlock(rng, count, (round + b) % 2, sc.cls);
      }
    }
    uint8_t seg[400];
    qel::test::video::PackStats stats;
    if (!qel::test::video::PackSegment(mb, seg, &stats)) continue;  // too many bits for one segment: draw again
    ++packed;
    total.macroblockBits += stats.macroblockBits;
    total.segmentBits += stats.segmentBits;
    for (uint32_t m = 0; m < 5; ++m) seg[80 * m] = 0x96;
    const uint8_t* blocks[5] = {seg, seg + 80, seg + 160, seg + 240, seg + 320};
    CoefficientMacroblock out[5];
    ASSERT_EQ(DecodeSegment(blocks, out), 0u) << "round " << round;
    for (uint32_t m = 0; m < 5; ++m) {
      for (uint32_t b = 0; b < 6; ++b) {
        const std::string where = "round " + std::to_string(round) + " mb " + std::to_string(m) + " block " +
                                  std::to_string(b);
        ExpectBlock(mb[m].block[b], mb[m].qno, out[m].block[b], where.c_str());
      }
    }
  }
  EXPECT_GE(packed, 10);  // rounds whose bits fit in the segment
  EXPECT_EQ(total.macroblockBits > 0, wantPass2);
  EXPECT_EQ(total.segmentBits > 0, wantPass3);
}

TEST(VideoBitstream, BlocksWithinTheirOwnAreas) { RunSegments(1, {}, 30, 8, false, false); }
TEST(VideoBitstream, BitsRunOnWithinTheMacroblock) { RunSegments(2, {2}, 30, 8, true, true); }
TEST(VideoBitstream, BitsRunOnAcrossTheSegment) { RunSegments(3, {0, 3}, 30, 8, true, true); }
TEST(VideoBitstream, FourHeavyMacroblocksShareOneLightOne) { RunSegments(4, {0, 1, 2, 4}, 24, 4, true, true); }

// Damage: a code running past the 64th coefficient keeps only the DC of its
// block; a DIF block that is no video block is flat grey; the other
// macroblocks of the segment decode as before.
TEST(VideoBitstream, DamagedBlocksAreConcealed) {
  std::mt19937 rng(9);
  MacroblockSpec mb[5];
  for (uint32_t m = 0; m < 5; ++m) {
    for (uint32_t b = 0; b < 6; ++b) mb[m].block[b] = RandomBlock(rng, 3, 0, 2);
  }
  mb[0].qno = mb[1].qno = mb[2].qno = mb[3].qno = mb[4].qno = 2;
  uint8_t seg[400];
  ASSERT_TRUE(qel::test::video::PackSegment(mb, seg));
  for (uint32_t m = 0; m < 5; ++m) seg[80 * m] = 0x96;
  // Macroblock 1, block 2: (run 0, amp 1) codes "000" to the end of its area:
  // 33 fit in its area, and the zero spare bits of the others carry it on
  // past the 64th position.
  for (uint32_t i = 32 + 2; i < 46; ++i) seg[80 + i] = 0;
  seg[80 + 33] &= 0xF0;  // DC low bit, m0 and class kept
  seg[320] = 0x76;  // macroblock 4: an audio block ID
  const uint8_t* blocks[5] = {seg, seg + 80, seg + 160, seg + 240, seg + 320};
  CoefficientMacroblock out[5];
  EXPECT_GT(DecodeSegment(blocks, out), 0u);
  const CoefficientBlock& bad = out[1].block[2];
  EXPECT_EQ(bad.coef[0], 4 * mb[1].block[2].dc + 1024);
  EXPECT_EQ(bad.acUsed, 0);  // only its DC is used
  for (uint32_t b = 0; b < 6; ++b) {
    EXPECT_EQ(out[4].block[b].coef[0], 1024);
    EXPECT_EQ(out[4].block[b].acUsed, 0);
  }
  for (uint32_t m : {0u, 2u, 3u}) {
    for (uint32_t b = 0; b < 6; ++b) ExpectBlock(mb[m].block[b], 2, out[m].block[b], "undamaged");
  }
}

}  // namespace
}  // namespace qel::dvengine::video
