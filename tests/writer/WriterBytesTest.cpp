// The writer's files byte for byte: a digest of every byte written for a
// spread of layouts, pinned to what the writer has always written. A change
// of layout (a field moved, a record padded, an index entry reordered) that
// every reader would still accept shows here; a deliberate change of the
// file format updates the digests and says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "WriterTestFiles.h"

namespace qel::test::writer {
namespace {

using qel::avi::writer::AviIndexing;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::PcmStreamFormat;
using qel::avi::writer::WriterResult;

// FNV-1a, 64 bits: enough to tell two files apart, written out in the table.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

struct BytesCase {
  const char* name;
  DvFileForm form;
  bool is625_50;
  uint32_t streams;
  AviIndexing indexing;
  uint32_t riffBytes;  // 0: the default
  uint32_t frames;
  uint64_t expectedFrames;
  uint64_t size;
  uint64_t digest;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

const BytesCase kBytesCases[] = {
    {"Type1Idx1", DvFileForm::AviType1, true, 0, AviIndexing::BySize, 0, 6, 0, 868764, 0x4D0E7A699E2E7597ull},
    {"Type1OpenDml525", DvFileForm::AviType1, false, 0, AviIndexing::OpenDml, 0, 6, 0, 724844, 0xD4F3C56C587FD9D1ull},
    {"Type1AvixChunks", DvFileForm::AviType1, true, 0, AviIndexing::BySize, 1u << 20, 20, 0, 2885196, 0x5AC6AC426AFEF45Full},
    {"Type2VideoOnly", DvFileForm::AviType2, true, 0, AviIndexing::BySize, 0, 4, 0, 580724, 0xE18D5BD1B1122A5Full},
    {"Type2OnePcm", DvFileForm::AviType2, true, 1, AviIndexing::BySize, 0, 6, 0, 896186, 0xE83367B4BE243946ull},
    {"Type2TwoPcm525OpenDml", DvFileForm::AviType2, false, 2, AviIndexing::OpenDml, 0, 10, 0, 1310240, 0x5DAA691E9A39509Bull},
    {"Type2FourPcmAvixChunksExpected", DvFileForm::AviType2, true, 4, AviIndexing::BySize, 1u << 20, 12, 12, 2008612, 0x22BF04293159B880ull},
    {"RawDv", DvFileForm::RawDv, false, 0, AviIndexing::BySize, 0, 3, 0, 360000, 0x692E7639C96DF286ull},
};

class WrittenBytesTest : public testing::TestWithParam<BytesCase> {};

TEST_P(WrittenBytesTest, AreWhatTheWriterHasAlwaysWritten) {
  const BytesCase& c = GetParam();
  TestContent content;
  content.is625_50 = c.is625_50;
  content.frames = c.frames;
  DvAviWriterSettings settings;
  settings.form = c.form;
  settings.is625_50 = c.is625_50;
  settings.indexing = c.indexing;
  settings.expectedFrames = c.expectedFrames;
  if (c.riffBytes) settings.riffBytes = c.riffBytes;
  for (uint32_t s = 0; s < c.streams; ++s) settings.audio.push_back(PcmStreamFormat{static_cast<uint16_t>(1 + s % 2), 48000});
  content.audio = settings.audio;
  MemorySink sink;
  ASSERT_EQ(WriterResult::Ok, WriteContent(content, settings, sink));
  char digest[32];
  std::snprintf(digest, sizeof digest, "0x%016llXull", static_cast<unsigned long long>(Digest(sink.bytes)));
  EXPECT_EQ(sink.bytes.size(), c.size) << c.name << ": " << sink.bytes.size() << ", " << digest;
  EXPECT_EQ(Digest(sink.bytes), c.digest) << c.name << ": " << sink.bytes.size() << ", " << digest;
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrittenBytesTest, testing::ValuesIn(kBytesCases),
                         [](const testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::test::writer
