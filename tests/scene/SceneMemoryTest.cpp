// Scene lists that cannot grow: the scan and the replay end as failed with
// SCENE_ERR_MEMORY, and a cache that cannot be filled is never replayed.
//
// This program replaces realloc (the scene list's growth) with one that can
// be told to fail; it is built for glibc without sanitizers only, whose own
// allocator would stand in the way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "scene/SceneRule.h"
#include "scene/SceneTestFixture.h"

extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

// A list of 16 elements grows to 32: a request of 256 bytes. The n-th such
// request after Arm(n) fails; 0 fails none.
constexpr size_t kGrowthTo32 = 32 * sizeof(__int64);
std::atomic<int> g_failingGrowth{0};
std::atomic<int> g_growths{0};

void Arm(int n) {
  g_growths = 0;
  g_failingGrowth = n;
}

}  // namespace

extern "C" void* realloc(void* block, size_t size) {
  if (size == kGrowthTo32 && g_failingGrowth.load() != 0 && ++g_growths == g_failingGrowth.load()) return nullptr;
  return __libc_realloc(block, size);
}

namespace qel::test {
namespace {

// A cut at every even frame from 2 on (sensitivity 10): frames 0..49 give
// 25 scenes, so every list of them grows past 16 elements.
class SceneMemory : public SceneTest {
 protected:
  void SetUp() override {
    Open(50);
    std::vector<uint32_t> leadingTo(50, 0);
    for (uint32_t i = 2; i < 50; i += 2) leadingTo[i] = 1000;
    Script(leadingTo);
  }
  void TearDown() override {
    Arm(0);
    SceneTest::TearDown();
  }
  static std::vector<int64_t> Evens(int64_t from, int64_t to) {
    std::vector<int64_t> scenes = {from};
    for (int64_t i = 2; i <= to; i += 2) {
      if (i > from) scenes.push_back(i);
    }
    return scenes;
  }
};

TEST_F(SceneMemory, ScanListThatCannotGrow) {
  Arm(1);
  ASSERT_EQ(Run(0, 49, 10), SCENE_FAILED);
  EXPECT_EQ(m_recorder.Errors(), std::vector<uint32_t>{SCENE_ERR_MEMORY});
  EXPECT_TRUE(Scenes().empty());
  // The 16th scene (frame 30) could not be stored: the progress of the
  // frames before it, and nothing after the failure.
  std::vector<uint32_t> progress = {2};
  for (uint64_t k = 3; k < 30; ++k) progress.push_back(qel::scene::ScanProgress(k, 49));
  EXPECT_EQ(m_recorder.Progress(), progress);
  EXPECT_EQ(Compared().back(), Pair(29, 30));
  Arm(0);
  EXPECT_TRUE(Replayed(0, 49, 10).empty()) << "the failed scan is not cached";
}

TEST_F(SceneMemory, ResultThatCannotBeStored) {
  Arm(2);  // the scan's own list grows; the copy into the request does not
  ASSERT_EQ(Run(0, 49, 10), SCENE_FAILED);
  EXPECT_EQ(m_recorder.Errors(), std::vector<uint32_t>{SCENE_ERR_MEMORY});
  EXPECT_TRUE(Scenes().empty());
  Arm(0);
  EXPECT_TRUE(Replayed(0, 49, 10).empty()) << "the failed scan is not cached";
}

TEST_F(SceneMemory, CacheThatCannotBeFilledIsNeverReplayed) {
  Arm(3);  // the scan's list and the request grow; the cache does not
  ASSERT_EQ(Run(0, 49, 10), SCENE_DONE);
  EXPECT_EQ(Scenes(), Evens(0, 49));
  EXPECT_TRUE(m_recorder.Errors().empty());
  // The same request again is scanned, not answered from a partial list.
  Arm(0);
  ASSERT_EQ(Run(10, 40, 10), SCENE_DONE);
  EXPECT_EQ(Compared().size(), 30u);
  EXPECT_EQ(Scenes(), Evens(10, 40));
}

TEST_F(SceneMemory, ReplayListThatCannotGrow) {
  ASSERT_EQ(Run(0, 49, 10), SCENE_DONE);
  Arm(1);
  ASSERT_EQ(Run(1, 48, 10), SCENE_FAILED);
  EXPECT_TRUE(Compared().empty()) << "a replay";
  EXPECT_EQ(m_recorder.Errors(), std::vector<uint32_t>{SCENE_ERR_MEMORY});
  EXPECT_TRUE(Scenes().empty());
  // Without the failure the same replay completes from the scan's cache.
  Arm(0);
  EXPECT_EQ(Replayed(1, 48, 10), Evens(1, 48));
  EXPECT_EQ(Replayed(0, 49, 10), Evens(0, 49));
}

}  // namespace
}  // namespace qel::test
