// The scan worker against the scripted codec: the scene rule, the frames it
// compares, its progress values and its endings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "QelDvEngine.h"
#include "scene/SceneRule.h"
#include "scene/SceneTestFixture.h"

namespace qel::test {
namespace {

constexpr uint32_t U = ScriptedDvEngine::kUntagged;

// Differences leading to frames 0..13, chosen against the threshold 100000
// of sensitivity 5 and the rule "above the threshold and above twice the
// difference before", each comparison strict and 2 x D in 32 bits.
const std::vector<uint32_t> kRuleScript = {
    0,
    900000,       // 1: startFrame + 1 is never tested
    1800001,      // 2: above 2 x 900000
    10,           // 3
    100000,       // 4: equal to the threshold of sensitivity 5
    10,           // 5
    100001,       // 6: above the threshold and 2 x 10
    200002,       // 7: exactly 2 x 100001
    400005,       // 8: above 2 x 200002
    400005,       // 9: the same large difference again
    0x80000001u,  // 10
    3,            // 11: 2 x 0x80000001 wraps to 2
    200000,       // 12
    0xFFFFFFFFu,  // 13: above every threshold
};

class SceneScan : public SceneTest {};

TEST_F(SceneScan, RuleBySensitivity) {
  Open(14);
  Script(kRuleScript);
  struct Case {
    uint32_t sensitivity;
    std::vector<int64_t> scenes;
  };
  const Case cases[] = {
      {1, {0, 2, 8, 10, 12, 13}},                 // threshold 180000
      {5, {0, 2, 6, 8, 10, 12, 13}},              // threshold 100000
      {9, {0, 2, 4, 6, 8, 10, 12, 13}},           // threshold 20000
      {10, {0, 2, 4, 6, 8, 10, 11, 12, 13}},      // threshold 0: frame 11 too
      {11, {0, 13}},                              // threshold 4294947296
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensitivity);
    ASSERT_EQ(Run(0, 13, c.sensitivity), SCENE_DONE);
    EXPECT_EQ(Scenes(), c.scenes);
    // Each frame read once, in order, compared with the one before it.
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 13; ++i) pairs.emplace_back(i - 1, i);
    EXPECT_EQ(Compared(), pairs);
    EXPECT_TRUE(m_recorder.Errors().empty());
  }
}

TEST_F(SceneScan, RangesInsideTheFile) {
  Open(14);
  Script(kRuleScript);
  struct Case {
    int64_t start, end;
    std::vector<int64_t> scenes;
    std::vector<Pair> compared;
  };
  const Case cases[] = {
      // Frame 6 would start a scene but is startFrame + 1.
      {5, 9, {5, 8}, {{5, 6}, {6, 7}, {7, 8}, {8, 9}}},
      // startFrame + 2 is tested.
      {4, 7, {4, 6}, {{4, 5}, {5, 6}, {6, 7}}},
      // One frame: the two after it are read for the difference, and the
      // scene at frame 2 lies beyond the range.
      {0, 0, {0}, {{0, 1}, {1, 2}}},
      // Two frames: frame 8 meets the rule but is beyond endFrame.
      {6, 7, {6}, {{6, 7}, {7, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    ASSERT_EQ(Run(c.start, c.end, 5), SCENE_DONE);
    EXPECT_EQ(Scenes(), c.scenes);
    EXPECT_EQ(Compared(), c.compared);
    EXPECT_EQ(m_decoder->GetSceneDetectInfo()->startFrame, c.start);
    EXPECT_EQ(m_decoder->GetSceneDetectInfo()->endFrame, c.end);
  }
}

TEST_F(SceneScan, UnreadableFramesRepeatThePreviousOne) {
  // Frame 3 is stored empty (a dropped frame), frames from 6 on do not exist.
  AviLayout layout;
  layout.zeroSizeFrames = {3};
  Open(6, layout);
  Script({0, 5, 50, 0, 0, 150}, 0);
  m_engine.SetDifferenceFor(2, 4, 70);  // frame 4 after the repeated frame 2
  m_engine.SetDifferenceFor(5, 4, 7777);
  ASSERT_EQ(Run(0, 9, 10), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{0, 2, 4, 5}));
  EXPECT_EQ(Compared(), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 2}, {2, 4}, {4, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}));

  struct Case {
    int64_t start, end;
    std::vector<Pair> compared;
  };
  const Case cases[] = {
      // Frame 6 cannot be read: it takes the content of the first frame of
      // the range (frame 4), not of the second.
      {4, 8, {{4, 5}, {5, 4}, {4, 4}, {4, 4}}},
      // Nothing readable: the first frame is all zero bytes and the others
      // repeat it.
      {8, 10, {{U, U}, {U, U}}},
      // Negative frames do not exist either.
      {-2, 1, {{U, U}, {U, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    // Sensitivity 9: not answered from the cache of the scan before.
    ASSERT_EQ(Run(c.start, c.end, 9), SCENE_DONE);
    EXPECT_EQ(Compared(), c.compared);
    EXPECT_EQ(Scenes().front(), c.start);
  }
  // Frame 0 differs from the black frame before it.
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{-2, 0}));
}

TEST_F(SceneScan, ProgressValuesInOrder) {
  Open(14);
  Script(kRuleScript);
  ASSERT_EQ(Run(0, 13, 5), SCENE_DONE);
  // 2 after the first three frames, then offset x 10000 / 14 for each
  // further frame.
  EXPECT_EQ(m_recorder.Progress(),
            (std::vector<uint32_t>{2, 2142, 2857, 3571, 4285, 5000, 5714, 6428, 7142, 7857, 8571, 9285}));
  const std::vector<SceneRecorder::Event> events = m_recorder.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().id, SCENE_MSG_START);
  EXPECT_EQ(events.front().value, 0u);
  EXPECT_EQ(events.back().id, SCENE_MSG_END);
  EXPECT_EQ(events.back().value, SCENE_DONE);
  // Start and progress come on the notification thread, the end on another
  // thread, none on the host's.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].thread, events.front().thread);
  }
  EXPECT_NE(events.back().thread, events.front().thread);
  EXPECT_NE(events.back().thread, std::this_thread::get_id());
  EXPECT_NE(events.front().thread, std::this_thread::get_id());

  // A long range posts each value once: rising, below 10000.
  Open(300);
  Script(std::vector<uint32_t>(300, 1000));
  ASSERT_EQ(Run(0, 299, 5), SCENE_DONE);
  const std::vector<uint32_t> progress = m_recorder.Progress();
  ASSERT_EQ(progress.size(), 298u);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i], qel::scene::ScanProgress(i + 2, 299));
    EXPECT_GT(progress[i], progress[i - 1]);
  }
  EXPECT_EQ(progress.back(), 9966u);
}

TEST_F(SceneScan, SensitivityZeroReadsNothingAndIsOneScene) {
  Open(14);
  Script(kRuleScript);
  ASSERT_EQ(Run(5, 1004, 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{5}));
  EXPECT_TRUE(Compared().empty());
  // The only progress value is endFrame - startFrame.
  EXPECT_EQ(m_recorder.Progress(), (std::vector<uint32_t>{999}));
  // The cache took the request: requests inside 5..1004 at sensitivity 0
  // are answered from it, others not.
  EXPECT_EQ(Replayed(5, 1004, 0), (std::vector<int64_t>{5}));
  EXPECT_EQ(Replayed(700, 800, 0), (std::vector<int64_t>{700}));
  EXPECT_TRUE(Replayed(4, 1004, 0).empty());
  EXPECT_TRUE(Replayed(5, 1005, 0).empty());
  EXPECT_TRUE(Replayed(5, 1004, 1).empty());
}

TEST_F(SceneScan, StopDuringTheScanKeepsTheCache) {
  Open(100);
  std::vector<uint32_t> cuts(100, 1000);
  cuts[5] = 500000;
  Script(cuts);
  ASSERT_EQ(Run(0, 9, 5), SCENE_DONE);
  const std::vector<int64_t> cached = Scenes();
  ASSERT_EQ(cached, (std::vector<int64_t>{0, 5}));

  ScanLatch latch;
  m_engine.SetDifferenceScript([&](uint32_t, uint32_t b) -> uint32_t {
    if (b == 20) latch.Wait();
    return 1000;
  });
  m_engine.ResetCalls();
  m_recorder.Clear();
  ASSERT_EQ(Start(0, 99, 5), DVAVI_OK);
  ASSERT_TRUE(latch.WaitReached());
  EXPECT_TRUE(m_decoder->IsSceneDetecting());
  EXPECT_EQ(m_decoder->StopSceneDetect(), DVAVI_OK);
  latch.Release();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(m_recorder.Outcome(), SCENE_STOPPED);
  EXPECT_TRUE(Scenes().empty());
  // No frame after the stop.
  EXPECT_EQ(Compared().back(), Pair(19, 20));
  // The completed scan still answers; the stopped one's range does not.
  EXPECT_EQ(Replayed(0, 9, 5), cached);
  EXPECT_TRUE(Replayed(0, 99, 5).empty());
}

// Failures: the target hears NotifyError once, nothing is posted after it,
// the run ends with SCENE_FAILED and an empty list, the cache stays.
TEST_F(SceneScan, FailuresEndTheRunCleanly) {
  struct Case {
    const char* what;
    std::function<void()> arrange;  // after the decoder is open and the cache made
    bool describe;
    uint32_t error;
    bool started;  // SCENE_MSG_START posted
  };
  const Case cases[] = {
      {"file handle closed", [&] { m_decoder->CloseFileHandle(); }, true, SCENE_ERR_FILE_CLOSED, false},
      {"file that no reader opens",
       [&] {
         // The decoder's own handle keeps the parsed file; the scan's reader
         // opens the path anew and finds no AVI there.
         m_decoder->CloseFileHandle();
         ASSERT_TRUE(WriteBytes(m_path, std::vector<uint8_t>(4096, 0x55)));
         ASSERT_EQ(m_decoder->OpenFileHandle(), DVAVI_OK);
       },
       true, SCENE_ERR_FAILED, true},
      {"not described yet", [] {}, false, SCENE_ERR_FAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(14, AviLayout{}, c.describe);
    Script(kRuleScript);
    ASSERT_EQ(Run(0, 13, 0), SCENE_DONE);  // a cache to keep (sensitivity 0 reads no frame)
    c.arrange();
    ASSERT_EQ(Run(0, 13, 6), SCENE_FAILED);
    EXPECT_EQ(m_recorder.Errors(), std::vector<uint32_t>{c.error});
    EXPECT_TRUE(m_recorder.Progress().empty());
    bool started = false;
    for (const auto& e : m_recorder.Events()) started |= !e.error && e.id == SCENE_MSG_START;
    EXPECT_EQ(started, c.started);
    EXPECT_TRUE(Compared().empty());
    EXPECT_TRUE(Scenes().empty());
    EXPECT_EQ(m_decoder->GetSceneDetectInfo()->sensitivity, 6u);
    EXPECT_EQ(Replayed(0, 13, 0), std::vector<int64_t>{0});
    EXPECT_TRUE(Replayed(0, 13, 6).empty());
  }
}

// The scan refused a stream whose frames are stored in chunks of the other
// DV system's size (a 525/60 stream in 144000-byte chunks), which every
// other path serves at the stream's frame size: cut to it, or a shorter
// chunk with zeros after it.
TEST_F(SceneScan, FramesInChunksOfTheOtherSystemsSizeAreScannedAtTheStreamsSize) {
  struct Case {
    const char* what;
    DvSystem stored;
    bool is625_50;
  };
  const Case cases[] = {
      {"525/60 in 144000-byte chunks", DvSystem::System625_50, false},
      {"625/50 in 120000-byte chunks", DvSystem::System525_60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AviLayout layout;
    layout.system = c.stored;
    Open(14, layout, false);
    ASSERT_TRUE(Describe(c.is625_50));
    Script(kRuleScript);
    ASSERT_EQ(Run(0, 13, 5), SCENE_DONE);
    EXPECT_TRUE(m_recorder.Errors().empty());
    EXPECT_EQ(Scenes(), (std::vector<int64_t>{0, 2, 6, 8, 10, 12, 13}));
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 13; ++i) pairs.emplace_back(i - 1, i);
    EXPECT_EQ(Compared(), pairs);
    // The codec compares frames of the described system (it reads that
    // system's frame size of both).
    for (const auto& call : m_engine.Calls(ScriptedDvEngine::Op::GetFrameDifference)) {
      EXPECT_EQ(call.is625_50, c.is625_50 ? 1u : 0u);
    }
  }
}

// A start before the file is described still answers at sensitivity 0,
// which reads no frame.
TEST_F(SceneScan, SensitivityZeroNeedsNoDescription) {
  Open(4, AviLayout{}, false);
  ASSERT_EQ(Run(1, 3, 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace qel::test
