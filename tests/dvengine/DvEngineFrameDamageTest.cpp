// GetFrameDamage: the STA values, lost video places and silent audio blocks
// of each DIF sequence, on deck footage and on frames with headers and
// samples rewritten; the sums must agree with GetFrameFacts' counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DvEngineOperations.h"
#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "QelDvEngine.h"

namespace {

using qel::test::dv::EnginePtr;

// Filling the record with 0xCC first makes a field the engine leaves unwritten show up as garbage
// instead of a believable zero. The record is returned for refused frames too, so callers can
// check what a refusal wrote. The length passed is the vector's own, so resizing the vector is
// enough to test another frame size.
DV_FRAME_DAMAGE Damage(IQelDvEngine* engine, const std::vector<uint8_t>& frame, uint32_t expected = DVENGINE_OK) {
  DV_FRAME_DAMAGE damage;
  std::memset(&damage, 0xCC, sizeof damage);
  EXPECT_EQ(expected,
            engine->GetFrameDamage(frame.data(), static_cast<uint32_t>(frame.size()), &damage, sizeof damage));
  return damage;
}

DV_FRAME_FACTS Facts(IQelDvEngine* engine, const std::vector<uint8_t>& frame) {
  DV_FRAME_FACTS facts{};
  EXPECT_EQ(DVENGINE_OK,
            engine->GetFrameFacts(frame.data(), static_cast<uint32_t>(frame.size()), &facts, sizeof facts));
  return facts;
}

// The sum starts at 1 because STA 0 is the value of a block without a flag; those blocks stay in
// sta[seq][0] and count only towards the 135 places.
uint32_t Flagged(const DV_FRAME_DAMAGE& d, uint32_t seq) {
  uint32_t n = 0;
  for (uint32_t v = 1; v < DVFACTS_STA_VALUES; ++v) n += d.sta[seq][v];
  return n;
}

// Every video place of each sequence counted once, and the frame's flagged
// and lost blocks the same as GetFrameFacts says.
void ExpectAgreesWithFacts(const DV_FRAME_DAMAGE& d, const DV_FRAME_FACTS& f) {
  uint32_t flagged = 0, lost = 0;
  for (uint32_t seq = 0; seq < d.sequences; ++seq) {
    // A lost block is counted in videoLost and under no STA value. With one block lost and one at
    // STA 1010, the sum is 1 + 1 + 133 unflagged = 135.
    uint32_t places = d.videoLost[seq];
    for (uint32_t v = 0; v < DVFACTS_STA_VALUES; ++v) places += d.sta[seq][v];
    EXPECT_EQ(135u, places) << "sequence " << seq;
    flagged += Flagged(d, seq);
    lost += d.videoLost[seq];
  }
  EXPECT_EQ(f.videoBlocksFlagged, flagged);
  EXPECT_EQ(f.videoBlocksLost, lost);
}

TEST(DvEngineFrameDamage, DeckFootageAgreesWithTheFrameFacts) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const char* name : {"sony_head_clog.dv", "sony_drop_frame.dv", "sony_good_quality.dv"}) {
    SCOPED_TRACE(name);
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(std::string("footage/") + name, false);
    for (uint32_t i = 0; i < s.Frames(); ++i) {
      SCOPED_TRACE(i);
      const std::vector<uint8_t> frame = s.Copy(i);
      const DV_FRAME_DAMAGE d = Damage(engine.get(), frame);
      EXPECT_EQ(sizeof(DV_FRAME_DAMAGE), d.size);
      EXPECT_EQ(10u, d.sequences);
      ExpectAgreesWithFacts(d, Facts(engine.get(), frame));
      // The record has room for DVFACTS_MAX_SEQUENCES, but a 525/60 frame fills ten. As Damage
      // pre-fills with 0xCC, zeros here show that the engine cleared the unused entries.
      for (uint32_t seq = 10; seq < DVFACTS_MAX_SEQUENCES; ++seq) EXPECT_EQ(0u, d.videoLost[seq] + Flagged(d, seq));
    }
  }
  // The clogged head flags 810 blocks: 81 of each sequence.
  const DV_FRAME_DAMAGE clog =
      Damage(engine.get(), qel::test::dv::LoadStream("footage/sony_head_clog.dv", false).Copy(0));
  // Joining the counts into one string lets a single failed check print the whole spread over the
  // sequences.
  std::string perSequence;
  for (uint32_t seq = 0; seq < 10; ++seq) perSequence += std::to_string(Flagged(clog, seq)) + " ";
  EXPECT_EQ("81 81 81 81 81 81 81 81 81 81 ", perSequence);
}

TEST(DvEngineFrameDamage, StaValuesAndLostPlacesPerSequence) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const bool is625 : {false, true}) {
    SCOPED_TRACE(is625);
    std::vector<uint8_t> frame =
        qel::test::dv::LoadStream(is625 ? "pal-420-48k.dv" : "ntsc-411-48k.dv", is625).Copy(0);
    const uint32_t sequences = is625 ? 12 : 10;
    // STA 1010 on block 7 of every sequence, 1110 on block 134 of sequence 0;
    // block 20 of sequences 1 and 2 lost (zeros, another block's ID).
    for (uint32_t seq = 0; seq < sequences; ++seq) qel::test::dv::VideoBlock(frame, seq, 7)[3] |= 0xA0;
    // STA is the upper four bits of byte 3. The OR gives exactly 1110 only while the fixture's own
    // STA there is 0, and it leaves the lower four bits alone.
    qel::test::dv::VideoBlock(frame, 0, 134)[3] |= 0xE0;
    std::memset(qel::test::dv::VideoBlock(frame, 1, 20), 0, 80);
    // Place 20 now holds a block whose ID names place 21, so it counts as lost although its bytes
    // are well formed. Place 21 must still be counted once, or the sum of 135 fails.
    std::memcpy(qel::test::dv::VideoBlock(frame, 2, 20), qel::test::dv::VideoBlock(frame, 2, 21), 80);
    const DV_FRAME_DAMAGE d = Damage(engine.get(), frame);
    EXPECT_EQ(sequences, d.sequences);
    for (uint32_t seq = 0; seq < sequences; ++seq) {
      SCOPED_TRACE(seq);
      EXPECT_EQ(1u, d.sta[seq][0xA]);
      EXPECT_EQ(seq == 0 ? 1u : 0u, d.sta[seq][0xE]);
      EXPECT_EQ(seq == 1 || seq == 2 ? 1u : 0u, d.videoLost[seq]);
      EXPECT_EQ(0u, d.audioErrorBlocks[seq]);
    }
    ExpectAgreesWithFacts(d, Facts(engine.get(), frame));
  }
}

TEST(DvEngineFrameDamage, SilentAudioBlocksPerSequence) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // Audio block a sits at 6 + 16 * a in its sequence, so a = 0..8 gives blocks 6 to 134. Its
  // 16-bit samples start at byte 8, high byte first, and 36 slots of the error code 0x8000 fill
  // bytes 8 to 79.
  auto errorCode = [&](uint32_t seq, uint32_t a, int slots) {
    uint8_t* block = qel::test::dv::Block(frame, seq, 6 + 16 * a);
    for (int s = 0; s < slots; ++s) {
      block[8 + 2 * s] = 0x80;
      block[8 + 2 * s + 1] = 0x00;
    }
  };
  // Every block of sequence 7 error-coded; block 3 of sequence 4 too; block
  // 5 of sequence 4 only in one slot (it recorded the others); block 4 of
  // sequence 2 lost.
  for (uint32_t a = 0; a < 9; ++a) errorCode(7, a, 36);
  errorCode(4, 3, 36);
  // One error-coded slot of 36 must not make the block count as silent, so sequence 4 is expected
  // to report 1, not 2.
  errorCode(4, 5, 1);
  std::memset(qel::test::dv::Block(frame, 2, 6 + 16 * 4), 0, 80);
  const DV_FRAME_DAMAGE d = Damage(engine.get(), frame);
  const uint16_t expected[12] = {0, 0, 1, 0, 1, 0, 0, 9, 0, 0, 0, 0};
  for (uint32_t seq = 0; seq < 12; ++seq) EXPECT_EQ(expected[seq], d.audioErrorBlocks[seq]) << "sequence " << seq;
  // The first audio half covers sequences 0 to 5, so these error samples come from sequences 2 and
  // 4, not from sequence 7.
  EXPECT_GT(Facts(engine.get(), frame).audio[0].errorSamples, 0u);
}

TEST(DvEngineFrameDamage, RefusalsZeroTheRecordOrWriteNothing) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const DV_FRAME_DAMAGE noise =
      Damage(engine.get(), std::vector<uint8_t>(DVENGINE_FRAME_SIZE_625, 0x5A), DVENGINE_E_NOTDV);
  EXPECT_EQ(sizeof(DV_FRAME_DAMAGE), noise.size);
  EXPECT_EQ(0u, noise.sequences);
  EXPECT_EQ(0u, noise.videoLost[0] + noise.sta[0][0] + noise.audioErrorBlocks[11]);

  std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // The cut leaves a valid 525/60 length while the headers still say 625/50, so the refusal is
  // E_SYSTEM and not E_ARGUMENT.
  pal.resize(DVENGINE_FRAME_SIZE_525);
  EXPECT_EQ(0u, Damage(engine.get(), pal, DVENGINE_E_SYSTEM).sequences);

  DV_FRAME_DAMAGE d;
  // All four calls below share this record, and each breaks one argument.
  std::memset(&d, 0xCC, sizeof d);
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDamage(ntsc.data(), DVENGINE_FRAME_SIZE_525, &d, sizeof d - 1));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDamage(ntsc.data(), 100000, &d, sizeof d));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDamage(nullptr, DVENGINE_FRAME_SIZE_525, &d, sizeof d));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDamage(ntsc.data(), DVENGINE_FRAME_SIZE_525, nullptr, sizeof d));
  // The E_NOTDV refusal above does set size, so an untouched 0xCC here tells the two kinds of
  // refusal apart.
  EXPECT_EQ(0xCCCCCCCCu, d.size);
}

}  // namespace
