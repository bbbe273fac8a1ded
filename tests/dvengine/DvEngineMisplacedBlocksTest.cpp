// The count of DIF blocks whose ID does not match their place, four blocks
// a step where the processor has SSE2: held to the bytes themselves on
// frames with random IDs garbled, and the "most of the frame" rule at its
// edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DvTestFrames.h"
#include "dif/DifFrame.h"

namespace {

using qel::dvengine::DvFrameKind;

constexpr uint32_t kBlock = 80;
// The ID bits the place is told by (bytes 0..2 of a block under kDifIdMask).
constexpr uint8_t kIdBits[3] = {0xE0, 0xF8, 0xFF};

DvFrameKind KindOf(const std::vector<uint8_t>& frame) {
  DvFrameKind kind;
  EXPECT_EQ(qel::dvengine::FindFrameKind(frame.data(), frame.size(), &kind), DVENGINE_OK);
  return kind;
}

// Changes a random bit of block b's ID bytes 0..3 (byte 3 and some bits of
// the others are no part of the place).
void GarbleId(std::vector<uint8_t>& frame, uint32_t b, std::mt19937& random) {
  const uint32_t byte = random() % 4;
  frame[size_t{b} * kBlock + byte] ^= static_cast<uint8_t>(1u << (random() % 8));
}

TEST(DvEngineMisplacedBlocks, CountsTheBlocksWhoseIdBitsChanged) {
  for (const bool is625 : {true, false}) {
    const std::vector<uint8_t> intact =
        qel::test::dv::LoadStream(is625 ? "pal-420-48k.dv" : "ntsc-411-48k.dv", is625).Copy(0);
    const DvFrameKind kind = KindOf(intact);
    ASSERT_EQ(qel::dvengine::CountMisplacedBlocks(intact.data(), kind), 0u);
    const uint32_t blocks = static_cast<uint32_t>(intact.size() / kBlock);
    std::mt19937 random(is625 ? 7 : 8);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> frame = intact;
      std::vector<bool> misplaced(blocks, false);
      const uint32_t garbled = random() % 40 + 1;
      for (uint32_t g = 0; g < garbled; ++g) {
        // The header blocks stay, so that the frame's kind does not change.
        const uint32_t b = random() % blocks;
        if (b % 150 == 0) continue;
        GarbleId(frame, b, random);
        // Misplaced when a bit of the place differs (a second change of the
        // same bit puts it back).
        const uint8_t* id = &frame[size_t{b} * kBlock];
        misplaced[b] = (id[0] ^ intact[size_t{b} * kBlock]) & kIdBits[0] ||
                       (id[1] ^ intact[size_t{b} * kBlock + 1]) & kIdBits[1] ||
                       (id[2] ^ intact[size_t{b} * kBlock + 2]) & kIdBits[2];
      }
      uint32_t expected = 0;
      for (const bool m : misplaced) expected += m ? 1 : 0;
      ASSERT_EQ(qel::dvengine::CountMisplacedBlocks(frame.data(), kind), expected) << "round " << round;
      uint32_t other = 0, otherExpected = 0;
      for (uint32_t s = 0; s < kind.sequences; ++s) {
        other += qel::dvengine::CountMisplacedOtherBlocks(frame.data(), s);
        for (uint32_t i = 0; i < 150; ++i) {
          const bool video = i >= 6 && (i - 6) % 16 != 0;
          if (!video && misplaced[s * 150 + i]) ++otherExpected;
        }
      }
      ASSERT_EQ(other, otherExpected) << "round " << round;
    }
  }
}

TEST(DvEngineMisplacedBlocks, MostOfTheFrameIsMoreThanHalfItsBlocks) {
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  const DvFrameKind kind = KindOf(frame);
  const uint32_t half = kind.sequences * 150 / 2;
  // Every block but the headers garbled in turn, from the last sequence
  // back, so that the early stop of the count is crossed too.
  uint32_t garbled = 0;
  for (uint32_t b = kind.sequences * 150; b-- > 0 && garbled <= half;) {
    if (b % 150 == 0) continue;
    frame[size_t{b} * kBlock + 2] ^= 0x01;  // its DBN
    ++garbled;
    ASSERT_EQ(qel::dvengine::AreMostBlocksMisplaced(frame.data(), kind), garbled > half) << garbled;
  }
}

}  // namespace
