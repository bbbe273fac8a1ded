// Tests of QelMemory: aligned storage kept and reused, failures that leave
// nothing held, and the bounded fill and copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QelUtility.h"

namespace {

// Checks how QelMemory hands out one aligned block through Initialize, and how its static Set and
// Copy respect sizes and null pointers. A block that is large and aligned enough is kept with its
// contents, otherwise it is replaced. A failed Initialize gives up even the block held before, yet
// the object can be initialized again, just as after ReleaseBuffer.
bool IsAligned(const void* p, uint32_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

TEST(QelMemoryTest, GivesAlignedWritableStorage) {
  for (uint32_t alignment : {1u, 2u, 16u, 64u, 4096u}) {
    // Size 0 must still yield a real, aligned address.
    for (uint32_t size : {0u, 1u, 15u, 144000u}) {
      QelMemory memory;
      void* address = nullptr;
      ASSERT_TRUE(memory.Initialize(&address, size, alignment));
      ASSERT_NE(address, nullptr);
      EXPECT_TRUE(IsAligned(address, alignment)) << alignment;
      EXPECT_EQ(memory.GetAddress(), address);
      EXPECT_GE(memory.GetSize(), size);
      // The whole size is usable (the sanitizers watch the edges).
      QelMemory::Set(address, 0x5A, size);
      // With size 0 the index size - 1 would wrap round to the largest uint32_t.
      if (size > 0) {
        EXPECT_EQ(static_cast<uint8_t*>(address)[size - 1], 0x5A);
      }
    }
  }
}

TEST(QelMemoryTest, ReusesStorageThatIsLargeEnough) {
  QelMemory memory;
  void* first = nullptr;
  ASSERT_TRUE(memory.Initialize(&first, 1000, 16));
  std::memcpy(first, "kept", 4);
  void* again = nullptr;
  ASSERT_TRUE(memory.Initialize(&again, 500, 16));
  EXPECT_EQ(again, first);
  EXPECT_EQ(std::memcmp(again, "kept", 4), 0);
  // The size reported is that of the block kept, not the 500 last asked for.
  EXPECT_EQ(memory.GetSize(), 1000u);

  void* larger = nullptr;
  ASSERT_TRUE(memory.Initialize(&larger, 5000, 16));
  EXPECT_TRUE(IsAligned(larger, 16));
  EXPECT_EQ(memory.GetSize(), 5000u);
  QelMemory::Set(larger, 0, 5000);

  // Stronger alignment than the storage happens to have is honoured.
  void* stricter = nullptr;
  // 100 bytes fit easily in the 5000 held, so only the alignment can force a new block.
  ASSERT_TRUE(memory.Initialize(&stricter, 100, 8192));
  EXPECT_TRUE(IsAligned(stricter, 8192));
}

TEST(QelMemoryTest, FailedInitializeHoldsNothing) {
  QelMemory memory;
  void* address = nullptr;
  ASSERT_TRUE(memory.Initialize(&address, 64, 16));
  // None of these is a power of two.
  for (uint32_t badAlignment : {3u, 24u, 0x80000001u}) {
    // A non-null start value proves that the failing call itself clears the pointer. The first
    // round also has a valid block to give up.
    address = &memory;
    EXPECT_FALSE(memory.Initialize(&address, 64, badAlignment));
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(memory.GetAddress(), nullptr);
    EXPECT_EQ(memory.GetSize(), 0u);
  }
  EXPECT_FALSE(memory.Initialize(nullptr, 64, 16));
#if SIZE_MAX == UINT32_MAX
  // Size and alignment slack beyond a 32-bit address space.
  address = &memory;
  // In 32 bits 0xFFFFFFF0 + 0x1000 wraps to 0xFF0, so an unchecked sum would ask for a tiny block
  // and appear to succeed.
  EXPECT_FALSE(memory.Initialize(&address, 0xFFFFFFF0u, 0x1000u));
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(memory.GetAddress(), nullptr);
#endif
  // Still usable afterwards.
  EXPECT_TRUE(memory.Initialize(&address, 64, 16));
}

TEST(QelMemoryTest, ReleaseKeepsTheObjectUsable) {
  QelMemory memory;
  void* address = nullptr;
  ASSERT_TRUE(memory.Initialize(&address, 256, 16));
  memory.ReleaseBuffer();
  EXPECT_EQ(memory.GetAddress(), nullptr);
  EXPECT_EQ(memory.GetSize(), 0u);
  // A second release finds nothing held and must be harmless.
  memory.ReleaseBuffer();
  ASSERT_TRUE(memory.Initialize(&address, 128, 16));
  EXPECT_NE(address, nullptr);
}

TEST(QelMemoryTest, CopyNeverPassesTheDestinationSize) {
  const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct {
    uint32_t dstSize, count, copied;
    bool whole;
  } const cases[] = {
      {8, 8, 8, true}, {8, 5, 5, true}, {5, 8, 5, false}, {0, 8, 0, false}, {8, 0, 0, true},
  };
  for (const auto& c : cases) {
    // Two bytes more than the largest dstSize, so an overrun changes a marker. In the case {5, 8}
    // five bytes arrive and false reports the cut.
    std::vector<uint8_t> dst(10, 0xEE);
    EXPECT_EQ(QelMemory::Copy(dst.data(), c.dstSize, source, c.count), c.whole);
    for (uint32_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i < c.copied ? source[i] : 0xEE) << i;
  }
  uint8_t one = 0;
  EXPECT_FALSE(QelMemory::Copy(nullptr, 8, source, 4));
  EXPECT_FALSE(QelMemory::Copy(&one, 1, nullptr, 1));
  EXPECT_EQ(one, 0);
  QelMemory::Set(nullptr, 0, 16);  // nothing to fill, and no fault
}

}  // namespace
