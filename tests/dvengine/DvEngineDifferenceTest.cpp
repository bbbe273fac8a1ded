// The frame difference on the scene fixture (cuts at 4, 8, 12 by picture and
// at 16 by recording time) and on frames changed to show one rule each.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CQelDvEngine.h"
#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "dif/VideoDifBlock.h"
#include "difference/DvFrameDifference.h"
#include "dsp/DvDsp.h"

namespace {

using qel::test::dv::DvStream;
using qel::test::dv::EnginePtr;

uint32_t Difference(IQelDvEngine* engine, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                    uint32_t is625) {
  uint32_t d = 0xDEADBEEF;
  EXPECT_EQ(DVENGINE_OK, engine->GetFrameDifference(is625, a.data(), b.data(), &d));
  return d;
}

std::vector<uint32_t> Differences(IQelDvEngine* engine, const DvStream& s, uint32_t is625) {
  std::vector<uint32_t> d(s.Frames(), 0);
  for (uint32_t i = 1; i < s.Frames(); ++i) d[i] = Difference(engine, s.Copy(i - 1), s.Copy(i), is625);
  return d;
}

TEST(DvEngineDifference, SteadyShotsStayFarBelowAndCutsFarAboveTheThreshold) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const DvStream s = qel::test::dv::LoadStream("ntsc-scenes.dv", false);
  ASSERT_EQ(20u, s.Frames());
  const std::vector<uint32_t> d = Differences(engine.get(), s, 0);
  const uint32_t threshold5 = (10 - 5) * 20000;
  for (uint32_t i = 1; i < 20; ++i) {
    SCOPED_TRACE(i);
    if (i == 16) {
      EXPECT_EQ(DVENGINE_DIFFERENCE_NEW_RECORDING, d[i]);
    } else if (i % 4 == 0) {
      EXPECT_GT(d[i], 4 * threshold5);
      EXPECT_GT(d[i], 8 * d[i - 1]);
    } else {
      EXPECT_LT(d[i], threshold5 / 2);
    }
  }
  // Still pictures (bars, flat colour) do not change at all.
  EXPECT_EQ(0u, d[5]);
  EXPECT_EQ(0u, d[14]);
}

// The scan's rule: a scene starts at i when D_i > T and D_i > 2 D_(i-1),
// both in unsigned 32-bit arithmetic.
TEST(DvEngineDifference, SceneRuleFindsExactlyTheCutsAtEverySensitivity) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint32_t> d = Differences(engine.get(), qel::test::dv::LoadStream("ntsc-scenes.dv", false), 0);
  for (uint32_t sensitivity = 1; sensitivity <= 9; ++sensitivity) {
    SCOPED_TRACE(sensitivity);
    const uint32_t t = (10 - sensitivity) * 20000;
    std::vector<uint32_t> scenes;
    for (uint32_t i = 2; i < d.size(); ++i) {
      if (d[i] > t && d[i] > 2 * d[i - 1]) scenes.push_back(i);
    }
    EXPECT_EQ((std::vector<uint32_t>{4, 8, 12, 16}), scenes);
  }
}

TEST(DvEngineDifference, NewRecordingIsTheLargestValue) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const DvStream s = qel::test::dv::LoadStream("ntsc-411-48k.dv", false);  // recorded 10:20:30
  const std::vector<uint8_t> a = s.Copy(3);
  const uint32_t normal = Difference(engine.get(), a, s.Copy(4), 0);
  ASSERT_LT(normal, 100000u);

  struct Case {
    const char* what;
    bool newRecording;
    void (*change)(std::vector<uint8_t>& b);
  } cases[] = {
      {"one second later", false, [](std::vector<uint8_t>& b) { qel::test::dv::SetRecordingTime(b, 10, 20, 31); }},
      {"two seconds later", true, [](std::vector<uint8_t>& b) { qel::test::dv::SetRecordingTime(b, 10, 20, 32); }},
      {"a second earlier", true, [](std::vector<uint8_t>& b) { qel::test::dv::SetRecordingTime(b, 10, 20, 29); }},
      {"a day later", true,
       [](std::vector<uint8_t>& b) {
         qel::test::dv::EditPacks(b, 0x62, [](uint8_t* p) { p[2] = 0xD8; });  // day 18
         qel::test::dv::EditPacks(b, 0x52, [](uint8_t* p) { p[2] = 0xD8; });
       }},
      {"time not recorded", false,
       [](std::vector<uint8_t>& b) {
         qel::test::dv::EditPacks(b, 0x63, [](uint8_t* p) { std::memset(p + 1, 0xFF, 4); });
         qel::test::dv::EditPacks(b, 0x53, [](uint8_t* p) { std::memset(p + 1, 0xFF, 4); });
       }},
      {"REC ST in the VAUX source control pack", true,
       [](std::vector<uint8_t>& b) { qel::test::dv::EditPacks(b, 0x61, [](uint8_t* p) { p[2] &= 0x7F; }); }},
      {"REC ST in the AAUX source control pack", true,
       [](std::vector<uint8_t>& b) { qel::test::dv::EditPacks(b, 0x51, [](uint8_t* p) { p[2] &= 0x7F; }); }},
      {"other track application (ffmpeg writes APT 001 at 525/60)", true,
       [](std::vector<uint8_t>& b) {
         for (uint32_t seq = 0; seq < 10; ++seq) qel::test::dv::Block(b, seq, 0)[4] &= 0xF8;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = s.Copy(4);
    c.change(b);
    const uint32_t d = Difference(engine.get(), a, b, 0);
    if (c.newRecording) {
      EXPECT_EQ(DVENGINE_DIFFERENCE_NEW_RECORDING, d);
    } else {
      EXPECT_EQ(normal, d);
    }
  }
  // A start flag that stays set marks only the first frame.
  std::vector<uint8_t> flaggedA = a, flaggedB = s.Copy(4);
  for (auto* f : {&flaggedA, &flaggedB}) qel::test::dv::EditPacks(*f, 0x61, [](uint8_t* p) { p[2] &= 0x7F; });
  EXPECT_EQ(normal, Difference(engine.get(), flaggedA, flaggedB, 0));
  // Twice the largest value does not wrap in 32 bits.
  EXPECT_GT(2u * DVENGINE_DIFFERENCE_NEW_RECORDING, static_cast<uint32_t>(DVENGINE_DIFFERENCE_NEW_RECORDING));
}

TEST(DvEngineDifference, DamagedMacroblocksAreLeftOut) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> a = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(2);
  std::vector<uint8_t> b = a;
  // Every tenth macroblock of b: its luma DC turned to white.
  auto whiten = [](uint8_t* block) {
    for (uint32_t start : {4u, 18u, 32u, 46u}) block[start] = 0x6B, block[start + 1] &= 0x7F;  // DC 214
  };
  for (uint32_t seq = 0; seq < 12; ++seq)
    for (uint32_t mb = 0; mb < 135; mb += 10) whiten(qel::test::dv::VideoBlock(b, seq, mb));
  const uint32_t changed = Difference(engine.get(), a, b, 1);
  EXPECT_GT(changed, 20000u);

  std::vector<uint8_t> flagged = b, lost = b;
  for (uint32_t seq = 0; seq < 12; ++seq) {
    for (uint32_t mb = 0; mb < 135; mb += 10) {
      qel::test::dv::VideoBlock(flagged, seq, mb)[3] |= 0xE0;  // STA: in error
      std::memset(qel::test::dv::VideoBlock(lost, seq, mb), 0, 3);  // dropout: null block ID
    }
  }
  EXPECT_EQ(0u, Difference(engine.get(), a, flagged, 1));
  EXPECT_EQ(0u, Difference(engine.get(), a, lost, 1));
}

TEST(DvEngineDifference, FramesThatAreNoDvOfTheSystemGiveZero) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  std::vector<uint8_t> zeros(qel::test::dv::kFrame625, 0);
  std::vector<uint8_t> palAs525(pal.begin(), pal.begin() + qel::test::dv::kFrame525);
  uint32_t d = 1;
  EXPECT_EQ(DVENGINE_E_NOTDV, engine->GetFrameDifference(1, zeros.data(), pal.data(), &d));
  EXPECT_EQ(0u, d);
  d = 1;
  EXPECT_EQ(DVENGINE_E_NOTDV, engine->GetFrameDifference(1, pal.data(), zeros.data(), &d));
  EXPECT_EQ(0u, d);
  d = 1;
  EXPECT_EQ(DVENGINE_E_SYSTEM, engine->GetFrameDifference(0, palAs525.data(), palAs525.data(), &d));
  EXPECT_EQ(0u, d);
  d = 1;
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDifference(1, nullptr, pal.data(), &d));
  EXPECT_EQ(0u, d);
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameDifference(1, pal.data(), pal.data(), nullptr));
  EXPECT_EQ(0u, Difference(engine.get(), pal, pal, 1));
}

// The vector form of the count (where the processor has it) against the
// plain one, on the fixtures' pairs and on pairs with DC values, STA flags
// and block IDs changed: the same result and the same value, bit for bit.
TEST(DvEngineDifference, VectorAndPlainCountsAgree) {
  struct Fixture {
    const char* name;
    bool is625;
  } fixtures[] = {{"ntsc-scenes.dv", false}, {"pal-420-48k.dv", true}, {"pal-411-169-44k1.dv", true}};
  std::mt19937 random(6);
  auto any = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  auto compare = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool is625) {
    uint32_t fast = 1, plain = 2;
    const uint32_t fastResult = qel::dvengine::ComputeFrameDifference(a.data(), b.data(), is625,
                                                                 qel::dvengine::dsp::ActiveKernels(), &fast);
    const uint32_t plainResult = qel::dvengine::ComputeFrameDifference(a.data(), b.data(), is625,
                                                                  qel::dvengine::dsp::KernelsFor(qel::dvengine::dsp::CpuLevel::kPlain), &plain);
    EXPECT_EQ(plainResult, fastResult);
    EXPECT_EQ(plain, fast);
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const DvStream s = qel::test::dv::LoadStream(f.name, f.is625);
    for (uint32_t i = 0; i + 1 < s.Frames(); ++i) {
      SCOPED_TRACE(i);
      compare(s.Copy(i), s.Copy(i + 1), f.is625);
      compare(s.Copy(i + 1), s.Copy(0), f.is625);
      std::vector<uint8_t> b = s.Copy(i + 1);
      const uint32_t sequences = qel::test::dv::Sequences(b);
      for (int n = 0; n < 400; ++n) {  // DC fields of every block kind, any value
        uint8_t* block = qel::test::dv::VideoBlock(b, any(sequences), any(135));
        const uint32_t at = qel::dvengine::kDctAreaStart[any(6)];
        block[at] = static_cast<uint8_t>(random());
        block[at + 1] = static_cast<uint8_t>(random());
      }
      compare(s.Copy(i), b, f.is625);
      for (int n = 0; n < 30; ++n) qel::test::dv::VideoBlock(b, any(sequences), any(135))[3] |= 0x10 << any(4);  // STA
      for (int n = 0; n < 30; ++n) qel::test::dv::VideoBlock(b, any(sequences), any(135))[any(3)] ^= 0x08;       // ID
      compare(s.Copy(i), b, f.is625);
      compare(b, s.Copy(i), f.is625);
    }
  }
}

// The frame checks inside the difference are the codec's own: for frames
// with about half of their blocks misplaced, wherever those lie, the result
// is the one QueryFrame gives for the first frame, else for the second.
TEST(DvEngineDifference, FrameChecksAreTheCodecsOwn) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const DvStream s = qel::test::dv::LoadStream("pal-420-48k.dv", true);
  const uint32_t blocks = 12 * 150;
  struct Case {
    const char* what;
    uint32_t first, count;  // blocks [first, first + count) get a wrong DBN
  } cases[] = {
      {"half, at the start", 0, blocks / 2},
      {"one more than half, at the start", 0, blocks / 2 + 1},
      {"half, at the end", blocks / 2, blocks / 2},
      {"one more than half, at the end", blocks / 2 - 1, blocks / 2 + 1},
      {"one more than half, in the middle", blocks / 4, blocks / 2 + 1},
      {"every block", 0, blocks},
      {"none", 0, 0},
  };
  for (const Case& c : cases) {
    for (uint32_t damaged = 0; damaged < 2; ++damaged) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(damaged == 0 ? "in a" : "in b");
      std::vector<uint8_t> a = s.Copy(1), b = s.Copy(2);
      std::vector<uint8_t>& bad = damaged == 0 ? a : b;
      for (uint32_t i = c.first; i < c.first + c.count; ++i) bad[80 * i + 2] ^= 0x80;
      uint32_t expected = engine->QueryFrame(a.data(), DVENGINE_QUERY_IS_DV, 0, 1);
      if (expected == DVENGINE_OK) expected = engine->QueryFrame(b.data(), DVENGINE_QUERY_IS_DV, 0, 1);
      uint32_t d = 1;
      EXPECT_EQ(expected, engine->GetFrameDifference(1, a.data(), b.data(), &d));
      if (expected != DVENGINE_OK) {
        EXPECT_EQ(0u, d);
      }
      // The same frames a second after, which takes the recording-time path.
      qel::test::dv::SetRecordingTime(b, 10, 20, 40);
      EXPECT_EQ(expected, engine->GetFrameDifference(1, a.data(), b.data(), &d));
    }
  }
}

}  // namespace
