// The cache of the last completed scan and its replay.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "scene/SceneRule.h"
#include "scene/SceneTestFixture.h"

namespace qel::test {
namespace {

// A cut every seventh frame: scenes 0, 7, 14, ..., 98 over frames 0..99.
std::vector<uint32_t> CutEverySeventh() {
  std::vector<uint32_t> leadingTo(100, 1000);
  for (uint32_t i = 7; i < 100; i += 7) leadingTo[i] = 500000;
  return leadingTo;
}

std::vector<int64_t> Sevenths(int64_t from, int64_t to) {
  std::vector<int64_t> scenes;
  for (int64_t i = 0; i <= 98; i += 7) {
    if (i > from && i <= to) scenes.push_back(i);
  }
  return scenes;
}

class SceneCache : public SceneTest {
 protected:
  void ScanWhole() {
    Open(100);
    Script(CutEverySeventh());
    ASSERT_EQ(Run(0, 99, 5), SCENE_DONE);
    std::vector<int64_t> expected = {0};
    for (int64_t s : Sevenths(0, 99)) expected.push_back(s);
    ASSERT_EQ(Scenes(), expected);
    ASSERT_EQ(CachedScenes(), expected);
  }
};

TEST_F(SceneCache, CachedTestComparesRangeAndSensitivityOnly) {
  Open(4);
  QEL_SCENE_DETECT_INFO& cache = Access::SceneCache(*m_decoder);
  cache.startFrame = 100;
  cache.endFrame = 999;
  cache.sensitivity = 5;
  struct Case {
    int64_t start, end;
    uint32_t sensitivity;
    bool cached;
  };
  const Case cases[] = {
      {100, 999, 5, true},   {100, 499, 5, true},  {500, 999, 5, true},
      {99, 999, 5, false},   {100, 1000, 5, false}, {100, 999, 6, false},
      {100, 999, 0, false},  {600, 300, 5, true},   // inverted, inside both bounds
      {1000, 99, 5, true},                          // inverted: start >= 100, end <= 999
      {-5, 500, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m_decoder->IsSceneCached(c.start, c.end, c.sensitivity), c.cached)
        << c.start << ".." << c.end << " at " << c.sensitivity;
  }
}

TEST_F(SceneCache, CopyTakesTheWholeRecordAndKeepsTheTargetsBlock) {
  QEL_SCENE_DETECT_INFO source;
  source.startFrame = -3;
  source.endFrame = 1LL << 40;
  source.sensitivity = 7;
  for (int64_t i = 0; i < 40; ++i) source.sceneList.push_back(i * 3);
  QEL_SCENE_DETECT_INFO target;
  for (int64_t i = 0; i < 50; ++i) target.sceneList.push_back(-i);
  const __int64* block = target.sceneList.m_pData;
  CQelDvAviDecodeImpl::CopySceneDetectInfo(&source, &target);
  EXPECT_EQ(target.startFrame, -3);
  EXPECT_EQ(target.endFrame, 1LL << 40);
  EXPECT_EQ(target.sensitivity, 7u);
  EXPECT_EQ(ListOf(target.sceneList), ListOf(source.sceneList));
  EXPECT_EQ(target.sceneList.m_pData, block);
  EXPECT_EQ(target.sceneList.capacity(), 64u);
  // A missing record: nothing happens.
  CQelDvAviDecodeImpl::CopySceneDetectInfo(nullptr, &target);
  CQelDvAviDecodeImpl::CopySceneDetectInfo(&source, nullptr);
  EXPECT_EQ(target.sensitivity, 7u);
}

TEST_F(SceneCache, SubRangesAreReplayedFromTheList) {
  ScanWhole();
  struct Case {
    int64_t start, end;
  };
  // Inside the cached range: [startFrame] and the cached starts after it.
  const Case cases[] = {{0, 99}, {10, 49}, {7, 21}, {98, 99}, {50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    ASSERT_EQ(Run(c.start, c.end, 5), SCENE_DONE);
    std::vector<int64_t> expected = {c.start};
    for (int64_t s : Sevenths(c.start, c.end)) expected.push_back(s);
    EXPECT_EQ(Scenes(), expected);
    EXPECT_TRUE(Compared().empty()) << "a replay reads no frame";
    // The progress of the walk over the 15 cached entries.
    std::vector<uint32_t> progress;
    for (uint32_t k = 1; k < 15; ++k) progress.push_back(qel::scene::ReplayProgress(k, 15));
    EXPECT_EQ(m_recorder.Progress(), progress);
    EXPECT_EQ(m_recorder.Events().front().id, SCENE_MSG_START);
    // The cache is the scan's, untouched.
    EXPECT_EQ(Access::SceneCache(*m_decoder).startFrame, 0);
    EXPECT_EQ(Access::SceneCache(*m_decoder).endFrame, 99);
  }
}

TEST_F(SceneCache, OtherSensitivityOrWiderRangeScansAgain) {
  ScanWhole();
  ASSERT_EQ(Run(0, 99, 6), SCENE_DONE);
  EXPECT_EQ(Compared().size(), 99u);
  EXPECT_EQ(Access::SceneCache(*m_decoder).sensitivity, 6u);
  ASSERT_EQ(Run(10, 100, 6), SCENE_DONE);
  EXPECT_EQ(Compared().size(), 90u);
  EXPECT_EQ(Access::SceneCache(*m_decoder).startFrame, 10);
  EXPECT_EQ(Access::SceneCache(*m_decoder).endFrame, 100);
}

TEST_F(SceneCache, ReplayNeedsNoFileAndNoDescription) {
  ScanWhole();
  m_decoder->CloseFileHandle();
  Access::FrameSize(*m_decoder) = 0;
  ASSERT_EQ(Run(20, 60, 5), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{20, 21, 28, 35, 42, 49, 56}));
  EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(SceneCache, EmptyCacheBeforeAnyScan) {
  Open(4);
  m_decoder->CloseFileHandle();  // a scan would fail
  // startFrame >= 0, endFrame <= 0, sensitivity 0: the empty cache answers.
  for (int64_t start : {0, 3}) {
    ASSERT_EQ(Run(start, 0, 0), SCENE_DONE);
    EXPECT_EQ(Scenes(), std::vector<int64_t>{start});
    EXPECT_TRUE(m_recorder.Progress().empty());
  }
}

TEST_F(SceneCache, StoppedAndFailedScansLeaveTheCache) {
  ScanWhole();
  // A failed scan (the handle is closed) of another range.
  m_decoder->CloseFileHandle();
  ASSERT_EQ(Run(0, 50, 3), SCENE_FAILED);
  ASSERT_EQ(m_decoder->OpenFileHandle(), DVAVI_OK);
  // A stopped scan.
  ScanLatch latch;
  m_engine.SetDifferenceScript([&](uint32_t, uint32_t b) -> uint32_t {
    if (b == 30) latch.Wait();
    return 1000;
  });
  m_recorder.Clear();
  ASSERT_EQ(Start(0, 99, 4), DVAVI_OK);
  ASSERT_TRUE(latch.WaitReached());
  m_decoder->StopSceneDetect();
  latch.Release();
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(m_recorder.Outcome(), SCENE_STOPPED);
  // The completed scan still answers.
  ASSERT_EQ(Run(14, 35, 5), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{14, 21, 28, 35}));
  EXPECT_TRUE(Compared().empty());
}

TEST_F(SceneCache, SensitivityZeroScanFillsTheCache) {
  Open(10);
  ASSERT_EQ(Run(2, 9, 0), SCENE_DONE);
  m_decoder->CloseFileHandle();
  ASSERT_EQ(Run(4, 8, 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), std::vector<int64_t>{4});
}

TEST_F(SceneCache, StopDuringAReplay) {
  // A long cached list, so that the walk outlasts the delivery of its start
  // message, on whose arrival the target stops the run. A run that still
  // completes first is tried again.
  Open(4);
  QEL_SCENE_DETECT_INFO& cache = Access::SceneCache(*m_decoder);
  cache.startFrame = 0;
  cache.endFrame = 1LL << 40;
  cache.sensitivity = 3;
  for (int64_t i = 0; i < 4000000; ++i) ASSERT_TRUE(cache.sceneList.push_back(i * 10));
  CQelDvAviDecodeImpl* decoder = m_decoder.get();
  m_recorder.onEvent = [decoder](const SceneRecorder::Event& e) {
    if (!e.error && e.id == SCENE_MSG_START) decoder->StopSceneDetect();
  };
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    const uint32_t outcome = Run(5, 1LL << 39, 3);
    ASSERT_TRUE(outcome == SCENE_STOPPED || outcome == SCENE_DONE) << outcome;
    stopped = outcome == SCENE_STOPPED;
    if (stopped) {
      EXPECT_TRUE(Scenes().empty());
      EXPECT_LT(m_recorder.Progress().size(), 10000u);
    } else {
      EXPECT_EQ(Scenes().size(), 4000000u);
    }
  }
  m_recorder.onEvent = nullptr;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Access::SceneCache(*m_decoder).sceneList.size(), 4000000u);
}

// The cache copy that runs out of memory leaves a range no request but the
// inverted (INT64_MAX, INT64_MIN) lies in, and that one still gets the
// right answer from it.
TEST_F(SceneCache, CacheLeftByAFailedCopyAnswersTruthfully) {
  Open(4);
  QEL_SCENE_DETECT_INFO& cache = Access::SceneCache(*m_decoder);
  cache.startFrame = std::numeric_limits<int64_t>::max();
  cache.endFrame = std::numeric_limits<int64_t>::min();
  cache.sceneList.clear();
  EXPECT_FALSE(m_decoder->IsSceneCached(0, 99, 0));
  EXPECT_FALSE(m_decoder->IsSceneCached(std::numeric_limits<int64_t>::max(), 0, 0));
  ASSERT_EQ(Run(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), std::vector<int64_t>{std::numeric_limits<int64_t>::max()});
}

}  // namespace
}  // namespace qel::test
