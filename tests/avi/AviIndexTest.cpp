// The chunk indexes: positions and sizes from "idx1" (relative or absolute
// offsets) and from OpenDML super and standard indexes, dropped frames, and
// index chunks that lie about their counts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// OpenDML indexes changed in one place: which index the structure ends up
// using, and that its chunks are the file's whatever the change.
using qel::test::avi::TestFile;

struct OpenDmlCase {
  const char* name;
  std::function<void(AviLayout&)> edit;  // after OpenDml(l, 2)
  std::function<void(TestFile&)> damage;
  uint32_t indexType;
  std::optional<uint32_t> videoChunksFound;
  std::optional<uint32_t> videoEntriesDropped;
  std::function<void(const CAviStructure&)> alsoCheck;
};

void PrintTo(const OpenDmlCase& c, std::ostream* os) { *os << c.name; }

void Keep(AviLayout&) {}
void Untouched(TestFile&) {}

// The first entry of the super index whose chunk header is at `indx`.
uint64_t SuperEntries(uint64_t indx) { return indx + 8 + 24; }

// Every standard index entry's size with the delta-frame bit set.
void FlagAudioSizes(TestFile& f) {
  for (uint64_t ix : f.info.audioStdIndexPositions) {
    const uint32_t entries = qel::test::GetLe32(f.bytes, ix + 12);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint64_t sizeAt = ix + 32 + 8 * e + 4;
      qel::test::PutLe32(f.bytes, sizeAt, qel::test::GetLe32(f.bytes, sizeAt) | 0x80000000u);
    }
  }
}

// The super index of both streams claims `claimed` entries.
std::function<void(TestFile&)> ClaimSuperEntries(uint32_t claimed) {
  return [claimed](TestFile& f) {
    qel::test::PutLe32(f.bytes, f.info.videoIndxPosition + 8 + 4, claimed);
    qel::test::PutLe32(f.bytes, f.info.audioIndxPosition + 8 + 4, claimed);
  };
}

// Video super index entries from `first` on point at `where`.
std::function<void(TestFile&)> PointVideoSegments(uint32_t first, std::function<uint64_t(const TestFile&)> where) {
  return [first, where](TestFile& f) {
    const uint64_t to = where(f);
    for (uint32_t k = first; k < f.info.videoStdIndexPositions.size(); ++k)
      qel::test::PutLe64(f.bytes, SuperEntries(f.info.videoIndxPosition) + 16 * k, to);
  };
}

std::function<void(const CAviStructure&)> SuperIndexAtMost(uint32_t entries) {
  return [entries](const CAviStructure& s) {
    const AVI_STREAM_SLOT& video = s.GetStreamSlot(0);
    ASSERT_TRUE(video.superIndex);
    EXPECT_LE(video.superIndex->nEntriesInUse, entries);
  };
}

// The first super index entry repeated `repeats` times over reserved room.
OpenDmlCase RepeatedStandardIndex(const char* name, uint32_t repeats) {
  return {name,
          [repeats](AviLayout& l) {
            l.frameCount = 8;
            l.hasAudio = false;
            l.framesPerRiff = 8;
            l.superIndexSlots = repeats;
          },
          [repeats](TestFile& f) {
            qel::test::PutLe32(f.bytes, f.info.videoIndxPosition + 8 + 4, repeats);
            for (uint32_t k = 0; k < repeats; ++k)
              qel::test::PutLe64(f.bytes, SuperEntries(f.info.videoIndxPosition) + 16 * k,
                                 f.info.videoStdIndexPositions[0]);
          },
          0, {}, {}, {}};
}

const OpenDmlCase kOpenDmlCases[] = {
    // The key-frame bit is no part of an audio chunk's size.
    {"AudioSizesLoseTheKeyFrameBit", Keep, FlagAudioSizes, 2, {}, {}, {}},
    // Record 0 decides the index source for every stream: video without
    // "indx" reads "idx1" for both; audio without "indx" cannot be built
    // from OpenDML, so the movie data is walked for both.
    {"VideoWithoutIndxReadsIdx1", [](AviLayout& l) { l.framesPerRiff = 0; },
     [](TestFile& f) { qel::test::PutLe32(f.bytes, f.info.videoIndxPosition, FourCC("JUNK")); }, 1, {}, {}, {}},
    {"AudioWithoutIndxWalksTheMovieData", [](AviLayout& l) { l.framesPerRiff = 0; },
     [](TestFile& f) { qel::test::PutLe32(f.bytes, f.info.audioIndxPosition, FourCC("JUNK")); }, 0, {}, {}, {}},
    // A text stream's "indx" (one entry, qwOffset 0) after an accepted
    // stream's must not take that stream's place.
    {"IndxOfAStreamWithoutRecordIsSkipped",
     [](AviLayout& l) {
       l.hasAudio = false;
       l.textStreamsAfter = 1;
       l.textStreamIndx = true;
     },
     Untouched, 2, {}, {}, {}},
    // nEntriesInUse beyond its chunk: only the entries inside it are read.
    {"SuperIndexCount7", Keep, ClaimSuperEntries(7), 2, {}, {}, SuperIndexAtMost(2)},
    {"SuperIndexCount1000", Keep, ClaimSuperEntries(1000), 2, {}, {}, SuperIndexAtMost(2)},
    {"SuperIndexCountMax", Keep, ClaimSuperEntries(0xFFFFFFFFu), 2, {}, {}, SuperIndexAtMost(2)},
    {"SuperIndexCount7InRoomFor8", [](AviLayout& l) { l.superIndexSlots = 8; }, ClaimSuperEntries(7), 2, {}, {},
     SuperIndexAtMost(8)},
    {"SuperIndexCount1000InRoomFor8", [](AviLayout& l) { l.superIndexSlots = 8; }, ClaimSuperEntries(1000), 2, {}, {},
     SuperIndexAtMost(8)},
    {"SuperIndexCountMaxInRoomFor8", [](AviLayout& l) { l.superIndexSlots = 8; }, ClaimSuperEntries(0xFFFFFFFFu), 2,
     {}, {}, SuperIndexAtMost(8)},
    // Segment 1 of the video points past the end, or nowhere reachable: the
    // frames of the second RIFF chunk are found in its movie list.
    {"StandardIndexPastTheEnd", Keep, PointVideoSegments(1, [](const TestFile& f) { return f.bytes.size() + 5; }), 2,
     2u, {}, {}},
    {"StandardIndexNowhere", Keep, PointVideoSegments(1, [](const TestFile&) { return UINT64_MAX - 3; }), 2, 2u, {},
     {}},
    // All of them: no entry, so the movie data is walked.
    {"NoStandardIndexInTheFile", Keep, PointVideoSegments(0, [](const TestFile&) { return UINT64_MAX; }), 0, {}, {},
     {}},
    // Positions saturate instead of wrapping to the start of the file: those
    // entries lie outside it and the movie list gives its frames instead.
    {"BaseOffsetNearTheTopOfTheRange", Keep,
     [](TestFile& f) { qel::test::PutLe64(f.bytes, f.info.videoStdIndexPositions[1] + 20, UINT64_MAX - 10); }, 2, {},
     2u, [](const CAviStructure& s) { EXPECT_FALSE(s.GetIndexReport().cutShort); }},
    // Every video entry's dwOffset 0: all dropped, so the movie data is walked.
    {"NoEntries", Keep,
     [](TestFile& f) {
       for (uint64_t ix : f.info.videoStdIndexPositions)
         for (uint32_t e = 0; e < 2; ++e) qel::test::PutLe32(f.bytes, ix + 32 + 8 * e, 0);
     },
     0, {}, {}, {}},
    // Standard index chunks listed over and over claim the same chunks
    // again: entries that overlap fail the check, and the movie data gives
    // the frames the file holds, however many repeats there are.
    RepeatedStandardIndex("RepeatedStandardIndex100", 100),
    RepeatedStandardIndex("RepeatedStandardIndex30000", 30000),
};

class OpenDmlChangeTest : public testing::TestWithParam<OpenDmlCase> {};

TEST_P(OpenDmlChangeTest, ChunksAreTheFilesWhicheverIndexIsUsed) {
  const OpenDmlCase& c = GetParam();
  AviLayout layout;
  OpenDml(layout, 2);
  c.edit(layout);
  TestFile file;
  ASSERT_TRUE(file.Write(layout));
  c.damage(file);
  ASSERT_TRUE(file.Rewrite());
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  EXPECT_EQ(s.GetAviIndexType(), c.indexType);
  if (c.videoChunksFound) {
    EXPECT_EQ(s.GetIndexReport().videoChunksFound, *c.videoChunksFound);
  }
  if (c.videoEntriesDropped) {
    EXPECT_EQ(s.GetIndexReport().videoEntriesDropped, *c.videoEntriesDropped);
  }
  ExpectIndexesMatch(s, file.info);
  if (c.alsoCheck) c.alsoCheck(s);
}

INSTANTIATE_TEST_SUITE_P(Changes, OpenDmlChangeTest, testing::ValuesIn(kOpenDmlCases),
                         [](const testing::TestParamInfo<OpenDmlCase>& info) { return std::string(info.param.name); });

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
