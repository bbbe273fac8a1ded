// The chunk indexes: positions and sizes from "idx1" (relative or absolute
// offsets) and from OpenDML super and standard indexes, dropped frames, and
// index chunks that lie about their counts.
#include <gtest/gtest.h>

#include <functional>

#include "AviTestFiles.h"
#include "QelDvEngine.h"
#include "avi/read/AviIdx1.h"

using qel::test::AviChunk;
using qel::test::AviKind;
using qel::test::AviLayout;
using qel::test::DvSystem;
using qel::test::FourCC;
using qel::test::Idx1Offsets;

namespace {

// The positions a correct index gives. A dropped frame (size 0) shows the
// frame before it when its segment's base can reach that frame's position,
// else the next stored frame of its segment. `framesPerSegment` 0: one
// segment ("idx1").
std::vector<uint64_t> ExpectedVideoPositions(const qel::test::AviBuildInfo& info, uint32_t framesPerSegment) {
  const size_t n = info.framePositions.size();
  std::vector<uint64_t> positions = info.framePositions;
  bool havePrevious = false;
  uint64_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t segment = framesPerSegment ? i / framesPerSegment : 0;
    const size_t segmentEnd = framesPerSegment ? std::min(n, (segment + 1) * framesPerSegment) : n;
    const uint64_t base = framesPerSegment ? info.stdIndexBases.at(segment) : 0;
    if (info.frameSizes[i] == 0) {
      if (havePrevious && previous >= base && previous - base <= UINT32_MAX) {
        positions[i] = previous;
      } else {
        size_t next = i;
        while (next < segmentEnd && info.frameSizes[next] == 0) ++next;
        if (next == segmentEnd) continue;  // nothing to show: keeps its own
        positions[i] = info.framePositions[next];
      }
    }
    previous = positions[i];
    havePrevious = true;
  }
  return positions;
}

uint32_t FramesPerSegment(const AviLayout& layout) { return layout.writeOpenDml ? layout.framesPerRiff : 0; }

void ExpectIndexesMatch(const CAviStructure& s, const qel::test::AviBuildInfo& info, uint32_t framesPerSegment = 0) {
  EXPECT_EQ(qel::test::avi::VideoPositions(s), ExpectedVideoPositions(info, framesPerSegment));
  EXPECT_EQ(qel::test::avi::AudioPositions(s), info.audioPositions);
  EXPECT_EQ(qel::test::avi::AudioSizes(s), qel::test::avi::WholeSampleFrames(info.audioSizes));
  EXPECT_EQ(s.GetAudioByteCount(), qel::test::avi::WholeSampleFrameBytes(info.audioSizes));
}

struct IndexCase {
  const char* name;
  std::function<void(AviLayout&)> edit;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexLayoutTest : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexLayoutTest, PositionsAndSizesMatchTheFile) {
  AviLayout layout;
  layout.frameCount = 7;
  GetParam().edit(layout);
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetFrameCount(), layout.frameCount);
  ExpectIndexesMatch(s, file.info, FramesPerSegment(layout));
}

AviLayout& OpenDml(AviLayout& l, uint32_t framesPerRiff) {
  l.writeOpenDml = true;
  l.framesPerRiff = framesPerRiff;
  return l;
}

const IndexCase kIndexCases[] = {
    {"Idx1Relative", [](AviLayout&) {}},
    {"Idx1Absolute", [](AviLayout& l) { l.idx1Offsets = Idx1Offsets::Absolute; }},
    {"Idx1Type1", [](AviLayout& l) { l.kind = AviKind::Type1; }},
    {"Idx1Type1Absolute", [](AviLayout& l) { l.kind = AviKind::Type1; l.idx1Offsets = Idx1Offsets::Absolute; }},
    {"Idx1AudioStreamFirst", [](AviLayout& l) { l.audioStreamFirst = true; }},
    {"Idx1AudioChunkFirst", [](AviLayout& l) { l.audioChunkBeforeFrame = true; }},
    {"Idx1TextStreamsBefore", [](AviLayout& l) { l.textStreamsBefore = 2; }},
    {"Idx1TextStreamsBeforeAbsolute",
     [](AviLayout& l) { l.textStreamsBefore = 1; l.idx1Offsets = Idx1Offsets::Absolute; }},
    {"Idx1BeforeMovieListAbsolute", [](AviLayout& l) { l.idx1BeforeMovi = true; l.idx1Offsets = Idx1Offsets::Absolute; }},
    {"Idx1JunkInMovieList", [](AviLayout& l) { l.inMoviFirst = {qel::test::MakeJunk(7)}; }},
    {"Idx1JunkAndInfoAround",
     [](AviLayout& l) { l.afterHdrl = {qel::test::MakeJunk(2001), qel::test::MakeInfoList()}; l.afterIdx1 = {qel::test::MakeJunk(3)}; }},
    {"Idx1OddAudioChunks", [](AviLayout& l) { l.audioChunkSizes = {1, 7681, 0, 3, 7679, 0, 5, 9, 11}; }},
    {"Idx1DroppedFrameInMiddle", [](AviLayout& l) { l.zeroSizeFrames = {3, 4}; }},
    {"Idx1DroppedFirstFrames", [](AviLayout& l) { l.zeroSizeFrames = {0, 1}; }},
    {"Idx1DeltaFrames", [](AviLayout& l) { l.flagDeltaFrames = true; }},
    {"Idx1Ntsc", [](AviLayout& l) { l.system = DvSystem::System525_60; }},
    {"OpenDmlOneRiff", [](AviLayout& l) { OpenDml(l, 0); }},
    {"OpenDmlThreeRiffs", [](AviLayout& l) { OpenDml(l, 3); }},
    {"OpenDmlNoIdx1", [](AviLayout& l) { OpenDml(l, 2).writeIdx1 = false; }},
    {"OpenDmlType1", [](AviLayout& l) { OpenDml(l, 3).kind = AviKind::Type1; }},
    {"OpenDmlAudioFirst", [](AviLayout& l) { OpenDml(l, 3).audioStreamFirst = true; }},
    {"OpenDmlBaseBias", [](AviLayout& l) { OpenDml(l, 3).stdIndexBaseBias = 5000; }},
    {"OpenDmlFieldIndex", [](AviLayout& l) { OpenDml(l, 3).fieldIndex = true; }},
    {"OpenDmlIndexesFirstInMovieList", [](AviLayout& l) { OpenDml(l, 3).stdIndexAtMoviStart = true; }},
    {"OpenDmlZeroSuperEntries", [](AviLayout& l) { OpenDml(l, 3).zeroSuperEntriesBefore = {0, 1, 1}; }},
    {"OpenDmlReservedSlots", [](AviLayout& l) { OpenDml(l, 2).superIndexSlots = 32; }},
    {"OpenDmlDroppedFrames", [](AviLayout& l) { OpenDml(l, 3).zeroSizeFrames = {0, 3, 5}; }},
    // Frame 3 is both dropped and a delta frame: size 0x80000000 is empty.
    {"OpenDmlDeltaFrames", [](AviLayout& l) { OpenDml(l, 3).flagDeltaFrames = true; l.zeroSizeFrames = {3}; }},
    {"OpenDmlOddAudioChunks", [](AviLayout& l) { OpenDml(l, 3).audioChunkSizes = {0, 7681, 3, 0, 1, 7679, 2, 100}; }},
    {"OpenDmlTextStreams",
     [](AviLayout& l) { OpenDml(l, 3).textStreamsBefore = 1; l.textStreamsAfter = 1; l.textStreamIndx = true; }},
};

INSTANTIATE_TEST_SUITE_P(Layouts, IndexLayoutTest, testing::ValuesIn(kIndexCases),
                         [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST(Idx1Test, RelativeOffsetsCountFromTheMovieList) {
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(AviLayout{}, &file, &s));
  // The first chunk follows the "movi" FourCC: dwOffset 4, data 8 bytes on.
  EXPECT_EQ(s.GetVideoIndex().GetPosition(0), file.info.moviFourCCPosition + 4 + 8);
  EXPECT_EQ(s.GetVideoIndex().GetSegmentCount(), 1u);
  EXPECT_EQ(s.GetVideoIndex().GetFirstChunkSize(), DVENGINE_FRAME_SIZE_625);
  EXPECT_EQ(s.GetVideoIndex().GetPosition(s.GetFrameCount()), UINT64_MAX);
}

TEST(Idx1Test, AbsoluteOffsetThreshold) {
  using qel::avi::IsIdx1OffsetAbsolute;
  EXPECT_TRUE(IsIdx1OffsetAbsolute(1, 101, 101));
  EXPECT_FALSE(IsIdx1OffsetAbsolute(1, 100, 101));
  EXPECT_FALSE(IsIdx1OffsetAbsolute(1, 101, 100));
  EXPECT_FALSE(IsIdx1OffsetAbsolute(0, 5000, 5000));
  EXPECT_FALSE(IsIdx1OffsetAbsolute(3, 12, 4));
}

TEST(Idx1Test, ChunkPrefixIsTwoDigits) {
  uint16_t prefix = 0;
  ASSERT_TRUE(qel::avi::Idx1ChunkPrefix(0, &prefix));
  EXPECT_EQ(prefix, static_cast<uint16_t>(FourCC("00dc")));
  ASSERT_TRUE(qel::avi::Idx1ChunkPrefix(7, &prefix));
  EXPECT_EQ(prefix, static_cast<uint16_t>(FourCC("07wb")));
  ASSERT_TRUE(qel::avi::Idx1ChunkPrefix(42, &prefix));
  EXPECT_EQ(prefix, static_cast<uint16_t>(FourCC("42wb")));
  EXPECT_FALSE(qel::avi::Idx1ChunkPrefix(100, &prefix));
}

// idx1 is searched at the top level only: past the first RIFF chunk further
// RIFF chunks are passed whole.
TEST(Idx1Test, FoundAfterFurtherRiffChunksButNotInsideThem) {
  qel::test::avi::TestFile good;
  ASSERT_TRUE(good.Write(AviLayout{}));
  const uint64_t at = good.info.idx1Position;
  const uint32_t size = qel::test::GetLe32(good.bytes, at + 4);
  const AviChunk idx1{FourCC("idx1"), std::vector<uint8_t>(good.bytes.begin() + at + 8, good.bytes.begin() + at + 8 + size)};
  AviChunk riff{FourCC("RIFF"), {'A', 'V', 'I', 'X'}};
  riff.data.resize(1001, 0);

  AviLayout after;
  after.writeIdx1 = false;
  after.atEnd = {riff, qel::test::MakeJunk(3), idx1};
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(after, &file, &s));
  EXPECT_EQ(qel::test::avi::VideoPositions(s), good.info.framePositions);

  AviLayout inside = after;
  AviChunk riffWithIdx1{FourCC("RIFF"), {'A', 'V', 'I', 'X', 'i', 'd', 'x', '1', 0, 0, 0, 0}};
  qel::test::PutLe32(riffWithIdx1.data, 8, size);
  riffWithIdx1.data.insert(riffWithIdx1.data.end(), idx1.data.begin(), idx1.data.end());
  inside.atEnd = {riffWithIdx1};
  qel::test::avi::TestFile file2;
  CAviStructure s2;
  // Without an index the movie data is walked: the same chunks.
  ASSERT_TRUE(qel::test::avi::BuildAndParse(inside, &file2, &s2));
  EXPECT_EQ(s2.GetAviIndexType(), 0u);
  EXPECT_EQ(qel::test::avi::VideoPositions(s2), good.info.framePositions);
}

// The header frame count neither sizes nor cuts the index: every entry of
// the stream is kept.
TEST(Idx1Test, EntriesBeyondTheHeaderCountAreKept) {
  AviLayout layout;
  layout.frameCount = 9;
  layout.avihTotalFrames = 2;
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetFrameCount(), 9u);
  EXPECT_EQ(s.GetAudioIndex().GetCount(), 9u);
  ExpectIndexesMatch(s, file.info);
}

// Stated size far beyond the file: the entries that exist are read.
TEST(Idx1Test, SizeBeyondTheFile) {
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(AviLayout{}));
  qel::test::PutLe32(file.bytes, file.info.idx1Position + 4, 0xFFFFFFF0u);
  qel::test::PutLe32(file.bytes, 4, 0xFFFFFFF0u);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  ExpectIndexesMatch(s, file.info);
}

// The audio stream has no entries in "idx1": its chunks are found by
// walking the movie data, and the video's with them.
TEST(Idx1Test, AudioMissingFromTheIndexIsFoundInTheMovieData) {
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(AviLayout{}));
  // Turn every "01wb" entry into "03wb".
  const uint32_t size = qel::test::GetLe32(file.bytes, file.info.idx1Position + 4);
  for (uint64_t e = file.info.idx1Position + 8; e < file.info.idx1Position + 8 + size; e += 16)
    if (file.bytes[e + 1] == '1') file.bytes[e + 1] = '3';
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_EQ(s.GetAviIndexType(), 0u);
  ExpectIndexesMatch(s, file.info);
}

TEST(OpenDmlTest, SegmentsFollowTheStandardIndexChunks) {
  AviLayout layout;
  layout.frameCount = 8;
  OpenDml(layout, 3);
  layout.stdIndexBaseBias = 777;
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetVideoIndex().GetSegmentCount(), 3u);
  EXPECT_EQ(s.GetVideoIndex().GetCount(), 8u);
  // Entry 3 is the first of segment 1, in the second RIFF chunk.
  EXPECT_EQ(s.GetVideoIndex().GetPosition(3), file.info.framePositions[3]);
  EXPECT_GT(file.info.framePositions[3], file.info.videoStdIndexPositions[0]);
  ExpectIndexesMatch(s, file.info);
}

TEST(OpenDmlTest, AudioSizesLoseTheKeyFrameBit) {
  AviLayout layout;
  OpenDml(layout, 2);
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  for (uint64_t ix : file.info.audioStdIndexPositions) {
    const uint32_t entries = qel::test::GetLe32(file.bytes, ix + 12);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint64_t sizeAt = ix + 32 + 8 * e + 4;
      qel::test::PutLe32(file.bytes, sizeAt, qel::test::GetLe32(file.bytes, sizeAt) | 0x80000000u);
    }
  }
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  ExpectIndexesMatch(s, file.info);
}

TEST(OpenDmlTest, FirstRecordDecidesTheIndexSource) {
  AviLayout layout;
  OpenDml(layout, 0);
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));

  // Video (record 0) without "indx": "idx1" serves both streams.
  std::vector<uint8_t> noVideoIndx = file.bytes;
  qel::test::PutLe32(noVideoIndx, file.info.videoIndxPosition, FourCC("JUNK"));
  qel::test::avi::TestFile a;
  ASSERT_TRUE(a.Write(noVideoIndx));
  CAviStructure sa;
  ASSERT_TRUE(qel::test::avi::ParseFile(a, &sa));
  EXPECT_EQ(sa.GetAviIndexType(), 1u);
  ExpectIndexesMatch(sa, file.info);

  // Audio without "indx": its OpenDML index cannot be built, so the movie
  // data is walked for both streams.
  std::vector<uint8_t> noAudioIndx = file.bytes;
  qel::test::PutLe32(noAudioIndx, file.info.audioIndxPosition, FourCC("JUNK"));
  qel::test::avi::TestFile b;
  ASSERT_TRUE(b.Write(noAudioIndx));
  CAviStructure sb;
  ASSERT_TRUE(qel::test::avi::ParseFile(b, &sb));
  EXPECT_EQ(sb.GetAviIndexType(), 0u);
  ExpectIndexesMatch(sb, file.info);
}

// A text stream's "indx" comes after an accepted stream's; it must not take
// that stream's place.
TEST(OpenDmlTest, IndxOfAStreamWithoutRecordIsSkipped) {
  AviLayout layout;
  OpenDml(layout, 2);
  layout.hasAudio = false;
  layout.textStreamsAfter = 1;
  layout.textStreamIndx = true;  // one entry, qwOffset 0: an index that cannot be built
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetAviIndexType(), 2u);
  ExpectIndexesMatch(s, file.info);
}

// A super index whose nEntriesInUse claims more than its chunk holds: only
// the entries inside the chunk are read.
TEST(OpenDmlTest, SuperIndexCountBeyondItsChunk) {
  for (uint32_t slots : {0u, 8u}) {
    for (uint32_t claimed : {7u, 1000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "slots " << slots << " claimed " << claimed);
      AviLayout layout;
      OpenDml(layout, 2);
      layout.superIndexSlots = slots;
      qel::test::avi::TestFile file;
      ASSERT_TRUE(file.Write(layout));
      qel::test::PutLe32(file.bytes, file.info.videoIndxPosition + 8 + 4, claimed);
      qel::test::PutLe32(file.bytes, file.info.audioIndxPosition + 8 + 4, claimed);
      ASSERT_TRUE(file.Rewrite());
      CAviStructure s;
      ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
      ExpectIndexesMatch(s, file.info);
      const AVI_STREAM_SLOT& video = s.GetStreamSlot(0);
      ASSERT_TRUE(video.superIndex);
      EXPECT_LE(video.superIndex->nEntriesInUse, std::max(slots, 2u));
    }
  }
}

TEST(OpenDmlTest, StandardIndexCountBeyondTheFile) {
  AviLayout layout;
  OpenDml(layout, 2);
  layout.writeIdx1 = false;
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  // The last standard index chunk ends the file: a huge count reads nothing more.
  const uint64_t last = file.info.audioStdIndexPositions.back();
  ASSERT_EQ(last + 8 + qel::test::GetLe32(file.bytes, last + 4), file.bytes.size());
  qel::test::PutLe32(file.bytes, last + 12, 0xFFFFFFFFu);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  ExpectIndexesMatch(s, file.info);

  // In the first RIFF chunk the count runs over the following chunks: what
  // they hold is read as entries, within the file and bounded by its size.
  qel::test::PutLe32(file.bytes, file.info.videoStdIndexPositions[0] + 12, 0xFFFFFFFFu);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s2;
  if (qel::test::avi::ParseFile(file, &s2)) {
    EXPECT_LE(s2.GetFrameCount(), file.bytes.size() / 8);
  }
}

// Standard index chunks listed over and over claim the same chunks again:
// entries that overlap fail the check, and the movie data gives the frames
// the file holds, however many repeats there are.
TEST(OpenDmlTest, RepeatedStandardIndexChunks) {
  for (uint32_t repeats : {100u, 30000u}) {
    SCOPED_TRACE(repeats);
    AviLayout layout;
    layout.frameCount = 8;
    layout.hasAudio = false;
    OpenDml(layout, 8);
    layout.superIndexSlots = repeats;
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(layout));
    const uint64_t entries = file.info.videoIndxPosition + 8 + 24;
    qel::test::PutLe32(file.bytes, file.info.videoIndxPosition + 8 + 4, repeats);
    for (uint32_t k = 0; k < repeats; ++k) qel::test::PutLe64(file.bytes, entries + 16 * k, file.info.videoStdIndexPositions[0]);
    ASSERT_TRUE(file.Rewrite());
    CAviStructure s;
    ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
    EXPECT_EQ(s.GetAviIndexType(), 0u);
    EXPECT_EQ(qel::test::avi::VideoPositions(s), file.info.framePositions);
  }
}

TEST(OpenDmlTest, StandardIndexOutsideTheFile) {
  AviLayout layout;
  OpenDml(layout, 2);
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  const uint64_t entries = file.info.videoIndxPosition + 8 + 24;
  // Segment 1 of the video points past the end, then nowhere reachable:
  // the frames of the second RIFF chunk are found in its movie list.
  for (uint64_t bad : {uint64_t{file.bytes.size()} + 5, UINT64_MAX - 3}) {
    SCOPED_TRACE(bad);
    qel::test::PutLe64(file.bytes, entries + 16, bad);
    ASSERT_TRUE(file.Rewrite());
    CAviStructure s;
    ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
    EXPECT_EQ(s.GetAviIndexType(), 2u);
    EXPECT_EQ(s.GetIndexReport().videoChunksFound, 2u);
    ExpectIndexesMatch(s, file.info);
  }
  // All of them: no entry, so the movie data is walked.
  qel::test::PutLe64(file.bytes, entries, UINT64_MAX);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_EQ(s.GetAviIndexType(), 0u);
  ExpectIndexesMatch(s, file.info);
}

TEST(OpenDmlTest, BaseOffsetNearTheTopOfTheRange) {
  AviLayout layout;
  OpenDml(layout, 2);
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  qel::test::PutLe64(file.bytes, file.info.videoStdIndexPositions[1] + 20, UINT64_MAX - 10);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  // Positions saturate instead of wrapping to the start of the file: those
  // entries lie outside it and the movie list gives its frames instead.
  EXPECT_EQ(s.GetIndexReport().videoEntriesDropped, 2u);
  EXPECT_FALSE(s.GetIndexReport().cutShort);
  ExpectIndexesMatch(s, file.info);
}

TEST(OpenDmlTest, NoEntries) {
  AviLayout layout;
  OpenDml(layout, 2);
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  // Every video entry's dwOffset 0: all dropped, so the movie data is walked.
  for (uint64_t ix : file.info.videoStdIndexPositions)
    for (uint32_t e = 0; e < 2; ++e) qel::test::PutLe32(file.bytes, ix + 32 + 8 * e, 0);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_EQ(s.GetAviIndexType(), 0u);
  ExpectIndexesMatch(s, file.info);
}

// Hand-made drafts for the rule of dropped frames across segments.
TEST(RepeatOffsetsTest, EmptyEntriesTakeANeighbour) {
  qel::avi::AVI_INDEX_DRAFT d;
  ASSERT_TRUE(d.AllocateSegments(3));
  ASSERT_TRUE(d.AllocateEntries(8));
  // Segment 0 at base 1000: [empty, 10, empty]; segment 1 at base 500 (can
  // reach 1010): [empty, 40]; segment 2 at base 5000 (cannot): [empty, empty, 70].
  const uint32_t offsets[] = {1, 10, 2, 3, 40, 4, 5, 70};
  const uint32_t sizes[] = {0, 9, 0, 0, 9, 0, 0, 9};
  for (int i = 0; i < 8; ++i) {
    d.offsets[i] = offsets[i];
    d.sizes[i] = sizes[i];
  }
  d.segmentCount = 3;
  d.entryCount = 8;
  d.segmentEntryCounts[0] = 3;
  d.segmentEntryCounts[1] = 2;
  d.segmentEntryCounts[2] = 3;
  d.segmentBases[0] = 1000;
  d.segmentBases[1] = 500;
  d.segmentBases[2] = 5000;
  qel::avi::RepeatOffsetsOfEmptyEntries(&d);
  const uint32_t expected[] = {10, 10, 10, 510, 40, 70, 70, 70};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.offsets[i], expected[i]) << "entry " << i;
}

}  // namespace
