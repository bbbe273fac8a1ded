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

// All audio the reader serves of the first PCM stream.
std::vector<uint8_t> AllAudio(CDvAviReader& reader) {
  const uint64_t samples = reader.GetAudioSampleCount();
  std::vector<uint8_t> pcm(static_cast<size_t>(samples * 4));
  uint64_t n = samples;
  EXPECT_TRUE(samples == 0 || reader.ReadAudioSamples(0, &n, pcm.data()));
  pcm.resize(static_cast<size_t>(n * 4));
  return pcm;
}

// The whole sample frames (4 bytes) of every audio chunk but `missing`, end
// to end, each byte `byteAt` of its place in the stream: what a reader
// serves of a stream of the builder's chunk sizes.
std::vector<uint8_t> ServedPcm(const qel::test::AviBuildInfo& info, int64_t missing,
                               const std::function<uint8_t(uint64_t)>& byteAt) {
  std::vector<uint8_t> pcm;
  uint64_t from = 0;
  for (size_t c = 0; c < info.audioSizes.size(); ++c) {
    const uint32_t size = info.audioSizes[c];
    if (static_cast<int64_t>(c) != missing)
      for (uint32_t b = 0; b < size - size % 4; ++b) pcm.push_back(byteAt(from + b));
    from += size;
  }
  return pcm;
}

std::vector<uint8_t> AudioBut(const qel::test::AviBuildInfo& info, int64_t missing) {
  return ServedPcm(info, missing, qel::test::AudioStreamByte);
}

// --- PCM streams after the first.

struct FurtherPcmCase {
  const char* name;
  std::function<void(AviLayout&)> edit;
};

void PrintTo(const FurtherPcmCase& c, std::ostream* os) { *os << c.name; }

const FurtherPcmCase kFurtherPcmCases[] = {
    {"Idx1", [](AviLayout&) {}},
    // An index-less type-2 file lost every PCM stream after the first: the
    // walk did not collect them.
    {"NoIndex", [](AviLayout& l) { l.writeIdx1 = false; }},
    {"NoIndexStillBeingWritten",
     [](AviLayout& l) {
       l.writeIdx1 = false;
       l.sizesUnwritten = true;
     }},
    {"NoIndexOddChunks",
     [](AviLayout& l) {
       l.writeIdx1 = false;
       l.audioChunkSizes = {7681, 3, 7680, 0, 7679, 9};
     }},
};

class FurtherPcmStreamsTest : public testing::TestWithParam<FurtherPcmCase> {};

TEST_P(FurtherPcmStreamsTest, EveryStreamIsKeptWithItsOwnBytes) {
  AviLayout layout;
  layout.frameCount = 6;
  layout.furtherPcmStreams = 2;
  GetParam().edit(layout);
  TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  ASSERT_EQ(s.GetFurtherPcmCount(), 2u);
  CDvAviReader reader;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
  EXPECT_EQ(AllAudio(reader), AudioBut(file.info, -1));
  const uint64_t bytes = qel::test::avi::WholeSampleFrameBytes(file.info.audioSizes);
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const AVI_FURTHER_PCM& further = s.GetFurtherPcm(k);
    EXPECT_EQ(further.slot.streamNumber, file.info.furtherPcmStreamNumbers[k]);
    std::vector<uint64_t> positions;
    for (uint32_t i = 0; i < further.index.GetCount(); ++i) positions.push_back(further.index.GetPosition(i));
    std::vector<uint64_t> expected;
    // Every chunk with data (the walk passes empty ones).
    for (size_t c = 0; c < file.info.audioSizes.size(); ++c)
      if (file.info.audioSizes[c] != 0) expected.push_back(file.info.furtherPcmPositions[k][c]);
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(further.byteCount, bytes);
    ASSERT_EQ(reader.GetFurtherPcmSampleCount(k), bytes / 4);
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    uint64_t n = bytes / 4;
    ASSERT_TRUE(reader.ReadFurtherPcmSamples(k, 0, &n, pcm.data()));
    ASSERT_EQ(n, bytes / 4);
    EXPECT_TRUE(pcm == ServedPcm(file.info, -1, [k](uint64_t pos) { return qel::test::FurtherPcmByte(k, pos); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FurtherPcmStreamsTest, testing::ValuesIn(kFurtherPcmCases),
                         [](const testing::TestParamInfo<FurtherPcmCase>& info) { return std::string(info.param.name); });

}  // namespace
