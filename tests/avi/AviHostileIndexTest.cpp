// Indexes and chunk headers that disagree, headers that count nothing, and
// streams beyond the first two: each case a small file from the builder with
// one change, named after the fault it pins. Throughout: an entry or chunk
// header that disagrees with the index costs that entry alone, never the
// whole index, and no chunk is served as the other stream's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "QelDvEngine.h"

using qel::test::AviKind;
using qel::test::AviLayout;
using qel::test::FourCC;
using qel::test::avi::TestFile;

namespace {

void Type1(AviLayout& l) { l.kind = AviKind::Type1; }

// --- Main headers that count no frame.

struct NoCountCase {
  const char* name;
  std::function<void(AviLayout&)> edit;
};

void PrintTo(const NoCountCase& c, std::ostream* os) { *os << c.name; }

const NoCountCase kNoCountCases[] = {
    {"Indexed", [](AviLayout&) {}},
    {"Type1Indexed", Type1},
    // What ffmpeg leaves while it writes: no index, sizes and counts 0.
    {"StillBeingWritten",
     [](AviLayout& l) {
       l.writeIdx1 = false;
       l.sizesUnwritten = true;
     }},
    {"StillBeingWrittenAndCutInsideAFrame",
     [](AviLayout& l) {
       l.writeIdx1 = false;
       l.sizesUnwritten = true;
       l.truncateAt = 5 * 152000;
     }},
};

class MainHeaderCountsNoFrameTest : public testing::TestWithParam<NoCountCase> {};

// A main header counting 0 frames refused the file, so a capture ffmpeg was
// still writing could not be opened: the chunks decide.
TEST_P(MainHeaderCountsNoFrameTest, ChunksDecide) {
  AviLayout layout;
  layout.frameCount = 6;
  GetParam().edit(layout);
  layout.avihTotalFrames = 0;
  TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetMainHeader().dwTotalFrames, 0u);
  std::vector<uint64_t> present;
  for (uint64_t p : file.info.framePositions)
    if (p + file.info.frameSize <= file.bytes.size()) present.push_back(p);
  EXPECT_EQ(qel::test::avi::VideoPositions(s), present);
}

INSTANTIATE_TEST_SUITE_P(Faults, MainHeaderCountsNoFrameTest, testing::ValuesIn(kNoCountCases),
                         [](const testing::TestParamInfo<NoCountCase>& info) { return std::string(info.param.name); });

// A file without chunks stays refused, whatever its headers count.
TEST(MainHeaderCountsNoFrameTest, NoChunksIsStillRefused) {
  AviLayout layout;
  layout.frameCount = 0;
  layout.hasAudio = false;
  layout.avihTotalFrames = 0;
  TestFile file;
  CAviStructure s;
  EXPECT_FALSE(qel::test::avi::BuildAndParse(layout, &file, &s));
}

}  // namespace
