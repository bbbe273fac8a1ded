// The scan worker against the scripted codec: the scene rule, the frames it
// compares, its progress values and its endings.
#include <gtest/gtest.h>

#include <cstdint>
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
  const QEL_SCENE_DETECT_INFO& cache = Access::SceneCache(*m_decoder);
  EXPECT_EQ(cache.startFrame, 5);
  EXPECT_EQ(cache.endFrame, 1004);
  EXPECT_EQ(cache.sensitivity, 0u);
  EXPECT_EQ(CachedScenes(), (std::vector<int64_t>{5}));
}

TEST_F(SceneScan, StopDuringTheScanKeepsTheCache) {
  Open(100);
  Script(std::vector<uint32_t>(100, 1000));
  ASSERT_EQ(Run(0, 9, 5), SCENE_DONE);
  const std::vector<int64_t> cached = CachedScenes();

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
  const QEL_SCENE_DETECT_INFO& cache = Access::SceneCache(*m_decoder);
  EXPECT_EQ(cache.endFrame, 9);
  EXPECT_EQ(CachedScenes(), cached);
  EXPECT_EQ(Access::SceneRunning(*m_decoder).load(), 0u);
}

// Failures: the target hears NotifyError once, nothing is posted after it,
// the run ends with SCENE_FAILED and an empty list, the cache stays.
TEST_F(SceneScan, FailuresEndTheRunCleanly) {
  struct Case {
    const char* what;
    void (*arrange)(CQelDvAviDecodeImpl&, const std::filesystem::path& junk);
    uint32_t error;
    bool started;  // SCENE_MSG_START posted
  };
  const Case cases[] = {
      {"file handle closed", [](CQelDvAviDecodeImpl& d, const std::filesystem::path&) { d.CloseFileHandle(); },
       SCENE_ERR_FILE_CLOSED, false},
      {"file that no reader opens",
       [](CQelDvAviDecodeImpl& d, const std::filesystem::path& junk) {
         const std::wstring path = Wide(junk);
         wchar_t*& stored = Access::Path(d);
         delete[] stored;
         stored = new wchar_t[path.size() + 1];
         std::copy(path.c_str(), path.c_str() + path.size() + 1, stored);
       },
       SCENE_ERR_FAILED, true},
      {"not described yet (frame size 0)", [](CQelDvAviDecodeImpl& d, const std::filesystem::path&) {
         Access::FrameSize(d) = 0;
         Access::Is625_50(d) = 0;
       },
       SCENE_ERR_FAILED, true},
      {"stored frames of another size than described",
       [](CQelDvAviDecodeImpl& d, const std::filesystem::path&) { Access::FrameSize(d) = DVENGINE_FRAME_SIZE_525; },
       SCENE_ERR_FAILED, true},
  };
  const std::filesystem::path junk = m_dir.File("junk.avi");
  ASSERT_TRUE(WriteBytes(junk, std::vector<uint8_t>(4096, 0x55)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(14);
    Script(kRuleScript);
    Access::SceneCache(*m_decoder).sceneList.push_back(0);  // a cache to keep
    Access::SceneCache(*m_decoder).endFrame = 13;
    Access::SceneCache(*m_decoder).sensitivity = 5;
    c.arrange(*m_decoder, junk);
    ASSERT_EQ(Run(0, 13, 6), SCENE_FAILED);
    EXPECT_EQ(m_recorder.Errors(), std::vector<uint32_t>{c.error});
    EXPECT_TRUE(m_recorder.Progress().empty());
    bool started = false;
    for (const auto& e : m_recorder.Events()) started |= !e.error && e.id == SCENE_MSG_START;
    EXPECT_EQ(started, c.started);
    EXPECT_TRUE(Compared().empty());
    EXPECT_TRUE(Scenes().empty());
    EXPECT_EQ(m_decoder->GetSceneDetectInfo()->sensitivity, 6u);
    EXPECT_EQ(CachedScenes(), std::vector<int64_t>{0});
    EXPECT_EQ(Access::SceneCache(*m_decoder).sensitivity, 5u);
  }
}

// A start before the file is described still answers at sensitivity 0,
// which reads no frame.
TEST_F(SceneScan, SensitivityZeroNeedsNoDescription) {
  Open(4);
  Access::FrameSize(*m_decoder) = 0;
  Access::Is625_50(*m_decoder) = 0;
  ASSERT_EQ(Run(1, 3, 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace qel::test
