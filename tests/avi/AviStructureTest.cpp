// The header walk and the stream rules: which files are accepted as DV AVI,
// and what the walk keeps of them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AviTestFiles.h"
#include "QelDvEngine.h"

using qel::test::AviChunk;
using qel::test::AviKind;
using qel::test::AviLayout;
using qel::test::DvSystem;
using qel::test::FourCC;

namespace {

// One row of the acceptance table. The edit turns a default layout into the file under test, and
// the other fields say what the parser must report. For a refused file only accepted counts, so
// such rows fill streams and type1 with placeholders.
struct LayoutCase {
  const char* name;
  // Runs on a default AviLayout. A row for the 525-line system assigns l = Ntsc() first, since
  // that assignment replaces the whole layout and would wipe out edits made before it.
  std::function<void(AviLayout&)> edit;
  bool accepted;
  uint32_t streams;  // accepted streams, when accepted
  bool type1;
  int64_t frames = -1;  // frames found when not all the layout's (-1: all)
};

// Default layout switched to the 525-line system. The rows that start from it change one or two
// fields, so the verdict hangs on those fields.
AviLayout Ntsc() {
  AviLayout l;
  l.system = DvSystem::System525_60;
  return l;
}

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(AcceptanceTest, ParseDecides) {
  const LayoutCase& c = GetParam();
  AviLayout layout;
  c.edit(layout);
  qel::test::avi::TestFile file;
  CAviStructure s;
  // Fatal on purpose: with the wrong verdict, the checks below would look at a structure in a
  // state they don't expect.
  ASSERT_EQ(qel::test::avi::BuildAndParse(layout, &file, &s), c.accepted);
  // A refused file must leave nothing half-collected: no streams, both stream slots at -1, no
  // frames and an empty video index.
  if (!c.accepted) {
    EXPECT_EQ(s.GetStreamCount(), 0u);
    EXPECT_EQ(s.GetVideoStream(), -1);
    EXPECT_EQ(s.GetAudioStream(), -1);
    EXPECT_EQ(s.GetFrameCount(), 0u);
    EXPECT_EQ(s.GetVideoIndex().GetCount(), 0u);
    return;
  }
  EXPECT_EQ(s.GetStreamCount(), c.streams);
  EXPECT_EQ(s.IsDvType1(), c.type1);
  EXPECT_EQ(s.GetFrameCount(), c.frames < 0 ? layout.frameCount : c.frames);
  EXPECT_EQ(s.GetFrameSize(), file.info.frameSize);
  // A row with its own frame count describes a cut file, which may lack audio chunks too, so the
  // audio total is compared just for rows that expect all the frames.
  if (c.frames < 0) {
    EXPECT_EQ(s.GetAudioByteCount(), qel::test::avi::WholeSampleFrameBytes(file.info.audioSizes));
  }
}

// The name of a row becomes part of its test name, so it must be unique and made of letters and
// digits. Fields run in the order name, edit, accepted, streams, type1, and optionally frames.
const LayoutCase kCases[] = {
    // Accepted files.
    {"Type2Pal", [](AviLayout&) {}, true, 2, false},
    {"Type2NtscVideoOnly",
     [](AviLayout& l) {
       l = Ntsc();
       l.hasAudio = false;
     },
     true, 1, false},
    {"Type1Pal", [](AviLayout& l) { l.kind = AviKind::Type1; }, true, 1, true},
    {"Type1Ntsc",
     [](AviLayout& l) {
       l = Ntsc();
       l.kind = AviKind::Type1;
     },
     true, 1, true},
    {"AudioStreamFirstWith16ByteFormat", [](AviLayout& l) { l.audioStreamFirst = true; }, true, 2, false},
    {"ExtensibleAudio",
     [](AviLayout& l) {
       // 0xFFFE is the extensible format tag. Its 40-byte strf is the 18-byte base plus the 22
       // bytes that cbSize announces.
       l.audioFormat.formatTag = 0xFFFE;
       l.audioFormat.strfSize = 40;
       l.audioFormat.cbSize = 22;
     },
     true, 2, false},
    {"HandlerDsvd", [](AviLayout& l) { l.videoHandler = FourCC("dsvd"); }, true, 2, false},
    {"NoHandlerBitmapDvsd", [](AviLayout& l) { l.videoHandler = 0; }, true, 2, false},
    {"NoHandlerType1DvInfo",
     [](AviLayout& l) {
       // With no handler to go by, the format chunk has to identify the stream as DV. Here that is
       // the DV info of a type 1 stream, where the row above relies on the bitmap's compression
       // code.
       l.kind = AviKind::Type1;
       l.videoHandler = 0;
     },
     true, 1, true},
    {"NtscPeriodOneBelow",
     [](AviLayout& l) {
       l = Ntsc();
       // The exact period is 1001/30000 s, or 33366.67 microseconds. 33365 and 33367 lie one
       // either side of 33366 and pass; 33368 with a zero rate is refused further down.
       l.microSecPerFrame = 33365;
     },
     true, 2, false},
    {"NtscPeriodOneAbove",
     [](AviLayout& l) {
       l = Ntsc();
       l.microSecPerFrame = 33367;
     },
     true, 2, false},
    {"NtscTimingFromRate",
     [](AviLayout& l) {
       l = Ntsc();
       // A zero period says nothing about the system, so the timing must come from the stream
       // header: 1001 / 30000 = 0.0333667 s per frame.
       l.microSecPerFrame = 0;
       l.videoScale = 1001;
       l.videoRate = 30000;
     },
     true, 2, false},
    {"PalPeriodOffButRateExact", [](AviLayout& l) { l.microSecPerFrame = 40001; }, true, 2, false},
    {"MainHeaderZeroSizeBitmapDecides",
     [](AviLayout& l) {
       // Zero width and height in the main header don't count as a mismatch; the size is then
       // taken from the bitmap header. The refused row with biHeight 480 shows that the bitmap is
       // really consulted.
       l.avihWidth = 0;
       l.avihHeight = 0;
     },
     true, 2, false},
    {"MainHeaderZeroSizeType1DvInfoDecides",
     [](AviLayout& l) {
       l.kind = AviKind::Type1;
       l.avihWidth = 0;
       l.avihHeight = 0;
     },
     true, 1, true},
    {"FrameCountOnlyInDmlh",
     [](AviLayout& l) {
       l.avihTotalFrames = 0;
       l.writeDmlh = true;
     },
     true, 2, false},
    {"HeaderCountBelowIndex", [](AviLayout& l) { l.avihTotalFrames = 1; }, true, 2, false},
    {"InfoAndJunkInHeaderList",
     [](AviLayout& l) {
       // The odd JUNK lengths 7, 33 and 1 are followed by a pad byte in RIFF. A walk that forgot
       // the padding would land one byte early and misread the next chunk.
       l.inHdrlFirst = {qel::test::MakeJunk(7)};
       l.inHdrlLast = {qel::test::MakeInfoList(), qel::test::MakeJunk(33)};
       l.afterHdrl = {qel::test::MakeInfoList(), qel::test::MakeJunk(1)};
     },
     true, 2, false},
    {"OdmlListAnywhereBeforeMovi",
     [](AviLayout& l) {
       l.avihTotalFrames = 0;
       // dmlh starts with the frame total as a little-endian 32-bit number. Setting just its first
       // byte is enough while frameCount stays below 256.
       AviChunk dmlh{FourCC("dmlh"), std::vector<uint8_t>(248, 0)};
       dmlh.data[0] = static_cast<uint8_t>(l.frameCount);
       l.afterHdrl = {qel::test::MakeList(FourCC("odml"), {dmlh})};
     },
     true, 2, false},
    {"TextStreamFirst", [](AviLayout& l) { l.textStreamsBefore = 1; }, true, 2, false},
    {"TextStreamBetween",
     [](AviLayout& l) {
       l.audioStreamFirst = true;
       l.textStreamsBefore = 2;
     },
     true, 2, false},
    {"ThirdStreamNotTaken", [](AviLayout& l) { l.textStreamsAfter = 2; }, true, 2, false},
    {"LargeFramesOnNtscTiming",
     [](AviLayout& l) {
       // The frame size isn't tied to the timing: a 625-line size passes on 525-line timing. It
       // must still be a DV size, as the refused row with 120001 shows.
       l = Ntsc();
       l.frameSize = DVENGINE_FRAME_SIZE_625;
     },
     true, 2, false},
    {"OddSizedAudioChunks",
     [](AviLayout& l) {
       // All four sizes are odd, so none is a whole number of 4-byte sample frames and a pad byte
       // follows every chunk. Sample frames therefore don't line up with chunk borders.
       l.audioChunkSizes = {7681, 3, 7679, 1};
     },
     true, 2, false},
    {"ShortStreamHeader", [](AviLayout& l) { l.videoStrhSize = 48; }, true, 2, false},
    // Without an index the movie data is walked.
    {"NoIndex", [](AviLayout& l) { l.writeIdx1 = false; }, true, 2, false},
    {"TruncatedBeforeIndex", [](AviLayout& l) { l.truncateAt = 500000; }, true, 2, false, 3},

    // Refused files.
    {"HandlerUpperCase", [](AviLayout& l) { l.videoHandler = FourCC("DVSD"); }, false, 0, false},
    {"HandlerNotDv", [](AviLayout& l) { l.videoHandler = FourCC("dvhd"); }, false, 0, false},
    {"NoHandlerBitmapNotDv",
     [](AviLayout& l) {
       // A zero handler passes the decision to biCompression, which isn't a DV code here. The
       // accepted row without a handler differs in just that field.
       l.videoHandler = 0;
       l.biCompression = FourCC("MJPG");
     },
     false, 0, false},
    {"VideoTypeUpperCase", [](AviLayout& l) { l.videoFccType = FourCC("VIDS"); }, false, 0, false},
    {"MpegAudio", [](AviLayout& l) { l.audioFormat.formatTag = 0x55; }, false, 0, false},
    // ffmpeg writes 0 until it finishes: the chunks are counted instead.
    {"NoFrameCount", [](AviLayout& l) { l.avihTotalFrames = 0; }, true, 2, false},
    {"PalSizeOnNtscTiming",
     [](AviLayout& l) {
       // A nonzero size in the main header must fit the timing: 576 lines don't go with the
       // 525-line period.
       l = Ntsc();
       l.avihHeight = 576;
     },
     false, 0, false},
    {"PalPeriodOffAndRateOff",
     [](AviLayout& l) {
       // A period of 40001 alone is forgiven when the rate is exactly 25/1, as an accepted row
       // shows. At 24/1, about 41667 microseconds, neither source gives 25 frames per second.
       l.microSecPerFrame = 40001;
       l.videoRate = 24;
     },
     false, 0, false},
    {"PalPeriodOffAndRateZero",
     [](AviLayout& l) {
       // A zero rate gives no frame period to fall back on, and it must lead to a refusal rather
       // than a division by zero.
       l.microSecPerFrame = 40001;
       l.videoRate = 0;
     },
     false, 0, false},
    {"NtscPeriodTwoOff",
     [](AviLayout& l) {
       l = Ntsc();
       l.microSecPerFrame = 33368;
       // Clearing the rate leaves the period as the sole evidence, so this row tests the tolerance
       // itself: 33368 is two away from 33366.
       l.videoRate = 0;
     },
     false, 0, false},
    {"MainHeaderZeroSizeBitmapNtscOnPal",
     [](AviLayout& l) {
       l.avihWidth = 0;
       l.avihHeight = 0;
       // The main header gives no size, so the bitmap's 480 lines are held against the 25 fps
       // timing and don't fit.
       l.biHeight = 480;
     },
     false, 0, false},
    {"MainHeaderOtherSize", [](AviLayout& l) { l.avihWidth = 360; }, false, 0, false},
    {"FrameSizeNotDv", [](AviLayout& l) { l.frameSize = 120001; }, false, 0, false},
    // The walk starts at offset 24, inside a chunk placed before the header list.
    {"JunkBeforeHeaderList", [](AviLayout& l) { l.afterRiffHeader = {qel::test::MakeJunk(64)}; }, false, 0, false},
};

// The rows run in a suite named Files/AcceptanceTest, so the plain TESTs below that reuse the name
// AcceptanceTest form a suite of their own and don't clash with the fixture.
INSTANTIATE_TEST_SUITE_P(Files, AcceptanceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A good file with one byte changed.
TEST(AcceptanceTest, RiffSignatureAndFormType) {
  // First and last byte of the RIFF signature (0 and 3) and of the form type (8 and 11). Bytes 4
  // to 7 hold the size and are left alone.
  for (size_t at : {size_t{0}, size_t{3}, size_t{8}, size_t{11}}) {
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(AviLayout{}));
    // Flipping 0x20 changes the case of a letter, so R becomes r, and turns the trailing space of
    // the form type into a zero byte. The comparison must therefore be exact and cover all four
    // characters.
    file.bytes[at] ^= 0x20;
    ASSERT_TRUE(file.Rewrite());
    CAviStructure s;
    EXPECT_FALSE(qel::test::avi::ParseFile(file, &s)) << "byte " << at;
  }
}

// Both failures go through the same structure, so a refused parse must not keep the next one from
// running. The directory of the missing file does exist; just the file is absent.
TEST(AcceptanceTest, MissingFileAndEmptyFile) {
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(std::vector<uint8_t>{}));
  CAviStructure s;
  EXPECT_FALSE(qel::test::avi::ParseFile(file, &s));
  const std::wstring missing = qel::test::Wide(file.Dir().File("missing.avi"));
  EXPECT_FALSE(s.Parse(missing.c_str()));
}

TEST(HeaderWalkTest, StreamRecordsAndNumbers) {
  // Streams: text 0, audio 1, text 2, video 3, text 4 (not taken: two accepted).
  AviLayout layout;
  layout.textStreamsBefore = 1;
  layout.audioStreamFirst = true;
  layout.textStreamsAfter = 1;
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  ASSERT_EQ(s.GetStreamCount(), 2u);
  EXPECT_EQ(s.GetAudioStream(), 0);
  EXPECT_EQ(s.GetVideoStream(), 1);
  // Slots number the accepted streams, while streamNumber counts all streams of the file. The text
  // stream takes number 0, so slot 0 (audio) is stream 1 and slot 1 (video) is stream 2. Chunk ids
  // are built from streamNumber, not from the slot.
  EXPECT_EQ(s.GetStreamSlot(0).streamNumber, 1u);
  EXPECT_EQ(s.GetStreamSlot(1).streamNumber, 2u);
  EXPECT_TRUE(s.GetStreamSlot(0).waveFormat.has_value());
  EXPECT_FALSE(s.GetStreamSlot(0).bitmapInfo.has_value());
  EXPECT_TRUE(s.GetStreamSlot(1).bitmapInfo.has_value());
  EXPECT_FALSE(s.GetStreamSlot(1).dvInfo.has_value());
  // The chunk ids "01wb" and "02dc" were matched, not "00" and "01".
  EXPECT_EQ(qel::test::avi::VideoPositions(s), file.info.framePositions);
  EXPECT_EQ(qel::test::avi::AudioPositions(s), file.info.audioPositions);
}

TEST(HeaderWalkTest, HeaderFieldsAreKept) {
  AviLayout layout;
  layout.videoStrhSize = 48;  // no rcFrame: it reads as zero, not as the next chunk
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetMainHeader().dwMicroSecPerFrame, 40000u);
  EXPECT_EQ(s.GetMainHeader().dwWidth, 720u);
  EXPECT_EQ(s.GetMainHeader().dwHeight, 576u);
  const AVI_STREAM_SLOT& video = s.GetStreamSlot(0);
  ASSERT_TRUE(video.streamHeader.has_value());
  EXPECT_EQ(video.streamHeader->fccType, FourCC("vids"));
  EXPECT_EQ(video.streamHeader->fccHandler, FourCC("dvsd"));
  EXPECT_EQ(video.streamHeader->dwScale, 1u);
  EXPECT_EQ(video.streamHeader->dwRate, 25u);
  EXPECT_EQ(video.streamHeader->dwLength, layout.frameCount);
  EXPECT_EQ(video.streamHeader->rcFrame[2], 0u);
  EXPECT_EQ(video.streamHeader->rcFrame[3], 0u);
  ASSERT_TRUE(video.bitmapInfo.has_value());
  EXPECT_EQ(video.bitmapInfo->biWidth, 720);
  EXPECT_EQ(video.bitmapInfo->biHeight, 576);
  EXPECT_EQ(video.bitmapInfo->biCompression, FourCC("dvsd"));
}

// The extension counts only when the tag is extensible and cbSize covers its 22 bytes.
// PcmClaimingExtension breaks the first condition and ExtensibleShortCbSize, with 21, the second;
// both must give a zero channel mask.
TEST(HeaderWalkTest, WaveFormatBytes) {
  struct Case {
    const char* name;
    uint16_t tag;
    uint32_t strfSize;
    uint16_t cbSize;
    bool extensionRead;
  };
  const Case cases[] = {
      {"Pcm16", 1, 16, 0, false},
      {"Pcm18", 1, 18, 0, false},
      {"PcmClaimingExtension", 1, 40, 22, false},
      {"Extensible", 0xFFFE, 40, 22, true},
      {"ExtensibleShortCbSize", 0xFFFE, 40, 21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviLayout layout;
    layout.audioFormat.formatTag = c.tag;
    layout.audioFormat.strfSize = c.strfSize;
    layout.audioFormat.cbSize = c.cbSize;
    layout.audioFormat.channelMask = 0x33;
    qel::test::avi::TestFile file;
    CAviStructure s;
    ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
    uint8_t format[40];
    // Filled with a nonzero pattern so that a zero found below was written by the getter and isn't
    // left over from the buffer.
    std::memset(format, 0xAA, sizeof format);
    ASSERT_TRUE(s.GetWaveFormatExtensible(format));
    EXPECT_EQ(qel::avi::LoadLe16(format), c.tag);
    EXPECT_EQ(qel::avi::LoadLe16(format + 2), 2u);
    EXPECT_EQ(qel::avi::LoadLe32(format + 4), 48000u);
    EXPECT_EQ(qel::avi::LoadLe16(format + 14), 16u);
    // A 16-byte strf ends before the cbSize field at offset 16, so the field must read as zero
    // instead of taking bytes from the next chunk.
    EXPECT_EQ(qel::avi::LoadLe16(format + 16), c.strfSize >= 18 ? c.cbSize : 0u);
    // The channel mask sits at offset 20, after the 18-byte base and a 2-byte field.
    EXPECT_EQ(qel::avi::LoadLe32(format + 20), c.extensionRead ? 0x33u : 0u);
    uint8_t base[18];
    ASSERT_TRUE(s.GetWaveFormat(base));
    // The short getter must return exactly the first 18 bytes of the long one.
    EXPECT_EQ(std::memcmp(base, format, sizeof base), 0);
    EXPECT_FALSE(s.GetWaveFormat(nullptr));
  }
}

TEST(HeaderWalkTest, NoAudioStreamHasNoWaveFormat) {
  AviLayout layout;
  layout.hasAudio = false;
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  uint8_t format[40];
  EXPECT_FALSE(s.GetWaveFormat(format));
  EXPECT_FALSE(s.GetWaveFormatExtensible(format));
  EXPECT_EQ(s.GetAudioByteCount(), 0u);
  EXPECT_EQ(s.GetAudioStream(), -1);
}

TEST(HeaderWalkTest, IndexTypeOfFirstRecord) {
  AviLayout idx1;
  AviLayout openDml;
  openDml.writeOpenDml = true;
  // Two frames per RIFF split the default four frames over two RIFF chunks, so the index spans
  // more than the first one.
  openDml.framesPerRiff = 2;
  qel::test::avi::TestFile a, b;
  CAviStructure sa, sb;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(idx1, &a, &sa));
  ASSERT_TRUE(qel::test::avi::BuildAndParse(openDml, &b, &sb));
  EXPECT_EQ(sa.GetAviIndexType(), 1u);
  EXPECT_EQ(sb.GetAviIndexType(), 2u);
  sb.Reset();
  EXPECT_EQ(sb.GetAviIndexType(), 0u);
}

// A bad chunk size inside the video stream's header list lost the audio
// stream: the walk went on from where the size pointed. Where the list
// around it shows where the next chunk starts, the walk goes on there.
TEST(HeaderWalkTest, BadChunkSizeInTheVideoHeaderListKeepsTheAudioStream) {
  // The true size is 40. The values cover a size past the list, one just under the signed 32-bit
  // limit, one that wraps a 32-bit position, and 41, which with padding points 2 bytes into the
  // indx chunk that follows.
  for (const uint32_t bad : {0x00100000u, 0x7FFFFFF0u, 0xFFFFFFF0u, 41u}) {
    SCOPED_TRACE(bad);
    AviLayout layout;
    layout.writeOpenDml = true;  // strf is followed by indx in the list
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(layout));
    // strf follows the strh chunk: 8 bytes of chunk header plus 56 of payload. The check on the
    // next line stops the test if the builder's layout changes, before the wrong bytes are
    // patched.
    const uint64_t strf = file.info.videoStrhPosition + 8 + 56;
    ASSERT_EQ(qel::test::GetLe32(file.bytes, strf), FourCC("strf"));
    qel::test::PutLe32(file.bytes, strf + 4, bad);
    ASSERT_TRUE(file.Rewrite());
    CAviStructure s;
    ASSERT_TRUE(qel::test::avi::ParseFile(file, &s));
    EXPECT_EQ(s.GetStreamCount(), 2u);
    EXPECT_EQ(s.GetAudioStream(), 1);
    EXPECT_EQ(qel::test::avi::AudioPositions(s), file.info.audioPositions);
  }
}

// The header totals are kept as the file gives them; the frames are the
// index's.
TEST(HeaderWalkTest, HeaderTotalsAreKeptAndTheIndexCounts) {
  // Three different totals make the source of each number visible: 3 in the main header, 9 in
  // dmlh, and 4 frames really in the file.
  AviLayout layout;
  layout.avihTotalFrames = 3;
  layout.writeDmlh = true;
  layout.dmlhTotalFrames = 9;
  qel::test::avi::TestFile file;
  CAviStructure s;
  ASSERT_TRUE(qel::test::avi::BuildAndParse(layout, &file, &s));
  EXPECT_EQ(s.GetMainHeader().dwTotalFrames, 3u);
  EXPECT_EQ(s.GetOpenDmlFrameCount(), 9u);
  EXPECT_EQ(s.GetFrameCount(), 4u);
}

}  // namespace
