// Indexes that cannot be trusted: entries checked against the file, chunks
// found by walking the movie data where the index is missing, damaged or
// ends before the data does. Each fault is a regression test named after
// it; every file is also parsed in memory, whole and in small pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "QelDvEngine.h"
#include "avi/read/AviIndexCheck.h"
#include "avi/read/AviMovieWalk.h"

using qel::test::AviLayout;
using qel::test::FourCC;
using qel::test::Idx1Offsets;

namespace {

using qel::test::avi::ServedFrames;

std::vector<int64_t> Frames(int64_t from, int64_t count) {
  std::vector<int64_t> frames;
  for (int64_t f = from; f < from + count; ++f) frames.push_back(f);
  return frames;
}

// All audio the reader delivers.
std::vector<uint8_t> AllAudio(CDvAviReader& reader) {
  const uint64_t samples = reader.GetAudioSampleCount();
  std::vector<uint8_t> pcm(static_cast<size_t>(samples * 4));
  uint64_t n = samples;
  EXPECT_TRUE(reader.ReadAudioSamples(0, &n, pcm.data()));
  EXPECT_EQ(n, samples);
  pcm.resize(static_cast<size_t>(n * 4));
  return pcm;
}

// Opens `file` (on disk), checking the parse in memory and in pieces too.
void Open(qel::test::avi::TestFile& file, CDvAviReader* reader) {
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
  ASSERT_TRUE(qel::test::avi::OpenReader(file, reader));
}

// The complete frames and audio chunks of a built file cut at `cut`.
struct Complete {
  uint32_t frames = 0;
  uint64_t audioBytes = 0;
};
Complete CompleteBefore(const qel::test::AviBuildInfo& info, uint64_t cut) {
  Complete c;
  for (size_t i = 0; i < info.framePositions.size(); ++i)
    if (info.framePositions[i] + info.frameSizes[i] <= cut) ++c.frames;
  for (size_t i = 0; i < info.audioPositions.size(); ++i)
    if (info.audioPositions[i] + info.audioSizes[i] <= cut) c.audioBytes += info.audioSizes[i];
  return c;
}

// A capture cut short before its index was written used to be refused as
// no DV AVI. Cut anywhere after the first frame, it opens with every
// complete frame and every complete audio chunk, the index kind 0.
TEST(IndexRecoveryTest, CaptureCutBeforeItsIndexOpensWithEveryCompleteFrame) {
  for (const bool openDml : {false, true}) {
    AviLayout layout;
    layout.frameCount = 6;
    layout.writeOpenDml = openDml;
    layout.framesPerRiff = openDml ? 2 : 0;
    qel::test::avi::TestFile whole;
    ASSERT_TRUE(whole.Write(layout));
    const qel::test::AviBuildInfo& info = whole.info;
    // Cuts inside frames, audio chunks, chunk headers, index chunks and at
    // chunk boundaries.
    std::vector<uint64_t> cuts;
    for (size_t i = 0; i < info.framePositions.size(); ++i) {
      cuts.push_back(info.framePositions[i] + info.frameSizes[i]);
      cuts.push_back(info.framePositions[i] + 7777);
      cuts.push_back(info.framePositions[i] - 5);
    }
    for (uint64_t p : info.audioPositions) cuts.push_back(p + 3);
    cuts.push_back(info.fileSize - 9);
    for (const uint64_t cut : cuts) {
      SCOPED_TRACE(testing::Message() << (openDml ? "OpenDML" : "idx1") << " cut at " << cut);
      const Complete complete = CompleteBefore(info, cut);
      if (complete.frames == 0 || complete.audioBytes == 0) continue;
      qel::test::avi::TestFile file;
      ASSERT_TRUE(file.Write(std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + cut)));
      CDvAviReader reader;
      Open(file, &reader);
      EXPECT_EQ(ServedFrames(reader), Frames(0, complete.frames));
      EXPECT_EQ(reader.GetAudioSampleCount() * 4, complete.audioBytes);
      EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, complete.audioBytes));
    }
  }
}

// An index that leaves out one frame in the middle (its entry dropped, the
// rest whole and right) lost that frame without a word, and in a file with
// separate sound every later frame was served beside the sound of the one
// after it. The room the index leaves between two chunks is walked and the
// frame served in its place.
TEST(IndexRecoveryTest, FrameTheIndexLeavesOutIsServedInItsPlace) {
  struct Case {
    const char* name;
    qel::test::AviKind kind;
    bool openDml;
  };
  for (const Case& c : {Case{"type 1, idx1", qel::test::AviKind::Type1, false},
                        Case{"type 2, idx1", qel::test::AviKind::Type2, false},
                        Case{"type 2, OpenDML", qel::test::AviKind::Type2, true}}) {
    SCOPED_TRACE(c.name);
    AviLayout layout;
    layout.kind = c.kind;
    layout.frameCount = 6;
    layout.writeOpenDml = c.openDml;
    layout.writeIdx1 = !c.openDml;
    layout.framesPerRiff = c.openDml ? 3 : 0;
    qel::test::avi::TestFile whole;
    ASSERT_TRUE(whole.Write(layout));
    const qel::test::AviBuildInfo& info = whole.info;
    std::vector<uint8_t> bytes = whole.bytes;
    const uint32_t dropped = c.openDml ? 4 : 3;  // the middle one of the second RIFF's three
    if (c.openDml) {
      // The entry out of the second RIFF's "ix00", the count one less.
      const uint64_t ix = info.videoStdIndexPositions[1];
      const uint64_t entries = ix + 32, entry = entries + 8 * (dropped - 3);
      const uint32_t inUse = qel::test::GetLe32(bytes, ix + 12);
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(entry), bytes.begin() + static_cast<std::ptrdiff_t>(entry + 8));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(entries + 8 * (inUse - 1)), 8, 0);
      qel::test::PutLe32(bytes, ix + 12, inUse - 1);
    } else {
      // The frame's "idx1" entry cut out, the chunk and the RIFF made shorter.
      const uint64_t idx1 = info.idx1Position;
      const uint32_t size = qel::test::GetLe32(bytes, idx1 + 4);
      uint64_t entry = idx1 + 8;
      uint32_t frame = 0;
      for (; entry < idx1 + 8 + size; entry += 16) {
        if (qel::test::GetLe32(bytes, entry + 12) != info.frameSizes[0]) continue;  // a sound chunk's
        if (frame++ == dropped) break;
      }
      ASSERT_LT(entry, idx1 + 8 + size);
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(entry), bytes.begin() + static_cast<std::ptrdiff_t>(entry + 16));
      qel::test::PutLe32(bytes, idx1 + 4, size - 16);
      qel::test::PutLe32(bytes, 4, qel::test::GetLe32(bytes, 4) - 16);
    }
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(bytes));
    CDvAviReader reader;
    Open(file, &reader);
    EXPECT_EQ(ServedFrames(reader), Frames(0, 6));
    EXPECT_EQ(reader.GetStructure().GetIndexReport().videoChunksFound, 1u);
    if (c.kind == qel::test::AviKind::Type2) {
      EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, info.audioBytes));
    }
  }
}

// A capture still being written: no index yet and RIFF and list sizes 0.
// It opens, and opening it again later sees the frames written since.
TEST(IndexRecoveryTest, CaptureStillBeingWrittenOpensAndGrows) {
  AviLayout layout;
  layout.frameCount = 8;
  layout.writeIdx1 = false;
  layout.sizesUnwritten = true;
  qel::test::avi::TestFile whole;
  ASSERT_TRUE(whole.Write(layout));
  for (const uint32_t written : {1u, 3u, 8u}) {
    SCOPED_TRACE(written);
    const uint64_t end = whole.info.audioPositions[written - 1] + whole.info.audioSizes[written - 1];
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + end)));
    CDvAviReader reader;
    Open(file, &reader);
    EXPECT_EQ(reader.GetAviIndexType(), 0u);
    EXPECT_FALSE(reader.GetStructure().GetIndexReport().fileIndexUsed);
    EXPECT_EQ(ServedFrames(reader), Frames(0, written));
    EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, uint64_t{written} * 7680));
  }
}

// An OpenDML file cut inside a later RIFF chunk counted neither the header's
// frames nor the true ones (its last standard index was never written): the
// frames of that RIFF chunk are found by walking its movie list.
TEST(IndexRecoveryTest, OpenDmlCutInsideALaterRiffCountsTheFramesPresent) {
  AviLayout layout;
  layout.frameCount = 12;
  layout.writeOpenDml = true;
  layout.framesPerRiff = 4;
  qel::test::avi::TestFile whole;
  ASSERT_TRUE(whole.Write(layout));
  const uint64_t cut = whole.info.framePositions[10] + 100;  // inside frame 10, RIFF 2
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + cut)));
  CDvAviReader reader;
  Open(file, &reader);
  EXPECT_EQ(reader.GetAviIndexType(), 2u);
  const AVI_INDEX_REPORT& report = reader.GetStructure().GetIndexReport();
  EXPECT_TRUE(report.fileIndexUsed);
  EXPECT_EQ(report.videoChunksFound, 2u);  // frames 8 and 9
  EXPECT_TRUE(report.cutShort);
  EXPECT_EQ(ServedFrames(reader), Frames(0, 10));
  EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 10 * 7680));
}

// GetRawFrame returned success with other bytes when an index entry pointed
// elsewhere. Entries that claim another frame's chunk or the middle of one
// overlap it: the movie data is walked instead and every frame is served.
TEST(IndexRecoveryTest, EntryPointingElsewhereServesTheFramesTheFileHolds) {
  for (const int64_t shift : {int64_t{0}, int64_t{1000}, int64_t{-7688}}) {
    SCOPED_TRACE(shift);
    qel::test::avi::TestFile file;
    AviLayout layout;
    layout.frameCount = 6;
    ASSERT_TRUE(file.Write(layout));
    // Video entry 3 (idx1 entry 6: frames and audio alternate) points at
    // frame 2's chunk (shift 0), into frame 3, or at audio chunk 2.
    const uint64_t entry = file.info.idx1Position + 8 + 16 * 6;
    const uint32_t frame2 = qel::test::GetLe32(file.bytes, entry - 32 + 8);
    qel::test::PutLe32(file.bytes, entry + 8, static_cast<uint32_t>(shift == 0 ? frame2 : qel::test::GetLe32(file.bytes, entry + 8) + shift));
    ASSERT_TRUE(file.Rewrite());
    CDvAviReader reader;
    Open(file, &reader);
    EXPECT_EQ(reader.GetAviIndexType(), 0u);
    EXPECT_EQ(ServedFrames(reader), Frames(0, 6));
    EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 6 * 7680));
  }
}

// An entry of a frame in the middle that points past the end of the file was
// taken for the tail of a capture cut short: it was dropped and the frame
// lost, though its chunk is in the file. Good entries after it show the index
// is damaged, and the movie data gives every frame.
TEST(IndexRecoveryTest, EntryPastTheEndBeforeGoodEntriesLosesNoFrame) {
  qel::test::avi::TestFile file;
  AviLayout layout;
  layout.frameCount = 6;
  ASSERT_TRUE(file.Write(layout));
  const uint64_t entry = file.info.idx1Position + 8 + 16 * 4;  // video entry 2
  qel::test::PutLe32(file.bytes, entry + 8, 0x7FFFFFF0u);
  ASSERT_TRUE(file.Rewrite());
  CDvAviReader reader;
  Open(file, &reader);
  EXPECT_EQ(ServedFrames(reader), Frames(0, 6));
  EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 6 * 7680));
}

// An entry that points into bytes no other entry claims (bytes that are no
// chunk) and that the spread of header checks at open does not reach. When
// it leaves no room where a frame could lie (it points 40 bytes into its own
// chunk, 100 bytes of garbage before the next), the header check of the
// read refuses it rather than serving them. When the garbage leaves room
// for a frame, that room is walked, the frame found there served in the
// entry's place and the entry, whose header is read then, dropped.
TEST(IndexRecoveryTest, EntryPointingElsewhereIsCheckedWhenServed) {
  for (const uint32_t garbage : {100u, 144100u}) {
    SCOPED_TRACE(garbage);
    const bool room = garbage > DVENGINE_FRAME_SIZE_625;
    AviLayout layout;
    layout.frameCount = 40;
    layout.hasAudio = false;
    layout.garbageBeforeFrames = {{18, garbage}};
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(layout));
    const uint64_t target = file.info.framePositions[17] + 40;
    qel::test::PutLe32(file.bytes, file.info.idx1Position + 8 + 16 * 17 + 8,
                       static_cast<uint32_t>(target - file.info.moviFourCCPosition));
    ASSERT_TRUE(file.Rewrite());
    CDvAviReader reader;
    Open(file, &reader);
    std::vector<int64_t> expected = Frames(0, 40);
    if (!room) expected[17] = -1;
    EXPECT_EQ(ServedFrames(reader), expected);
    const AVI_INDEX_REPORT& report = reader.GetStructure().GetIndexReport();
    EXPECT_EQ(report.videoChunksFound, room ? 1u : 0u);
    EXPECT_EQ(report.videoEntriesDropped, room ? 1u : 0u);
  }
}

// An "idx1" audio entry of size 0xFFFFFFFF made a 1.2-second file report six
// hours of audio and serve video bytes as PCM.
TEST(IndexRecoveryTest, AudioEntryOfHugeSizeReportsTheTrueAudio) {
  AviLayout layout;
  layout.frameCount = 5;
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  qel::test::PutLe32(file.bytes, file.info.idx1Position + 8 + 16 * 3 + 12, 0xFFFFFFFFu);  // audio entry 1
  ASSERT_TRUE(file.Rewrite());
  CDvAviReader reader;
  Open(file, &reader);
  EXPECT_EQ(reader.GetAudioSampleCount(), 5u * 1920u);
  EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 5 * 7680));
  EXPECT_EQ(ServedFrames(reader), Frames(0, 5));
}

// A 1-byte audio chunk shifted every later sample by one byte: sizes are cut
// to whole sample frames.
TEST(IndexRecoveryTest, OneByteAudioChunkDoesNotShiftLaterSamples) {
  AviLayout layout;
  layout.frameCount = 4;
  const std::vector<uint32_t> samples = {1920, 0, 1920, 1920};  // chunk 1: one byte
  layout.audioData = [&](uint32_t chunk) {
    std::vector<uint8_t> bytes(chunk == 1 ? 1 : samples[chunk] * 4);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(chunk * 50 + k % 4);
    return bytes;
  };
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  Open(file, &reader);
  std::vector<uint8_t> expected;
  for (uint32_t chunk : {0u, 2u, 3u}) {
    const std::vector<uint8_t> bytes = layout.audioData(chunk);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(AllAudio(reader), expected);
}

// An OpenDML standard index whose nEntriesInUse is 0x7FFFFFFF was read past
// its own chunk (a 58-frame file reported 175 frames).
TEST(IndexRecoveryTest, StandardIndexCountNeverReachesPastItsChunk) {
  AviLayout layout;
  layout.frameCount = 9;
  layout.writeOpenDml = true;
  layout.framesPerRiff = 3;
  layout.stdIndexAtMoviStart = true;  // frames follow the index chunk
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  for (uint64_t ix : file.info.videoStdIndexPositions) qel::test::PutLe32(file.bytes, ix + 12, 0x7FFFFFFFu);
  ASSERT_TRUE(file.Rewrite());
  CDvAviReader reader;
  Open(file, &reader);
  EXPECT_EQ(reader.GetAviIndexType(), 2u);
  EXPECT_EQ(ServedFrames(reader), Frames(0, 9));
}

// A zero-size first video entry (a dropped first frame) garbled all of the
// audio: relative or absolute offsets were decided per stream from that
// stream's first entry. They are decided once per file, by chunk headers.
TEST(IndexRecoveryTest, ZeroSizeFirstVideoEntryKeepsTheAudioExact) {
  for (const Idx1Offsets offsets : {Idx1Offsets::RelativeToMovi, Idx1Offsets::Absolute}) {
    for (const bool audioFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << (offsets == Idx1Offsets::Absolute ? "absolute" : "relative")
                                      << (audioFirst ? " audio chunk first" : ""));
      AviLayout layout;
      layout.frameCount = 5;
      layout.zeroSizeFrames = {0};
      layout.idx1Offsets = offsets;
      layout.audioChunkBeforeFrame = audioFirst;
      qel::test::avi::TestFile file;
      ASSERT_TRUE(file.Write(layout));
      CDvAviReader reader;
      Open(file, &reader);
      EXPECT_EQ(reader.GetAviIndexType(), 1u);
      EXPECT_EQ(qel::test::avi::AudioPositions(reader.GetStructure()), file.info.audioPositions);
      EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 5 * 7680));
      EXPECT_EQ(ServedFrames(reader), (std::vector<int64_t>{1, 1, 2, 3, 4}));
    }
  }
}

// Bytes that are no chunk between chunks, JUNK and odd-sized padded chunks:
// the walk crosses them and finds every frame.
TEST(IndexRecoveryTest, WalkCrossesGarbageJunkAndPadding) {
  AviLayout layout;
  layout.frameCount = 6;
  layout.writeIdx1 = false;
  layout.inMoviFirst = {qel::test::MakeJunk(33), qel::test::MakeInfoList()};
  layout.garbageBeforeFrames = {{2, 1000}, {4, 2}, {5, 300000}};
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  Open(file, &reader);
  const AVI_INDEX_REPORT& report = reader.GetStructure().GetIndexReport();
  EXPECT_EQ(report.bytesCrossed, 1000u + 2u + 300000u);
  EXPECT_EQ(ServedFrames(reader), Frames(0, 6));
  EXPECT_EQ(AllAudio(reader), qel::test::avi::ExpectedAudio(0, 6 * 7680));
  EXPECT_EQ(qel::test::avi::VideoPositions(reader.GetStructure()), file.info.framePositions);
}

// Garbage beyond the search window ends the walk there: what came before
// is kept, nothing after is invented.
TEST(IndexRecoveryTest, WalkSearchIsBounded) {
  AviLayout layout;
  layout.frameCount = 3;
  layout.writeIdx1 = false;
  layout.hasAudio = false;
  layout.garbageBeforeFrames = {{2, qel::avi::kResyncWindow + 64}};
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  Open(file, &reader);
  EXPECT_EQ(ServedFrames(reader), Frames(0, 2));
}

TEST(IndexCheckTest, ChunkHeaderRule) {
  const uint8_t header[8] = {'0', '1', 'w', 'b', 0x00, 0x1E, 0, 0};  // 7680 bytes
  const uint16_t prefix = '0' | '1' << 8;
  EXPECT_TRUE(qel::avi::IsChunkHeaderOf(header, prefix, 7680, 7680));
  EXPECT_TRUE(qel::avi::IsChunkHeaderOf(header, prefix, 7677, 7680));
  EXPECT_FALSE(qel::avi::IsChunkHeaderOf(header, prefix, 7681, 7690));
  EXPECT_FALSE(qel::avi::IsChunkHeaderOf(header, '0' | '0' << 8, 7680, 7680));
}

TEST(IndexCheckTest, OverlapRule) {
  using qel::avi::AVI_CHUNK_LIST;
  const AVI_CHUNK_LIST video = {{108, 100}, {316, 100}};
  EXPECT_TRUE(qel::avi::ChunksDoNotOverlap(video, {{216, 92}}));   // exactly between
  EXPECT_TRUE(qel::avi::ChunksDoNotOverlap(video, {{216, 91}}));   // odd: padded
  EXPECT_FALSE(qel::avi::ChunksDoNotOverlap(video, {{216, 93}}));  // pad byte runs into the next header
  EXPECT_FALSE(qel::avi::ChunksDoNotOverlap(video, {{208, 10}}));  // its header inside chunk 0
  EXPECT_FALSE(qel::avi::ChunksDoNotOverlap({{316, 100}, {108, 100}, {316, 100}}, {}));  // twice the same
  EXPECT_TRUE(qel::avi::ChunksDoNotOverlap({{316, 100}, {108, 100}}, {{216, 0}}));     // any order; empty ones
}

TEST(IndexCheckTest, DropRules) {
  qel::avi::AVI_CHUNK_LIST chunks = {{8, 100}, {200, 0}, {300, 801}, {4, 10}, {UINT64_MAX - 3, 10}, {1092, 8}};
  uint64_t first = 0;
  EXPECT_EQ(qel::avi::DropChunksBeyondTheFile(&chunks, 1100, &first), 3u);
  EXPECT_EQ(first, 4u);
  ASSERT_EQ(chunks.size(), 3u);
  // Beyond the file only at the end of the index: a file cut short.
  EXPECT_TRUE(qel::avi::OnlyTheLastEntriesLieBeyondTheFile({{8, 100}, {200, 0}, {1000, 200}, {1300, 8}}, 1100));
  EXPECT_TRUE(qel::avi::OnlyTheLastEntriesLieBeyondTheFile({{8, 100}, {1000, 200}, {500, 0}}, 1100));
  EXPECT_FALSE(qel::avi::OnlyTheLastEntriesLieBeyondTheFile({{8, 100}, {1000, 200}, {500, 8}}, 1100));
  EXPECT_EQ(qel::avi::DropChunksOfOtherSize(&chunks, 8), 1u);
  // Both DV frame sizes are frames of a DV file; any other size is not.
  for (const uint32_t size : {120000u, 144000u}) {
    qel::avi::AVI_CHUNK_LIST mixed = {{8, 144000}, {144016, 120000}, {264024, 0}, {264032, 100000}, {364040, size}};
    EXPECT_EQ(qel::avi::DropChunksOfOtherSize(&mixed, size), 1u) << size;
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[3].size, size);
  }
  qel::avi::AVI_CHUNK_LIST audio = {{8, 7683}, {8000, 1}, {9000, 7680}};
  qel::avi::CutToWholeSampleFrames(&audio, 4);
  EXPECT_EQ(audio[0].size, 7680u);
  EXPECT_EQ(audio[1].size, 0u);
  EXPECT_EQ(audio[2].size, 7680u);
}

}  // namespace

// An empty audio chunk holds no samples: the movie walk counted one as a
// chunk found, so an index that left it out was taken for one that ends
// before the data and read entry by entry, and a file without an index
// reported one audio chunk more than it holds. Past the index and in a walk
// without one, it is passed like JUNK and the samples stay the same.
TEST(IndexRecoveryTest, EmptyAudioChunkCountsAsNoChunkFound) {
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "idx1 without the empty chunk" : "no index");
    AviLayout layout;
    layout.frameCount = 4;
    layout.audioChunkSizes = {7680, 7680, 0, 7680, 7680, 0};  // the last one after the last frame
    layout.writeIdx1 = indexed;
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(layout));
    if (indexed) {
      // Entries: frame and audio chunk alternate, the last audio chunk last;
      // it becomes an entry of a stream the file does not have.
      qel::test::PutLe32(file.bytes, file.info.idx1Position + 8 + 16 * 9, FourCC("99wb"));
      ASSERT_TRUE(file.Rewrite());
    }
    CDvAviReader reader;
    Open(file, &reader);
    const AVI_INDEX_REPORT& report = reader.GetStructure().GetIndexReport();
    EXPECT_EQ(report.fileIndexUsed, indexed);
    EXPECT_EQ(report.audioChunksFound, indexed ? 0u : 4u);
    EXPECT_EQ(report.videoChunksFound, indexed ? 0u : 4u);
    EXPECT_EQ(reader.GetAudioSampleCount(), 4u * 1920u);
    EXPECT_EQ(ServedFrames(reader), Frames(0, 4));
  }
}
