// The writer's files, read back two ways: through their own indexes (every
// stream's chunks, "idx1" and OpenDML alike) and through the library's
// reader; and the writer's refusals and failures.
#include <gtest/gtest.h>

#include "QelDvEngine.h"
#include "WriterTestFiles.h"
#include "avi/read/CDvAviReader.h"
#include "avi/write/CDvAviWriter.h"
#include "support/TempFile.h"

namespace qel::test::writer {
namespace {

using qel::avi::writer::AviIndexing;
using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::PcmStreamFormat;
using qel::avi::writer::WriterResult;

// One layout to write and the number of RIFF chunks it must come to. The name also becomes the
// test's name, so it must be unique and free of spaces and punctuation.
struct LayoutCase {
  const char* name;
  DvFileForm form;
  bool is625_50;
  uint32_t streams;
  AviIndexing indexing;
  uint32_t riffBytes;  // 0: the default
  uint32_t frames;
  uint32_t expectedRiffs;
};

// The expected counts follow from the sizes. In 1048576 bytes seven 144000-byte frames fit
// (1008000), so 20 frames take 7 + 7 + 6, three chunks. One stereo stream adds 1920 samples of 4
// bytes, 7680 bytes a frame; seven frames would then need 1061760, so six fit and 20 frames take
// four chunks.
const LayoutCase kLayouts[] = {
    {"Type1Idx1", DvFileForm::AviType1, true, 0, AviIndexing::BySize, 0, 6, 1},
    {"Type1OpenDml525", DvFileForm::AviType1, false, 0, AviIndexing::OpenDml, 0, 6, 1},
    {"Type1AvixChunks", DvFileForm::AviType1, true, 0, AviIndexing::BySize, 1u << 20, 20, 3},
    {"Type2VideoOnly", DvFileForm::AviType2, true, 0, AviIndexing::BySize, 0, 4, 1},
    {"Type2OnePcm", DvFileForm::AviType2, true, 1, AviIndexing::BySize, 0, 6, 1},
    {"Type2TwoPcm525OpenDml", DvFileForm::AviType2, false, 2, AviIndexing::OpenDml, 0, 10, 1},
    {"Type2OnePcmAvixChunks", DvFileForm::AviType2, true, 1, AviIndexing::BySize, 1u << 20, 20, 4},
    {"Type2FourPcmAvixChunks525", DvFileForm::AviType2, false, 4, AviIndexing::BySize, 1u << 20, 20, 3},
};

class WrittenLayoutTest : public testing::TestWithParam<LayoutCase> {};

// Writes one layout into memory, checks what the independent index walk finds, then puts the same
// bytes in a file for the library's reader. A failed walk ends the test with its own error text
// before the reader is tried.
TEST_P(WrittenLayoutTest, EveryStreamReadsBackThroughItsIndexesAndTheReader) {
  const LayoutCase& c = GetParam();
  TestContent content;
  content.is625_50 = c.is625_50;
  content.frames = c.frames;
  DvAviWriterSettings settings;
  settings.form = c.form;
  settings.is625_50 = c.is625_50;
  settings.indexing = c.indexing;
  if (c.riffBytes) settings.riffBytes = c.riffBytes;
  for (uint32_t s = 0; s < c.streams; ++s) {
    // Stream 1 is mono and the others stereo, so a mix-up of streams or of sample sizes changes
    // the lengths and the data.
    settings.audio.push_back(PcmStreamFormat{static_cast<uint16_t>(s == 1 ? 1 : 2), 48000});
  }
  content.audio = settings.audio;
  MemorySink sink;
  ASSERT_EQ(WriterResult::Ok, WriteContent(content, settings, sink));
  EXPECT_TRUE(sink.completed);

  const WalkedAvi w = WalkAvi(sink.bytes);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(c.expectedRiffs, w.riffChunks);
  ASSERT_EQ(1 + c.streams, w.streams);
  // More than one RIFF chunk calls for OpenDML indexes even with BySize, since "idx1" reaches no
  // further than the first.
  const bool openDml = c.indexing == AviIndexing::OpenDml || c.expectedRiffs > 1;
  EXPECT_EQ(openDml, w.hasOpenDml);
  EXPECT_TRUE(w.hasIdx1);
  ASSERT_EQ(1 + c.streams, w.strhLength.size());
  EXPECT_EQ(c.frames, w.strhLength[0]);
  EXPECT_EQ(c.frames, openDml ? w.dmlhFrames : w.avihFrames);

  const std::vector<uint8_t> frames = content.AllFrames();
  // "idx1" covers the first RIFF chunk: the start of every stream.
  ASSERT_LE(w.idx1Data[0].size(), frames.size());
  // The size check above keeps this three-iterator comparison from running past the end of the
  // expected frames. It proves a prefix only; the next line asks for the full length where there
  // is a single RIFF chunk.
  EXPECT_TRUE(std::equal(w.idx1Data[0].begin(), w.idx1Data[0].end(), frames.begin()));
  if (c.expectedRiffs == 1) { EXPECT_EQ(frames.size(), w.idx1Data[0].size()); }
  if (openDml) { EXPECT_TRUE(w.openDmlData[0] == frames); }
  for (uint32_t s = 0; s < c.streams; ++s) {
    SCOPED_TRACE(s);
    const std::vector<uint8_t> pcm = content.AllPcm(s);
    // A PCM stream's length counts samples across its channels, 2 bytes a channel: 7680 stereo
    // bytes are 1920. Stream 0 of the file is the video, hence the 1 + s.
    EXPECT_EQ(pcm.size() / (2u * settings.audio[s].channels), w.strhLength[1 + s]);
    if (c.expectedRiffs == 1) { EXPECT_TRUE(w.idx1Data[1 + s] == pcm); }
    if (openDml) { EXPECT_TRUE(w.openDmlData[1 + s] == pcm); }
  }

  qel::test::TempDir dir("qel-writer");
  const auto path = dir.File("written.avi");
  ASSERT_TRUE(qel::test::WriteBytes(path, sink.bytes));
  CDvAviReader reader;
  const std::wstring wide = qel::test::Wide(path);
  ASSERT_TRUE(reader.Open(wide.c_str()));
  EXPECT_EQ(c.frames, reader.GetFrameCount());
  EXPECT_EQ(content.FrameSize(), reader.GetFrameSize());
  EXPECT_EQ(c.form == DvFileForm::AviType1, reader.IsDvType1());
  EXPECT_EQ(openDml ? 2u : 1u, reader.GetAviIndexType());
  std::vector<uint8_t> frame(content.FrameSize());
  for (uint32_t i = 0; i < c.frames; ++i) {
    ASSERT_TRUE(reader.ReadFrameChunk(i, frame.data()));
    EXPECT_TRUE(frame == content.Frame(i)) << "frame " << i;
  }
  if (c.streams > 0) {
    // The reader keeps the first PCM stream.
    const std::vector<uint8_t> pcm = content.AllPcm(0);
    EXPECT_EQ(pcm.size() / 4, reader.GetAudioSampleCount());
    std::vector<uint8_t> read(pcm.size() + 64);
    // Asks for 16 samples more than the stream holds, and the buffer has the 64 extra bytes to
    // match, at 4 bytes a stereo sample. The reader must cut the count to what exists; the slack
    // is trimmed before the bytes are compared.
    uint64_t count = pcm.size() / 4 + 16;
    ASSERT_TRUE(reader.ReadAudioSamples(0, &count, read.data()));
    ASSERT_EQ(pcm.size() / 4, count);
    read.resize(pcm.size());
    EXPECT_TRUE(read == pcm);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrittenLayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Raw DV has no header, index or padding, so the whole output must equal the frames joined
// together. The system is set twice, since content decides the frames made and settings the size
// the writer accepts.
TEST(DvAviWriterTest, RawDvIsTheFramesEndToEnd) {
  TestContent content;
  content.is625_50 = false;
  DvAviWriterSettings settings;
  settings.form = DvFileForm::RawDv;
  settings.is625_50 = false;
  MemorySink sink;
  ASSERT_EQ(WriterResult::Ok, WriteContent(content, settings, sink));
  EXPECT_TRUE(sink.completed);
  EXPECT_TRUE(sink.bytes == content.AllFrames());
}

// A full disk at any point: in the headers, inside a frame, in the last
// index or header patches, at the final rename. The writer stops there,
// every later step says so, and the sink is never completed.
TEST(DvAviWriterTest, FullDiskAnywhereFailsEveryLaterStepAndNeverCompletes) {
  TestContent content;
  content.audio = {PcmStreamFormat{}};
  DvAviWriterSettings settings;
  settings.audio = content.audio;
  MemorySink whole;
  ASSERT_EQ(WriterResult::Ok, WriteContent(content, settings, whole));
  // The size of an undisturbed run places the budgets below. A budget counts overwritten bytes
  // too, so total - 40 runs out at the latest when the last 40 appended bytes are due, while 20000
  // cannot hold even one 144000-byte frame.
  const uint64_t total = whole.bytes.size();
  struct Case {
    uint64_t budget;
    bool failComplete;
  } cases[] = {{0, false}, {100, false}, {20000, false}, {total / 2, false}, {total - 40, false}, {total, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    MemorySink sink(c.budget, c.failComplete);
    CDvAviWriter writer(settings, sink);
    // From here r keeps the first result that is not Ok: the loop stops, and audio and Finish are
    // skipped, so the check below sees the failing step whichever it was.
    WriterResult r = writer.Begin();
    for (uint32_t i = 0; i < content.frames && r == WriterResult::Ok; ++i) {
      const std::vector<uint8_t> frame = content.Frame(i);
      r = writer.AddFrame(frame.data(), static_cast<uint32_t>(frame.size()));
      if (r == WriterResult::Ok) r = writer.AddAudio(0, content.Pcm(0, i).data(), content.Pcm(0, i).size());
    }
    if (r == WriterResult::Ok) r = writer.Finish();
    EXPECT_EQ(WriterResult::WriteFailed, r);
    EXPECT_FALSE(sink.completed);
    EXPECT_EQ(112u, sink.LastError());
    // A correct frame offered after the failure must get the same WriteFailed, not a state error
    // or a fresh attempt.
    const std::vector<uint8_t> frame = content.Frame(0);
    EXPECT_EQ(WriterResult::WriteFailed, writer.AddFrame(frame.data(), static_cast<uint32_t>(frame.size())));
  }
}

TEST(DvAviWriterTest, RefusesWhatNoDvFileHolds) {
  const std::vector<uint8_t> pal(DVENGINE_FRAME_SIZE_625), ntsc(DVENGINE_FRAME_SIZE_525), pcm(6);
  // Each step breaks one rule alone. Six bytes are one and a half stereo samples; the absent
  // stream gets 4 bytes, a whole sample, so its number is the cause; 143999 is one byte short of a
  // buffer that really holds 144000. The lambdas refer to the vectors above and must not outlive
  // them.
  struct Case {
    const char* what;
    DvFileForm form;
    uint32_t streams;
    std::function<WriterResult(CDvAviWriter&)> step;
    WriterResult expected;
  } cases[] = {
      {"525/60 frame in a 625/50 file", DvFileForm::AviType2, 0,
       [&](CDvAviWriter& w) { return w.AddFrame(ntsc.data(), DVENGINE_FRAME_SIZE_525); }, WriterResult::WrongFrameSize},
      {"frame cut short", DvFileForm::RawDv, 0, [&](CDvAviWriter& w) { return w.AddFrame(pal.data(), 143999); },
       WriterResult::WrongFrameSize},
      {"half a stereo sample", DvFileForm::AviType2, 1, [&](CDvAviWriter& w) { return w.AddAudio(0, pcm.data(), 6); },
       WriterResult::WrongAudio},
      {"a stream that is not there", DvFileForm::AviType2, 1,
       [&](CDvAviWriter& w) { return w.AddAudio(1, pcm.data(), 4); }, WriterResult::WrongAudio},
      {"PCM in a type-1 file", DvFileForm::AviType1, 0, [&](CDvAviWriter& w) { return w.AddAudio(0, pcm.data(), 4); },
       WriterResult::WrongAudio},
      {"a second Finish", DvFileForm::AviType2, 0,
       [&](CDvAviWriter& w) {
         // The first two results are dropped; the case judges only the last call.
         w.AddFrame(pal.data(), DVENGINE_FRAME_SIZE_625);
         w.Finish();
         return w.Finish();
       },
       WriterResult::WrongState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvAviWriterSettings settings;
    settings.form = c.form;
    settings.audio.assign(c.streams, PcmStreamFormat{});
    MemorySink sink;
    CDvAviWriter writer(settings, sink);
    ASSERT_EQ(WriterResult::Ok, writer.Begin());
    EXPECT_EQ(c.expected, c.step(writer));
  }

  // Settings that Begin itself must refuse. The last limit, 100000 bytes, is below a single
  // 144000-byte frame.
  struct SettingsCase {
    const char* what;
    DvFileForm form;
    uint32_t streams;
    uint32_t riffBytes;
  } settingsCases[] = {
      {"five PCM streams", DvFileForm::AviType2, 5, qel::avi::writer::kDefaultRiffBytes},
      {"PCM streams beside type 1", DvFileForm::AviType1, 1, qel::avi::writer::kDefaultRiffBytes},
      {"RIFF chunks too small for a frame", DvFileForm::AviType2, 0, 100000},
  };
  for (const SettingsCase& c : settingsCases) {
    SCOPED_TRACE(c.what);
    DvAviWriterSettings settings;
    settings.form = c.form;
    settings.audio.assign(c.streams, PcmStreamFormat{});
    settings.riffBytes = c.riffBytes;
    MemorySink sink;
    CDvAviWriter writer(settings, sink);
    EXPECT_EQ(WriterResult::BadSettings, writer.Begin());
    // The refusal comes before the first byte, so the sink stays untouched.
    EXPECT_TRUE(sink.bytes.empty());
  }
  MemorySink sink;
  // The frame has the right size, so only the missing Begin can be the reason.
  CDvAviWriter early(DvAviWriterSettings{}, sink);
  EXPECT_EQ(WriterResult::WrongState, early.AddFrame(pal.data(), DVENGINE_FRAME_SIZE_625));
}

// The super index has room for the RIFF chunks the expected frames need; a
// file that outgrows it is refused, not written with an index that lies.
TEST(DvAviWriterTest, MoreRiffChunksThanTheSuperIndexHoldsIsTooLarge) {
  DvAviWriterSettings settings;
  settings.expectedFrames = 1;  // room for 16 RIFF chunks
  settings.riffBytes = 512u << 10;  // three frames each
  MemorySink sink;
  CDvAviWriter writer(settings, sink);
  ASSERT_EQ(WriterResult::Ok, writer.Begin());
  const std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625, 0x11);
  WriterResult r = WriterResult::Ok;
  uint32_t added = 0;
  // The cap of 100 ends the loop should no refusal come; the checks below then fail.
  while (r == WriterResult::Ok && added < 100) {
    r = writer.AddFrame(frame.data(), DVENGINE_FRAME_SIZE_625);
    if (r == WriterResult::Ok) ++added;
  }
  EXPECT_EQ(WriterResult::TooLarge, r);
  // Three frames take 432000 of 524288 bytes and a fourth does not fit, so 16 chunks hold 48
  // frames and the next frame would need a 17th.
  EXPECT_EQ(48u, added);
  // The refusal sticks: Finish repeats it and leaves the sink uncompleted.
  EXPECT_EQ(WriterResult::TooLarge, writer.Finish());
  EXPECT_FALSE(sink.completed);
}

}  // namespace
}  // namespace qel::test::writer
