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
using qel::test::avi::ServedFrames;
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

// An "idx1" that ends halfway (a capture tool that wrote it early): the walk
// found the first streams' chunks past it, but the further streams kept only
// the index's, so their sound stopped where the index did.
TEST(FurtherPcmStreams, ChunksPastTheIndexAreFoundForEveryStream) {
  AviLayout layout;
  layout.frameCount = 6;
  layout.furtherPcmStreams = 2;
  TestFile file;
  ASSERT_TRUE(file.Write(layout));
  const uint64_t idx1 = file.info.idx1Position;
  const uint32_t entries = qel::test::GetLe32(file.bytes, idx1 + 4) / 16;
  qel::test::PutLe32(file.bytes, idx1 + 4, entries / 2 * 16);
  ASSERT_TRUE(file.Rewrite());
  CDvAviReader reader;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
  ASSERT_NE(reader.GetStructure().GetIndexReport().videoChunksFound, 0u);
  EXPECT_EQ(AllAudio(reader), AudioBut(file.info, -1));
  const uint64_t bytes = qel::test::avi::WholeSampleFrameBytes(file.info.audioSizes);
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(reader.GetFurtherPcmSampleCount(k), bytes / 4);
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    uint64_t n = bytes / 4;
    ASSERT_TRUE(reader.ReadFurtherPcmSamples(k, 0, &n, pcm.data()));
    EXPECT_TRUE(pcm == ServedPcm(file.info, -1, [k](uint64_t pos) { return qel::test::FurtherPcmByte(k, pos); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FurtherPcmStreamsTest, testing::ValuesIn(kFurtherPcmCases),
                         [](const testing::TestParamInfo<FurtherPcmCase>& info) { return std::string(info.param.name); });

std::vector<int64_t> FramesBut(uint32_t count, int64_t missing) {
  std::vector<int64_t> frames;
  for (int64_t f = 0; f < count; ++f)
    if (f != missing) frames.push_back(f);
  return frames;
}

// --- One chunk header that disagrees with its index entry.

struct HeaderCase {
  const char* name;
  std::function<void(AviLayout&)> edit;
  bool video;      // the header changed is of a frame, else of an audio chunk
  uint32_t chunk;  // which one
  std::function<void(TestFile&, uint64_t header)> change;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

void Type2(AviLayout&) {}

// The size of a 525/60 frame in a 625/50 file's chunk header.
void OtherSystemSize(TestFile& f, uint64_t header) { qel::test::PutLe32(f.bytes, header + 4, DVENGINE_FRAME_SIZE_525); }
void RelabelledAsAudio(TestFile& f, uint64_t header) { qel::test::PutLe32(f.bytes, header, FourCC("01wb")); }
void RelabelledAsVideo(TestFile& f, uint64_t header) { qel::test::PutLe32(f.bytes, header, FourCC("00dc")); }

// An audio chunk of a stored frame's size, so a walk would take it for one.
void FrameSizedAudioChunk2(AviLayout& l) { l.audioChunkSizes = {7680, 7680, DVENGINE_FRAME_SIZE_625, 7680, 7680}; }

const HeaderCase kHeaderCases[] = {
    // One chunk header of the other system's size on frame 0 made every
    // frame of the file unreadable: the walk took frame 0's header size for
    // the file's frame size.
    {"OtherSizeOnFrame0Type1", Type1, true, 0, OtherSystemSize},
    {"OtherSizeOnFrame0Type2", Type2, true, 0, OtherSystemSize},
    {"OtherSizeOnTheLastFrameType1", Type1, true, 4, OtherSystemSize},
    // A video chunk relabelled "01wb" dropped the whole idx1, and the walk
    // then served its 144000 bytes of DV as PCM.
    {"FrameRelabelledAsAudioFirst", Type2, true, 0, RelabelledAsAudio},
    {"FrameRelabelledAsAudioInTheMiddle", Type2, true, 2, RelabelledAsAudio},
    {"FrameRelabelledAsAudioLast", Type2, true, 4, RelabelledAsAudio},
    {"FrameRelabelledAsAudioUnsampled", Type2, true, 1, RelabelledAsAudio},
    // The reverse: an audio chunk of a frame's size relabelled "00dc" is no
    // frame of the file.
    {"AudioRelabelledAsVideo", FrameSizedAudioChunk2, false, 2, RelabelledAsVideo},
};

class ChunkHeaderDisagreesTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ChunkHeaderDisagreesTest, ThatEntryAloneGoesAndNothingCrossesStreams) {
  const HeaderCase& c = GetParam();
  AviLayout layout;
  layout.frameCount = 5;
  c.edit(layout);
  TestFile file;
  ASSERT_TRUE(file.Write(layout));
  const uint64_t data = c.video ? file.info.framePositions.at(c.chunk) : file.info.audioPositions.at(c.chunk);
  c.change(file, data - 8);
  ASSERT_TRUE(file.Rewrite());

  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_TRUE(s.GetIndexReport().fileIndexUsed);
  EXPECT_EQ(s.GetFrameSize(), DVENGINE_FRAME_SIZE_625);
  CDvAviReader reader;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
  // Every other frame is served, in order; the changed one is not (dropped,
  // or refused when served where the open did not read its header).
  std::vector<int64_t> served = ServedFrames(reader);
  served.erase(std::remove(served.begin(), served.end(), int64_t{-1}), served.end());
  EXPECT_EQ(served, FramesBut(layout.frameCount, c.video ? int64_t{c.chunk} : -1));
  EXPECT_GE(reader.GetFrameCount(), layout.frameCount - 1);
  if (layout.kind == AviKind::Type2) {
    // Only the audio chunks the index lists as audio, and whose headers
    // agree, are sound.
    EXPECT_EQ(AllAudio(reader), AudioBut(file.info, c.video ? -1 : int64_t{c.chunk}));
  }
  const AVI_INDEX_REPORT& r = s.GetIndexReport();
  EXPECT_LE(r.videoEntriesDropped + r.audioEntriesDropped, 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, ChunkHeaderDisagreesTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// The note that the index was dropped for entries that do not match must
// count those entries: a header of the other size on frame 0 is one.
TEST(ChunkHeaderDisagreesTest, ReportCountsTheEntryThatDisagrees) {
  AviLayout layout;
  layout.kind = AviKind::Type1;
  layout.frameCount = 5;
  TestFile file;
  ASSERT_TRUE(file.Write(layout));
  OtherSystemSize(file, file.info.framePositions[0] - 8);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_TRUE(s.GetIndexReport().fileIndexUsed);
  EXPECT_EQ(s.GetIndexReport().videoEntriesDropped, 1u);
  EXPECT_EQ(s.GetFrameCount(), 4u);
}

// --- A dropped frame last in the index.

struct LastEntryCase {
  const char* name;
  std::function<void(AviLayout&)> edit;
  uint32_t frames;
};

void PrintTo(const LastEntryCase& c, std::ostream* os) { *os << c.name; }

const LastEntryCase kLastEntryCases[] = {
    {"Type1Of5", Type1, 5},
    {"Type1Of16", Type1, 16},
    {"Type2WithoutAudioOf5", [](AviLayout& l) { l.hasAudio = false; }, 5},
};

class LastEntryEmptyTest : public testing::TestWithParam<LastEntryCase> {};

// A last idx1 entry of size 0 counted its frame twice: once as the dropped
// frame the entry says, once as the chunk the walk found past the index.
TEST_P(LastEntryEmptyTest, FrameIsCountedOnce) {
  const LastEntryCase& c = GetParam();
  AviLayout layout;
  layout.frameCount = c.frames;
  c.edit(layout);
  TestFile file;
  ASSERT_TRUE(file.Write(layout));
  const uint32_t entries = qel::test::GetLe32(file.bytes, file.info.idx1Position + 4) / 16;
  const uint64_t last = file.info.idx1Position + 8 + 16 * uint64_t{entries - 1};
  ASSERT_EQ(qel::test::GetLe32(file.bytes, last) & 0xFFFFu, FourCC("00dc") & 0xFFFFu);
  qel::test::PutLe32(file.bytes, last + 12, 0);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_EQ(s.GetFrameCount(), c.frames);
  EXPECT_EQ(s.GetIndexReport().videoChunksFound, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, LastEntryEmptyTest, testing::ValuesIn(kLastEntryCases),
                         [](const testing::TestParamInfo<LastEntryCase>& info) { return std::string(info.param.name); });

}  // namespace
