// The silence rule for frames whose audio cannot be decoded, as a unit: the
// frame's own source pack, the place in the locked 525/60 48 kHz run that
// the frames before it tell, and the nominal count.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "dv/DvFrameFixture.h"
#include "dv/SilentFrameCount.h"

namespace {

using qel::test::DescribedStream;
using qel::test::MemoryFrames;
using qel::test::ScriptedDvEngine;
using Answer = ScriptedDvEngine::AudioAnswer;

// Stands in for the stored frames: it answers from a fixed table and gives 0 for a frame whose
// count is unknown, the same value StoredFrameCounts gives for a frame it can't read or count.
// Each question is tallied, answered or not, so the test can limit how far back the rule looks.
class KnownCounts final : public qel::dv::IEarlierCounts {
 public:
  explicit KnownCounts(std::map<int64_t, uint32_t> counts) : m_counts(std::move(counts)) {}
  uint32_t CountOf(int64_t frame) override {
    ++asked;
    const auto it = m_counts.find(frame);
    return it == m_counts.end() ? 0u : it->second;
  }
  uint32_t asked = 0;

 private:
  std::map<int64_t, uint32_t> m_counts;
};

// The locked run is five frames long, 1600 and then four times 1602, so one known 1600 fixes the
// place of the frames after it. With frame 8 at 1600, frame 10 is the run's third and gets 1602,
// though counting from the file's start would make it a first (10 is a multiple of 5) with 1600.
TEST(SilentFrameCount, OwnPackThenThePlaceInTheLockedRunThenTheNominalCount) {
  struct Case {
    const char* what;
    bool is625_50;
    uint32_t rate;
    bool packSurvived;
    int64_t frame;
    std::map<int64_t, uint32_t> earlier;
    uint32_t expected;
  };
  const Case cases[] = {
      {"the frame's own pack", false, 48000, true, 7, {{6, 1600}}, 1234},
      {"1600 just before: the run's second", false, 48000, false, 7, {{6, 1600}}, 1602},
      {"1600 five before: a run's first", false, 48000, false, 8, {{3, 1600}, {4, 1602}}, 1600},
      {"1600 two before, in a cut file", false, 48000, false, 10, {{8, 1600}, {9, 1602}}, 1602},
      {"none known: counted from the file's start", false, 48000, false, 10, {}, 1600},
      {"none known, frame 11", false, 48000, false, 11, {}, 1602},
      {"only 1602 known", false, 48000, false, 12, {{7, 1602}, {8, 1602}, {9, 1602}, {10, 1602}, {11, 1602}}, 1602},
      {"frame 0", false, 48000, false, 0, {}, 1600},
      {"625/50 48 kHz: nominal", true, 48000, false, 7, {{6, 1600}}, 1920},
      {"525/60 32 kHz: nominal", false, 32000, false, 7, {{6, 1600}}, 1067},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDvEngine engine;
    const qel::dv::DvStreamFormat format = DescribedStream(c.is625_50, 100, c.rate);
    std::vector<uint8_t> frame(format.frameSize, 0);
    // The tag tells the codec double which frame it is given; the script set below is looked up by
    // that number.
    ScriptedDvEngine::StampFrameTag(frame.data(), static_cast<uint32_t>(c.frame), format.frameSize);
    // 1234 is a count none of the other rules can produce, so it proves that the frame's own pack
    // was used.
    engine.SetAudioFor(static_cast<uint32_t>(c.frame), 0,
                       c.packSurvived ? Answer{0, 1234, ScriptedDvEngine::kNoAudio, 0}
                                      : Answer{ScriptedDvEngine::kNoAudio, 0, ScriptedDvEngine::kNoAudio, 0});
    KnownCounts earlier(c.earlier);
    EXPECT_EQ(qel::dv::SilentFrameCount(engine, format, 0, c.frame, frame.data(), earlier), c.expected);
    // A frame that could not be read has no pack to ask.
    KnownCounts again(c.earlier);
    const uint32_t unread = qel::dv::SilentFrameCount(engine, format, 0, c.frame, nullptr, again);
    // Where the pack survived, the expected 1234 came from the frame itself. Without the frame the
    // answer falls back to the place in the run, so the two differ.
    if (!c.packSurvived) {
      EXPECT_EQ(unread, c.expected);
    }
    // Five earlier frames cover a whole run. Looking further back would tell nothing new and, with
    // real files, cost a read for each frame.
    EXPECT_LE(again.asked, 5u);
  }
}

TEST(SilentFrameCount, EarlierCountsReadFromStoredFrames) {
  ScriptedDvEngine engine;
  const qel::dv::DvStreamFormat format = DescribedStream(false, 20, 48000);
  MemoryFrames frames(20, format.frameSize);
  frames.failing.insert(4);
  // The count carries the frame number, so 1503 can only have come from frame 3. The entry for
  // frame 5 below overrides the script.
  engine.SetAudioScript([](uint32_t f, uint32_t) { return Answer{0, 1500 + f, 0, -1}; });
  engine.SetAudioFor(5, 0, Answer{ScriptedDvEngine::kNoAudio, 0, 0, -1});
  qel::dv::StoredFrameCounts counts(frames, engine, format, 0);
  EXPECT_EQ(counts.CountOf(3), 1503u);
  EXPECT_EQ(counts.CountOf(4), 0u) << "cannot be read";
  EXPECT_EQ(counts.CountOf(5), 0u) << "cannot be counted";
  // Frames run from 0 to 19, so 20 is the first one outside.
  EXPECT_EQ(counts.CountOf(20), 0u) << "beyond the frames";
}

}  // namespace
