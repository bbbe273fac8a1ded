// Damaged input: frames of the fixtures with bytes, blocks and IDs changed
// at random, and frames of pure noise, through every operation. Nothing may
// be read or written outside the buffers (AddressSanitizer watches the
// exact-size frame copies), and every result must be a documented one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DvEngineOperations.h"
#include "DvTestFrames.h"

namespace {

enum class Damage { kBytes, kBlocks, kIds, kHeaders, kNoise };

void Apply(Damage damage, std::vector<uint8_t>& frame, std::mt19937& random) {
  const uint32_t blocks = static_cast<uint32_t>(frame.size() / 80);
  auto any = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  switch (damage) {
    case Damage::kBytes:
      for (int i = 0; i < 2000; ++i) frame[any(static_cast<uint32_t>(frame.size()))] ^= static_cast<uint8_t>(1 + any(255));
      break;
    case Damage::kBlocks:  // dropouts: whole blocks zero, 0xFF or copied from elsewhere
      for (int i = 0; i < 200; ++i) {
        uint8_t* block = frame.data() + 80 * any(blocks);
        const uint32_t kind = any(3);
        if (kind == 2) {
          std::memmove(block, frame.data() + 80 * any(blocks), 80);
        } else {
          std::memset(block, kind ? 0xFF : 0x00, 80);
        }
      }
      break;
    case Damage::kIds:  // IDs of other places and sections
      for (int i = 0; i < 300; ++i) {
        uint8_t* block = frame.data() + 80 * any(blocks);
        block[any(3)] = static_cast<uint8_t>(random());
      }
      break;
    case Damage::kHeaders:  // packs and header fields with any values
      for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = frame.data() + 80 * b;
        const uint32_t sct = block[0] >> 5;
        if (sct <= 3 && any(2)) {
          for (int i = 3; i < 8; ++i) block[i] = static_cast<uint8_t>(random());
        }
      }
      break;
    case Damage::kNoise:
      for (auto& b : frame) b = static_cast<uint8_t>(random());
      break;
  }
}

TEST(DvEngineDamage, AnyBytesGiveDocumentedResultsAndStayInsideBuffers) {
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  const char* files[] = {"pal-420-48k.dv", "ntsc-411-48k.dv", "pal-411-169-44k1.dv"};
  std::mt19937 random(20240517);
  int decodedAudio = 0, refused = 0;
  for (const char* file : files) {
    const bool is625 = file[0] == 'p';
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(file, is625);
    for (Damage damage : {Damage::kBytes, Damage::kBlocks, Damage::kIds, Damage::kHeaders, Damage::kNoise}) {
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(std::string(file) + " damage " + std::to_string(static_cast<int>(damage)) + " round " +
                     std::to_string(round));
        std::vector<uint8_t> frame = s.Copy(1), previous = s.Copy(0);
        Apply(damage, frame, random);
        const qel::test::dv::FrameResults r =
            qel::test::dv::RunAllOperations(engine.get(), frame.data(), previous.data(), s.frameSize);
        EXPECT_TRUE(r.resultsKnown);
        EXPECT_TRUE(r.guardsIntact);
        decodedAudio += r.audio == DVENGINE_OK;
        refused += r.info == DVENGINE_E_NOTDV;
        // The other system's size given for the same bytes.
        const uint32_t otherSize = is625 ? qel::test::dv::kFrame525 : qel::test::dv::kFrame625;
        std::vector<uint8_t> resized = frame, resizedPrevious = previous;
        resized.resize(otherSize, 0);
        resizedPrevious.resize(otherSize, 0);
        const qel::test::dv::FrameResults o =
            qel::test::dv::RunAllOperations(engine.get(), resized.data(), resizedPrevious.data(), otherSize);
        EXPECT_TRUE(o.resultsKnown);
        EXPECT_TRUE(o.guardsIntact);
      }
    }
  }
  // The damage is neither all harmless nor all fatal.
  EXPECT_GT(decodedAudio, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
