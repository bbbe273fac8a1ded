// CDvAviReader: the long-path form, opening and closing, the kept handle,
// the file's totals, and the positioned reads of frames and audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "AviTestFiles.h"
#include "QelDvEngine.h"
#include "avi/read/AviLongPath.h"

using qel::test::AviKind;
using qel::test::AviLayout;
using qel::test::DvSystem;

namespace {

TEST(LongPathTest, Forms) {
  struct Case {
    const wchar_t* path;
    const wchar_t* longPath;  // null: refused
  };
  const Case cases[] = {
      {L"D:\\v\\a.avi", L"\\\\?\\D:\\v\\a.avi"},
      {L"\\\\srv\\share\\a.avi", L"\\\\?\\UNC\\srv\\share\\a.avi"},
      {L"\\\\?\\D:\\v\\a.avi", L"\\\\?\\D:\\v\\a.avi"},
      {L"\\\\.\\X", L"\\\\?\\UNC\\.\\X"},
      {L"/tmp/a.avi", L"\\\\?\\/tmp/a.avi"},
      {L"abcd", L"\\\\?\\abcd"},
      {L"abc", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<wchar_t[]> result = qel::avi::MakeLongPath(c.path);
    if (c.longPath == nullptr) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(std::wstring(result.get()), std::wstring(c.longPath));
    }
  }
  EXPECT_EQ(qel::avi::MakeLongPath(nullptr), nullptr);
}

class ReaderTest : public testing::Test {
 protected:
  // Writes the layout and opens the reader on it.
  void OpenLayout(const AviLayout& layout) {
    ASSERT_TRUE(m_file.Write(layout));
    ASSERT_TRUE(qel::test::avi::OpenReader(m_file, &m_reader));
  }
  std::vector<uint8_t> Frame(uint32_t frame) {
    std::vector<uint8_t> buffer(m_reader.GetFrameSize() + 16, 0xEE);
    m_lastRead = m_reader.ReadFrameChunk(frame, buffer.data());
    // Nothing beyond the frame size is written.
    for (size_t i = m_reader.GetFrameSize(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    buffer.resize(m_reader.GetFrameSize());
    return buffer;
  }
  // Reads `count` samples from `first`; returns the bytes delivered.
  std::vector<uint8_t> Audio(uint64_t first, uint64_t count, uint64_t* delivered = nullptr) {
    const uint32_t align = 4;
    std::vector<uint8_t> buffer(static_cast<size_t>(count * align) + 8, 0xEE);
    uint64_t n = count;
    m_lastRead = m_reader.ReadAudioSamples(first, &n, buffer.data());
    if (delivered) *delivered = n;
    for (size_t i = static_cast<size_t>(count * align); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    buffer.resize(static_cast<size_t>(n * align));
    return buffer;
  }

  qel::test::avi::TestFile m_file;
  CDvAviReader m_reader;
  bool m_lastRead = false;
};

TEST_F(ReaderTest, FramesReadBackByNumber) {
  AviLayout layout;
  layout.frameCount = 6;
  layout.zeroSizeFrames = {2};
  OpenLayout(layout);
  ASSERT_EQ(m_reader.GetFrameCount(), 6u);
  ASSERT_EQ(m_reader.GetFrameSize(), DVENGINE_FRAME_SIZE_625);
  for (uint32_t f = 0; f < 6; ++f) {
    const std::vector<uint8_t> frame = Frame(f);
    EXPECT_TRUE(m_lastRead) << f;
    // The dropped frame shows the one before it.
    EXPECT_EQ(frame, qel::test::MakeTaggedFrame(f == 2 ? 1 : f, DVENGINE_FRAME_SIZE_625)) << f;
  }
  Frame(6);
  EXPECT_FALSE(m_lastRead);
  Frame(UINT32_MAX);
  EXPECT_FALSE(m_lastRead);
  EXPECT_FALSE(m_reader.ReadFrameChunk(0, nullptr));
}

TEST_F(ReaderTest, FileTotals) {
  struct Case {
    const char* name;
    AviKind kind;
    bool audio;
    uint32_t index;
  };
  for (const Case& c : {Case{"type1", AviKind::Type1, false, 1}, Case{"type2", AviKind::Type2, true, 1},
                        Case{"type2 video only", AviKind::Type2, false, 2}}) {
    SCOPED_TRACE(c.name);
    AviLayout layout;
    layout.kind = c.kind;
    layout.hasAudio = c.audio;
    layout.system = DvSystem::System525_60;
    layout.writeOpenDml = c.index == 2;
    qel::test::avi::TestFile file;
    ASSERT_TRUE(file.Write(layout));
    CDvAviReader reader;
    ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
    EXPECT_EQ(reader.IsDvType1(), c.kind == AviKind::Type1);
    EXPECT_EQ(reader.GetAviIndexType(), c.index);
    EXPECT_EQ(reader.GetFrameSize(), DVENGINE_FRAME_SIZE_525);
    uint8_t format[40];
    std::memset(format, 0, sizeof format);
    EXPECT_EQ(reader.GetAudioFormat(format), c.audio);
    EXPECT_FALSE(reader.GetAudioFormat(nullptr));
    if (c.audio) {
      EXPECT_EQ(qel::avi::LoadLe16(format + 2), 2u);
      EXPECT_EQ(reader.GetAudioSampleCount(), file.info.audioBytes / 4);
    } else {
      EXPECT_EQ(reader.GetAudioSampleCount(), 0u);
      uint64_t n = 10;
      uint8_t buffer[64];
      EXPECT_FALSE(reader.ReadAudioSamples(0, &n, buffer));
      EXPECT_EQ(n, 10u);
    }
  }
}

// Sample frames below one byte (channels x bits < 8) give a block size of 0:
// the stream counts no samples and cannot be read.
TEST_F(ReaderTest, AudioBlockSizeZero) {
  AviLayout layout;
  layout.audioFormat.channels = 1;
  layout.audioFormat.bitsPerSample = 4;
  OpenLayout(layout);
  EXPECT_EQ(m_reader.GetAudioSampleCount(), 0u);
  uint64_t n = 5;
  uint8_t buffer[16];
  EXPECT_FALSE(m_reader.ReadAudioSamples(0, &n, buffer));
  EXPECT_EQ(n, 5u);
  Frame(0);
  EXPECT_TRUE(m_lastRead);
}

TEST_F(ReaderTest, AudioRanges) {
  AviLayout layout;
  layout.audioChunkSizes = {4000, 0, 1200, 4, 2796, 4000};  // 12000 bytes, 3000 samples
  OpenLayout(layout);
  ASSERT_EQ(m_reader.GetAudioSampleCount(), 3000u);
  struct Case {
    uint64_t first, count, delivered;
  };
  const Case cases[] = {
      {0, 3000, 3000},   {0, 1, 1},          {999, 2, 2},    // across the empty chunk
      {1000, 300, 300},  {1000, 301, 301},   {1299, 3, 3},   // over the one-sample chunk
      {1000, 1000, 1000}, {2500, 1000, 500}, {2999, 5, 1},
      {3000, 10, 0},     {123456789, 1, 0},  {UINT64_MAX / 2, 1, 0},
      {5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " +" << c.count);
    uint64_t delivered = 0;
    const std::vector<uint8_t> bytes = Audio(c.first, c.count, &delivered);
    EXPECT_TRUE(m_lastRead);
    ASSERT_EQ(delivered, c.delivered);
    EXPECT_EQ(bytes, qel::test::avi::ExpectedAudio(c.first * 4, c.delivered * 4));
  }
}

TEST_F(ReaderTest, SequentialAudioEqualsOneRead) {
  AviLayout layout;
  layout.frameCount = 5;
  layout.audioChunkSizes = {7680, 7684, 7676, 4, 0, 7680};
  OpenLayout(layout);
  const uint64_t total = m_reader.GetAudioSampleCount();
  const std::vector<uint8_t> whole = Audio(0, total);
  EXPECT_EQ(whole, qel::test::avi::ExpectedAudio(0, total * 4));
  // Steps of every size resume at the cursor and join up.
  for (uint64_t step : {1u, 7u, 1920u, 1921u, 5000u}) {
    SCOPED_TRACE(step);
    std::vector<uint8_t> joined;
    for (uint64_t at = 0; at < total; at += step) {
      const std::vector<uint8_t> part = Audio(at, step);
      ASSERT_TRUE(m_lastRead);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, whole);
  }
  // Back to an earlier place, then on again.
  EXPECT_EQ(Audio(100, 10), qel::test::avi::ExpectedAudio(400, 40));
  EXPECT_EQ(Audio(3, 2), qel::test::avi::ExpectedAudio(12, 8));
  EXPECT_EQ(Audio(5, 2), qel::test::avi::ExpectedAudio(20, 8));
}

TEST_F(ReaderTest, AudioNullArguments) {
  OpenLayout(AviLayout{});
  uint64_t n = 1;
  uint8_t buffer[8];
  EXPECT_FALSE(m_reader.ReadAudioSamples(0, &n, nullptr));
  EXPECT_FALSE(m_reader.ReadAudioSamples(0, nullptr, buffer));
  EXPECT_EQ(n, 1u);
}

TEST_F(ReaderTest, ReleaseAndReopenTheHandle) {
  OpenLayout(AviLayout{});
  m_reader.ReleaseHandle();
  m_reader.ReleaseHandle();  // twice is harmless
  Frame(1);
  EXPECT_FALSE(m_lastRead);
  uint64_t n = 4;
  uint8_t buffer[16];
  EXPECT_FALSE(m_reader.ReadAudioSamples(0, &n, buffer));
  EXPECT_EQ(n, 4u);
  // The parse stays.
  EXPECT_EQ(m_reader.GetFrameCount(), 4u);
  ASSERT_TRUE(m_reader.ReopenHandle());
  ASSERT_TRUE(m_reader.ReopenHandle());  // a handle is held: nothing more
  EXPECT_EQ(Frame(1), qel::test::MakeTaggedFrame(1, DVENGINE_FRAME_SIZE_625));
  EXPECT_TRUE(m_lastRead);
  EXPECT_EQ(Audio(10, 10), qel::test::avi::ExpectedAudio(40, 40));
  // One ReleaseHandle closes the only handle.
  m_reader.ReleaseHandle();
  Frame(0);
  EXPECT_FALSE(m_lastRead);
}

TEST_F(ReaderTest, ReopenFailsWhileTheFileIsGoneAndRecovers) {
  OpenLayout(AviLayout{});
  m_reader.ReleaseHandle();
  const std::filesystem::path moved = m_file.Dir().File("moved.avi");
  std::filesystem::rename(m_file.Path(), moved);
  EXPECT_FALSE(m_reader.ReopenHandle());
  std::filesystem::rename(moved, m_file.Path());
  EXPECT_TRUE(m_reader.ReopenHandle());
  Frame(3);
  EXPECT_TRUE(m_lastRead);
}

// A read checks a chunk's header once per open; after the handle is
// released the file may change, so a reopened handle reads the headers again
// and a chunk whose header has become another's serves nothing.
TEST_F(ReaderTest, ChunkHeadersReadAgainAfterTheHandleIsReopened) {
  OpenLayout(AviLayout{});
  EXPECT_EQ(Frame(1), qel::test::MakeTaggedFrame(1, DVENGINE_FRAME_SIZE_625));
  EXPECT_EQ(Audio(0, 10), qel::test::avi::ExpectedAudio(0, 40));
  m_reader.ReleaseHandle();
  for (const uint64_t data : {m_file.info.framePositions[1], m_file.info.audioPositions[0]})
    std::memcpy(m_file.bytes.data() + data - 8, "JUNK", 4);
  ASSERT_TRUE(m_file.Rewrite());
  ASSERT_TRUE(m_reader.ReopenHandle());
  Frame(1);
  EXPECT_FALSE(m_lastRead);
  EXPECT_EQ(Frame(2), qel::test::MakeTaggedFrame(2, DVENGINE_FRAME_SIZE_625));
  uint64_t delivered = 1;
  EXPECT_TRUE(Audio(0, 10, &delivered).empty());
  EXPECT_FALSE(m_lastRead);
  EXPECT_EQ(delivered, 0u);
}

TEST(ReaderOpenTest, ShortPathLeavesTheReaderUsable) {
  qel::test::avi::TestFile file;  // outlives the reader: its folder goes after the handle
  CDvAviReader reader;
  EXPECT_FALSE(reader.Open(L"a:b"));
  EXPECT_FALSE(reader.ReopenHandle());
  ASSERT_TRUE(file.Write(AviLayout{}));
  EXPECT_TRUE(qel::test::avi::OpenReader(file, &reader));
  EXPECT_FALSE(qel::test::avi::OpenReader(file, &reader));  // one open per reader
  uint8_t frame[DVENGINE_FRAME_SIZE_625];
  EXPECT_TRUE(reader.ReadFrameChunk(3, frame));
}

TEST(ReaderOpenTest, FailedOpenClosesTheReader) {
  qel::test::avi::TestFile file;
  AviLayout layout;
  layout.videoHandler = qel::test::FourCC("DVSD");
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  EXPECT_FALSE(qel::test::avi::OpenReader(file, &reader));
  EXPECT_FALSE(reader.ReopenHandle());
  reader.ReleaseHandle();
  uint8_t buffer[DVENGINE_FRAME_SIZE_625];
  EXPECT_FALSE(reader.ReadFrameChunk(0, buffer));
  uint64_t n = 1;
  EXPECT_FALSE(reader.ReadAudioSamples(0, &n, buffer));
  EXPECT_EQ(reader.GetFrameCount(), 0u);
  EXPECT_EQ(reader.GetAviIndexType(), 0u);
  EXPECT_FALSE(qel::test::avi::OpenReader(file, &reader));  // Closed for good
  reader.Close();  // and the destructor after it: the lock goes once
}

// A reader on a memory block serves what the reader on the same file does,
// and stops and resumes with the handle calls.
TEST(ReaderOpenTest, MemoryBlockReadsAsTheFile) {
  AviLayout layout;
  layout.frameCount = 5;
  layout.audioChunkSizes = {7680, 4, 7676, 7680, 7680};
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader onFile;
  CDvAviReader inMemory;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &onFile));
  ASSERT_TRUE(inMemory.OpenMemory(file.bytes.data(), file.bytes.size()));
  EXPECT_FALSE(inMemory.OpenMemory(file.bytes.data(), file.bytes.size()));  // one open per reader
  EXPECT_EQ(qel::test::avi::Describe(inMemory.GetStructure()), qel::test::avi::Describe(onFile.GetStructure()));
  ASSERT_EQ(inMemory.GetAudioSampleCount(), onFile.GetAudioSampleCount());
  std::vector<uint8_t> a(DVENGINE_FRAME_SIZE_625), b(DVENGINE_FRAME_SIZE_625);
  for (uint32_t f = 0; f < 5; ++f) {
    ASSERT_TRUE(onFile.ReadFrameChunk(f, a.data()));
    ASSERT_TRUE(inMemory.ReadFrameChunk(f, b.data()));
    EXPECT_EQ(a, b) << f;
  }
  const uint64_t samples = inMemory.GetAudioSampleCount();
  std::vector<uint8_t> pcm(static_cast<size_t>(samples * 4));
  uint64_t n = samples;
  ASSERT_TRUE(inMemory.ReadAudioSamples(0, &n, pcm.data()));
  ASSERT_EQ(n, samples);
  EXPECT_EQ(pcm, qel::test::avi::ExpectedAudio(0, samples * 4));
  inMemory.ReleaseHandle();
  EXPECT_FALSE(inMemory.ReadFrameChunk(0, b.data()));
  ASSERT_TRUE(inMemory.ReopenHandle());
  EXPECT_TRUE(inMemory.ReadFrameChunk(4, b.data()));

  CDvAviReader refused;
  EXPECT_FALSE(refused.OpenMemory(file.bytes.data(), 100));
  EXPECT_FALSE(refused.ReopenHandle());
  CDvAviReader empty;
  EXPECT_FALSE(empty.OpenMemory(nullptr, 1000));
}

TEST(ReaderOpenTest, MissingFile) {
  qel::test::avi::TestFile file;
  CDvAviReader reader;
  const std::wstring path = qel::test::Wide(file.Dir().File("none.avi"));
  EXPECT_FALSE(reader.Open(path.c_str()));
}

// A file cut inside its data: the parse still finds the indexes (placed
// first), the frames that lie wholly before the cut are the file's frames,
// and audio ends where the file does.
TEST(TruncatedFileTest, ReadsUpToTheCut) {
  AviLayout layout;
  layout.writeOpenDml = true;
  layout.writeIdx1 = false;
  layout.stdIndexAtMoviStart = true;
  layout.frameCount = 4;
  qel::test::avi::TestFile full;
  ASSERT_TRUE(full.Write(layout));
  const uint64_t cut = full.info.framePositions[2] + 1000;  // inside frame 2
  layout.truncateAt = cut;
  qel::test::avi::TestFile file;
  ASSERT_TRUE(file.Write(layout));
  CDvAviReader reader;
  ASSERT_TRUE(qel::test::avi::OpenReader(file, &reader));
  ASSERT_EQ(reader.GetFrameCount(), 2u);  // the frames the file holds
  EXPECT_TRUE(reader.GetStructure().GetIndexReport().cutShort);
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  EXPECT_TRUE(reader.ReadFrameChunk(1, frame.data()));
  EXPECT_EQ(frame, qel::test::MakeTaggedFrame(1, DVENGINE_FRAME_SIZE_625));
  EXPECT_FALSE(reader.ReadFrameChunk(2, frame.data()));
  // Audio chunk 1 follows frame 1 and is whole; chunk 2 follows frame 2.
  const uint64_t total = reader.GetAudioSampleCount();
  std::vector<uint8_t> audio(static_cast<size_t>(total * 4));
  uint64_t n = total;
  ASSERT_TRUE(reader.ReadAudioSamples(0, &n, audio.data()));
  EXPECT_EQ(n, 2 * 1920u);
  audio.resize(static_cast<size_t>(n * 4));
  EXPECT_EQ(audio, qel::test::avi::ExpectedAudio(0, n * 4));
}

// ffmpeg's own type-2 file in the fixtures (idx1, 4 frames, one 4096-byte
// chunk of 48 kHz stereo).
TEST(FixtureFileTest, FfmpegTypeTwo) {
  const std::string path = std::string(QEL_TEST_DATA_DIR) + "/pal-type2.avi";
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(path);
  const std::wstring wide = qel::test::Wide(path);
  CAviStructure s;
  ASSERT_TRUE(s.Parse(wide.c_str()));
  ASSERT_EQ(s.GetFrameCount(), 4u);
  ASSERT_EQ(s.GetAudioIndex().GetCount(), 1u);
  EXPECT_EQ(s.GetAudioIndex().GetSize(0), 4096u);
  // Every position is the data of a chunk of the right stream and size.
  auto header = [&](uint64_t data) { return std::vector<uint8_t>(bytes.begin() + data - 8, bytes.begin() + data); };
  for (uint32_t f = 0; f < 4; ++f) {
    std::vector<uint8_t> expected = {'0', '0', 'd', 'c', 0, 0, 0, 0};
    qel::test::PutLe32(expected, 4, DVENGINE_FRAME_SIZE_625);
    EXPECT_EQ(header(s.GetVideoIndex().GetPosition(f)), expected) << f;
  }
  const std::vector<uint8_t> wb = {'0', '1', 'w', 'b', 0, 0x10, 0, 0};
  EXPECT_EQ(header(s.GetAudioIndex().GetPosition(0)), wb);

  CDvAviReader reader;
  ASSERT_TRUE(reader.Open(wide.c_str()));
  EXPECT_EQ(reader.GetFrameCount(), 4u);
  EXPECT_EQ(reader.GetFrameSize(), DVENGINE_FRAME_SIZE_625);
  EXPECT_EQ(reader.GetAviIndexType(), 1u);
  EXPECT_FALSE(reader.IsDvType1());
  EXPECT_EQ(reader.GetAudioSampleCount(), 1024u);
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  ASSERT_TRUE(reader.ReadFrameChunk(3, frame.data()));
  const auto at = bytes.begin() + s.GetVideoIndex().GetPosition(3);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), at));
}

}  // namespace
