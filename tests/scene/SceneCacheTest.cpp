// The cache of the last completed scan and its replay.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "scene/SceneCache.h"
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
  }
};

// The cached-range test and the record copy as units.
TEST(SceneCacheRules, CachedTestComparesRangeAndSensitivityOnly) {

  QEL_SCENE_DETECT_INFO cache;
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
    EXPECT_EQ(qel::scene::IsInCachedRange(cache, c.start, c.end, c.sensitivity), c.cached)
        << c.start << ".." << c.end << " at " << c.sensitivity;
  }
  // The range a failed copy leaves: only the inverted request lies in it.
  cache.startFrame = std::numeric_limits<int64_t>::max();
  cache.endFrame = std::numeric_limits<int64_t>::min();
  cache.sensitivity = 0;
  EXPECT_FALSE(qel::scene::IsInCachedRange(cache, 0, 99, 0));
  EXPECT_FALSE(qel::scene::IsInCachedRange(cache, std::numeric_limits<int64_t>::max(), 0, 0));
  EXPECT_TRUE(qel::scene::IsInCachedRange(cache, std::numeric_limits<int64_t>::max(),
                                          std::numeric_limits<int64_t>::min(), 0));
}

TEST(SceneCacheRules, CopyTakesTheWholeRecordAndKeepsTheTargetsBlock) {
  QEL_SCENE_DETECT_INFO source;
  source.startFrame = -3;
  source.endFrame = 1LL << 40;
  source.sensitivity = 7;
  for (int64_t i = 0; i < 40; ++i) source.sceneList.push_back(i * 3);
  QEL_SCENE_DETECT_INFO target;
  for (int64_t i = 0; i < 50; ++i) target.sceneList.push_back(-i);
  const __int64* block = target.sceneList.m_pData;
  qel::scene::CopySceneDetectInfo(&source, &target);
  EXPECT_EQ(target.startFrame, -3);
  EXPECT_EQ(target.endFrame, 1LL << 40);
  EXPECT_EQ(target.sensitivity, 7u);
  EXPECT_EQ(ListOf(target.sceneList), ListOf(source.sceneList));
  EXPECT_EQ(target.sceneList.m_pData, block);
  EXPECT_EQ(target.sceneList.capacity(), 64u);
  // A missing record: nothing happens.
  qel::scene::CopySceneDetectInfo(nullptr, &target);
  qel::scene::CopySceneDetectInfo(&source, nullptr);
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
  }
  // The cache is the scan's, untouched by the replays.
  EXPECT_EQ(Replayed(0, 99, 5).size(), 15u);
}

TEST_F(SceneCache, OtherSensitivityOrWiderRangeScansAgain) {
  ScanWhole();
  ASSERT_EQ(Run(0, 99, 6), SCENE_DONE);
  EXPECT_EQ(Compared().size(), 99u);
  // Each completed scan replaces the cache.
  EXPECT_FALSE(Replayed(0, 99, 6).empty());
  EXPECT_TRUE(Replayed(0, 99, 5).empty());
  ASSERT_EQ(Run(10, 100, 6), SCENE_DONE);
  EXPECT_EQ(Compared().size(), 90u);
  EXPECT_FALSE(Replayed(10, 100, 6).empty());
  EXPECT_TRUE(Replayed(0, 99, 6).empty());
}

TEST_F(SceneCache, ReplayNeedsNoFileAndNoDescription) {
  ScanWhole();
  // A description that fails leaves the decoder undescribed.
  m_engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0), ScriptedDvEngine::kNotDv);
  QEL_MEDIA_INFO* info = reinterpret_cast<QEL_MEDIA_INFO*>(1);
  ASSERT_EQ(m_decoder->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_EQ(info, nullptr);
  m_decoder->CloseFileHandle();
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

// The replay's walk as a unit: the cached starts inside the range after
// startFrame, and a stop that ends it before the next entry.
TEST(SceneCacheRules, ReplayWalkAndItsStop) {
  qel::vector<__int64> cached;
  for (int64_t i = 0; i < 40; ++i) ASSERT_TRUE(cached.push_back(i * 10));
  SceneRecorder target;
  qel::scene::SceneRunErrors errors(&target);
  qel::scene::RisingProgress progress(nullptr);
  std::atomic<uint32_t> running{1};
  qel::vector<__int64> scenes;
  ASSERT_EQ(qel::scene::ReplayCachedList(cached, 15, 72, running, progress, errors, scenes),
            qel::scene::SceneRunEnd::Completed);
  EXPECT_EQ(ListOf(scenes), (std::vector<int64_t>{15, 20, 30, 40, 50, 60, 70}));
  // An inverted range: startFrame alone.
  qel::vector<__int64> inverted;
  ASSERT_EQ(qel::scene::ReplayCachedList(cached, 300, 100, running, progress, errors, inverted),
            qel::scene::SceneRunEnd::Completed);
  EXPECT_EQ(ListOf(inverted), std::vector<int64_t>{300});
  // Stopped: the walk ends before its next entry; the run ends with an
  // empty list in the request.
  running = 0;
  qel::vector<__int64> stopped;
  EXPECT_EQ(qel::scene::ReplayCachedList(cached, 0, 1000, running, progress, errors, stopped),
            qel::scene::SceneRunEnd::Stopped);
  EXPECT_EQ(ListOf(stopped), std::vector<int64_t>{0});
  QEL_SCENE_DETECT_INFO request;
  ASSERT_TRUE(request.sceneList.push_back(5));
  std::atomic<uint32_t> outcome{SCENE_DONE};
  EXPECT_EQ(qel::scene::StoreRunEnd(qel::scene::SceneRunEnd::Stopped, stopped, request, errors, outcome),
            qel::scene::SceneRunEnd::Stopped);
  EXPECT_EQ(request.sceneList.size(), 0u);
  EXPECT_EQ(outcome.load(), SCENE_STOPPED);
  EXPECT_TRUE(target.Events().empty()) << "a stop is no failure";
}

// A request only the range of a failed cache copy holds is answered from it.
TEST_F(SceneCache, InvertedRequestBeforeAnyScan) {
  Open(4);
  ASSERT_EQ(Run(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0), SCENE_DONE);
  EXPECT_EQ(Scenes(), std::vector<int64_t>{std::numeric_limits<int64_t>::max()});
}

}  // namespace
}  // namespace qel::test
