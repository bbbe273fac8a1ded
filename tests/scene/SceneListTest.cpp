// The scene list's growth rule and the arithmetic of the scene rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QelDvAviDecode.h"
#include "scene/SceneRule.h"

namespace {

using qel::scene::IsSceneStart;
using qel::scene::ReplayProgress;
using qel::scene::ScanProgress;
using qel::scene::SceneThreshold;

std::vector<int64_t> Elements(const qel::vector<__int64>& list) {
  return std::vector<int64_t>(list.m_pData, list.m_pData + list.m_size);
}

TEST(SceneList, GrowsWhenOneFreeSlotIsLeft) {
  qel::vector<__int64> list;
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.capacity(), 16u);
  // The capacity seen before each push_back, from the first to the 40th.
  for (int64_t i = 0; i < 40; ++i) {
    const uint32_t before = list.capacity();
    ASSERT_TRUE(list.push_back(i * 7));
    const uint32_t expected = i < 15 ? 16u : i < 31 ? 32u : 64u;
    EXPECT_EQ(list.capacity(), expected) << "after push_back number " << i + 1;
    EXPECT_TRUE(list.capacity() == before || list.capacity() == before * 2);
  }
  ASSERT_EQ(list.size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(list[i], int64_t{i} * 7);
}

TEST(SceneList, AssignmentAppendsByTheGrowthRuleAndNeverShrinks) {
  qel::vector<__int64> forty;
  for (int64_t i = 0; i < 40; ++i) ASSERT_TRUE(forty.push_back(1000 + i));

  qel::vector<__int64> target;
  ASSERT_TRUE(target.push_back(-1));
  target = forty;
  EXPECT_EQ(target.size(), 40u);
  EXPECT_EQ(target.capacity(), 64u);
  EXPECT_EQ(Elements(target), Elements(forty));
  EXPECT_NE(target.m_pData, forty.m_pData);

  // An empty source empties the target; its block and capacity stay.
  const __int64* block = target.m_pData;
  const qel::vector<__int64> empty;
  target = empty;
  EXPECT_EQ(target.size(), 0u);
  EXPECT_EQ(target.capacity(), 64u);
  EXPECT_EQ(target.m_pData, block);

  // A shorter list keeps the larger block too.
  qel::vector<__int64> three;
  for (int64_t v : {5, 6, 7}) ASSERT_TRUE(three.push_back(v));
  target = three;
  EXPECT_EQ(Elements(target), (std::vector<int64_t>{5, 6, 7}));
  EXPECT_EQ(target.capacity(), 64u);

  target.clear();
  EXPECT_EQ(target.size(), 0u);
  EXPECT_EQ(target.capacity(), 64u);
}

TEST(SceneList, AGrowthThatCannotHappenIsReportedAndStoresNothing) {
  // A list whose next block would not fit a 32-bit count of bytes. The
  // block is never touched: the growth is refused first.
  qel::vector<__int64> list;
  __int64* own = list.m_pData;
  list.m_capacity = 0x80000000u;
  list.m_size = 0x7FFFFFFFu;
  EXPECT_FALSE(list.push_back(1));
  EXPECT_EQ(list.m_size, 0x7FFFFFFFu);
  EXPECT_EQ(list.m_capacity, 0x80000000u);
  list.m_capacity = 16;
  list.m_size = 0;
  EXPECT_EQ(list.m_pData, own);

  // A list left without a block (its first allocation failed) takes one on
  // its first push_back.
  std::free(list.m_pData);
  list.m_pData = nullptr;
  list.m_capacity = 0;
  ASSERT_TRUE(list.push_back(42));
  EXPECT_EQ(list.capacity(), 16u);
  EXPECT_EQ(list[0], 42);
}

TEST(SceneRule, ThresholdBySensitivity) {
  EXPECT_EQ(SceneThreshold(1), 180000u);
  EXPECT_EQ(SceneThreshold(5), 100000u);
  EXPECT_EQ(SceneThreshold(9), 20000u);
  EXPECT_EQ(SceneThreshold(10), 0u);
  // Beyond 10 the subtraction wraps.
  EXPECT_EQ(SceneThreshold(11), 4294947296u);
  EXPECT_EQ(SceneThreshold(12), static_cast<uint32_t>(-40000));
}

TEST(SceneRule, StrictComparisonsAndTwiceThePreviousInThirtyTwoBits) {
  struct Case {
    uint32_t difference, previous, threshold;
    bool scene;
  };
  const Case cases[] = {
      {100001, 0, 100000, true},
      {100000, 0, 100000, false},       // equal to the threshold
      {200001, 100000, 100000, true},
      {200000, 100000, 100000, false},  // exactly twice the previous
      {300000, 300000, 100000, false},  // two equal large differences
      {1, 0, 0, true},                  // sensitivity 10: any rise from nothing
      {0, 0, 0, false},
      // 2 x 0x80000001 wraps to 2 in 32 bits.
      {3, 0x80000001u, 0, true},
      {2, 0x80000001u, 0, false},
      {0xFFFFFFFFu, 0x7FFFFFFFu, 0, true},   // 2 x previous = 0xFFFFFFFE
      {0xFFFFFFFFu, 0x7FFFFFFFu, 4294947296u, true},
      {4294947296u, 0, 4294947296u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSceneStart(c.difference, c.previous, c.threshold), c.scene)
        << c.difference << " after " << c.previous << " at threshold " << c.threshold;
  }
}

TEST(SceneRule, ProgressInTenThousandths) {
  // A range of 1000 frames (offsets 0 to 999).
  EXPECT_EQ(ScanProgress(3, 999), 30u);
  EXPECT_EQ(ScanProgress(999, 999), 9990u);
  EXPECT_EQ(ScanProgress(5, 9), 5000u);
  // Ranges no file holds still give rising values below 10000.
  const uint64_t huge = UINT64_MAX;
  EXPECT_LT(ScanProgress(huge, huge), 10000u);
  EXPECT_LT(ScanProgress(huge / 2, huge), ScanProgress(huge, huge));

  EXPECT_EQ(ReplayProgress(0, 4), 0u);
  EXPECT_EQ(ReplayProgress(3, 4), 7500u);
  EXPECT_EQ(ReplayProgress(0, 0), 0u);
  // Beyond 429496 entries a 32-bit product would wrap.
  EXPECT_EQ(ReplayProgress(500000, 1000000), 5000u);
}

}  // namespace
