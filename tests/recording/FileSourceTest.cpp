// The file source against the same bytes in memory: whatever order the reads
// come in (on from the last one, back, across a gap, past the end, over a
// short read at the end), each gives the bytes at its position.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recording/ByteSource.h"
#include "support/TempFile.h"

namespace {

using qel::recording::CFileSource;
using qel::recording::CMemorySource;

struct Read {
  uint64_t position;
  uint32_t size;
};

TEST(FileSource, EveryReadGivesTheBytesAtItsPositionWhateverCameBefore) {
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  qel::test::TempDir dir("qel-file-source");
  ASSERT_TRUE(dir.Ok());
  const auto path = dir.File("bytes.bin");
  ASSERT_TRUE(qel::test::WriteBytes(path, bytes));

  // A chunk's header, its data and the next header (each on from the last),
  // then back, a gap, a read cut short by the end, one at the end, one
  // beyond it, on from the cut-short read's end, and the same read twice.
  const Read reads[] = {{0, 8},      {8, 1000},     {1008, 8},  {1016, 4000}, {12, 20},
                        {50000, 16}, {99990, 100},  {100000, 4}, {200000, 8}, {99995, 5},
                        {99990, 10}, {0, 100000},   {40, 40},   {40, 40},    {80, 40}, {79, 2}};
  CFileSource file;
  ASSERT_TRUE(file.Open(qel::test::Wide(path).c_str()));
  CMemorySource memory(bytes.data(), bytes.size());
  EXPECT_EQ(file.Size(), memory.Size());
  for (const Read& r : reads) {
    std::vector<uint8_t> fromFile(r.size, 0xEE), fromMemory(r.size, 0xEE);
    const uint32_t gotFile = qel::recording::ReadUpTo(file, r.position, fromFile.data(), r.size);
    const uint32_t gotMemory = qel::recording::ReadUpTo(memory, r.position, fromMemory.data(), r.size);
    EXPECT_EQ(gotMemory, gotFile) << "read of " << r.size << " at " << r.position;
    EXPECT_EQ(fromMemory, fromFile) << "read of " << r.size << " at " << r.position;
  }

  // Closed and opened again, the first read starts where it is asked.
  file.Close();
  ASSERT_TRUE(file.Open(qel::test::Wide(path).c_str()));
  std::vector<uint8_t> head(10);
  ASSERT_TRUE(qel::recording::ReadExactly(file, 0, head.data(), 10));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), head);
  std::vector<uint8_t> tail(10);
  ASSERT_TRUE(qel::recording::ReadExactly(file, 99990, tail.data(), 10));
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 10, bytes.end()), tail);
}

}  // namespace
