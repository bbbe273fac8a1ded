// A decoder opened on a byte source of the caller's (as the GStreamer
// plugin opens one over its upstream element) answers as one opened on a
// file of the same bytes, also when the source hands its bytes out in
// small pieces, and stops and resumes its reads with CloseFileHandle and
// OpenFileHandle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "decoder/DecoderFactory.h"
#include "recording/ByteSource.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::test;

const fs::path kData = QEL_TEST_DATA_DIR;

// Memory read in pieces of at most `piece` bytes, counting the reads.
class PieceSource final : public qel::recording::IByteSource {
 public:
  // Keeps a reference to the bytes, not a copy, so the vector must outlive the source.
  PieceSource(const std::vector<uint8_t>& bytes, uint32_t piece) : m_bytes(bytes), m_piece(piece) {}
  uint64_t Size() const override { return m_bytes.size(); }
  // Returns the number of bytes copied, which may be less than asked for: a caller that needs the
  // rest has to ask again from the new position. With pieces of 997, a request for 120000 bytes
  // yields 997.
  uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override {
    ++reads;
    // At or past the end nothing is copied; this also keeps the unsigned subtraction below from
    // wrapping round.
    if (position >= m_bytes.size()) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({size, m_piece, m_bytes.size() - position}));
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(position), n, static_cast<uint8_t*>(destination));
    return n;
  }
  uint64_t reads = 0;

 private:
  const std::vector<uint8_t>& m_bytes;
  uint32_t m_piece;
};

// Releases the decoder when the scope ends, also when an ASSERT leaves the test early.
struct Released {
  CQelDvAviDecode* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

struct Described {
  uint32_t frameRate = 0, width = 0, height = 0, kind = 0;
  int64_t frames = 0;
  std::vector<int64_t> sampleCounts;
};

Described Describe(CQelDvAviDecode* d) {
  Described out;
  QEL_MEDIA_INFO* info = nullptr;
  EXPECT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  // A failed EXPECT does not stop the function, so a null result has to return here; the zeros
  // then fail the caller's frame count check.
  if (!info) return out;
  out.frameRate = info->videoStreams[0]->frameRate;
  out.width = info->videoStreams[0]->videoParam1;
  out.height = info->videoStreams[0]->videoParam2;
  out.frames = info->videoStreams[0]->frameCount;
  for (const QEL_AUDIO_INFO* a : info->audioStreams) out.sampleCounts.push_back(a->sampleCount);
  // All values are copied out above, because info goes back to the decoder here.
  d->ReleaseMediaInfo(info);
  QEL_RECORDING_FACTS facts;
  EXPECT_EQ(d->GetRecordingFacts(0, 0, &facts), DVAVI_OK);
  out.kind = facts.kind;
  return out;
}

std::vector<uint8_t> Stored(CQelDvAviDecode* d, int64_t frame, uint32_t* result) {
  // Sized for the larger 625/50 frame, 144000 bytes, so a 120000-byte 525/60 frame fits as well.
  std::vector<uint8_t> bytes(DVENGINE_FRAME_SIZE_625);
  unsigned int stored = 0;
  *result = d->GetStoredFrame(frame, bytes.data(), static_cast<unsigned int>(bytes.size()), &stored);
  // Cut to the bytes reported, or to none on failure, so that buffer filler never enters a
  // comparison.
  bytes.resize(*result == DVAVI_OK ? stored : 0);
  return bytes;
}

std::vector<uint8_t> Sound(CQelDvAviDecode* d, int64_t samples) {
  // Four bytes a sample: two channels of 16 bits.
  std::vector<uint8_t> pcm(static_cast<size_t>(samples) * 4);
  unsigned int count = static_cast<unsigned int>(samples);
  unsigned int size = static_cast<unsigned int>(pcm.size());
  const unsigned int result = d->GetAudio(0, &count, pcm.data(), &size, 2, 0, 1);
  // The end-of-stream warning passes too, since a described sample count can be nominal and exceed
  // what the frames hold.
  EXPECT_TRUE(result == DVAVI_OK || result == DVAVI_W_ENDOFSTREAM) << std::hex << result;
  pcm.resize(size);
  return pcm;
}

struct Case {
  const char* name;
  bool type1;  // wrap the raw DV fixture as a type-1 AVI first
  uint32_t piece;
};

class DecoderOnSource : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderOnSource, AnswersAsOnTheFile) {
  const Case c = GetParam();
  TempDir dir("qel-on-source");
  fs::path path = kData / c.name;
  if (c.type1) {
    const std::vector<uint8_t> dv = ReadBytes(path);
    ASSERT_FALSE(dv.empty());
    AviLayout layout;
    layout.kind = AviKind::Type1;
    layout.system = DvSystem::System525_60;
    // Whole frames only; the division drops a trailing partial one.
    layout.frameCount = static_cast<uint32_t>(dv.size() / DVENGINE_FRAME_SIZE_525);
    layout.frameData = [&](uint32_t f) {
      const auto begin = dv.begin() + static_cast<std::ptrdiff_t>(f) * DVENGINE_FRAME_SIZE_525;
      return std::vector<uint8_t>(begin, begin + DVENGINE_FRAME_SIZE_525);
    };
    path = dir.File("type1.avi");
    ASSERT_TRUE(AviBuilder(layout).WriteToFile(Wide(path), nullptr));
  }
  // Read after any wrapping, so the source serves the very bytes that the file decoder opens.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_FALSE(bytes.empty());

  Released onFile, onSource;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  ASSERT_EQ(QelCreateDvAviDecode(&onFile.p, Wide(path).c_str(), mode), DVAVI_OK);
  PieceSource source(bytes, c.piece);
  ASSERT_EQ(qel::decoder::CreateDecoderOnSource(&onSource.p, source, nullptr), DVAVI_OK);
  ASSERT_NE(onSource.p, nullptr);

  const Described expected = Describe(onFile.p), got = Describe(onSource.p);
  EXPECT_EQ(got.frameRate, expected.frameRate);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_EQ(got.frames, expected.frames);
  EXPECT_EQ(got.kind, expected.kind);
  EXPECT_EQ(got.sampleCounts, expected.sampleCounts);
  // Without frames the loop below would compare nothing and still pass.
  ASSERT_GT(got.frames, 0);
  for (int64_t f = 0; f < got.frames; ++f) {
    uint32_t a = 0, b = 0;
    EXPECT_EQ(Stored(onSource.p, f, &a), Stored(onFile.p, f, &b)) << "frame " << f;
    // Two failed reads both give empty vectors and compare equal above, so the result codes are
    // compared as well.
    EXPECT_EQ(a, b);
  }
  if (!expected.sampleCounts.empty()) {
    EXPECT_EQ(Sound(onSource.p, expected.sampleCounts[0]), Sound(onFile.p, expected.sampleCounts[0]));
  }
  // Shows that the answers came through the source.
  EXPECT_GT(source.reads, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecoderOnSource,
                         ::testing::Values(Case{"pal-420-48k.dv", false, 1u << 20}, Case{"ntsc-411-48k.dv", false, 997},
                                           Case{"ntsc-411-48k.dv", true, 997}, Case{"pal-type2.avi", false, 61}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must be unique: the suffix tells the two ntsc-411-48k.dv cases
                           // apart. The first becomes pal_420_48k_dv_pieces_1048576.
                           for (char& ch : name) if (ch == '-' || ch == '.') ch = '_';
                           return name + (info.param.type1 ? "_type1" : "") + "_pieces_" +
                                  std::to_string(info.param.piece);
                         });

// The handle of a decoder on a source: closed, its reads fail; opened
// again, they go on through the same source.
TEST(DecoderOnSourceHandle, CloseStopsReadsAndOpenResumesThem) {
  const std::vector<uint8_t> bytes = ReadBytes(kData / "pal-420-48k.dv");
  ASSERT_FALSE(bytes.empty());
  PieceSource source(bytes, 4096);
  Released d;
  ASSERT_EQ(qel::decoder::CreateDecoderOnSource(&d.p, source, nullptr), DVAVI_OK);
  Describe(d.p);
  uint32_t result = 0;
  const std::vector<uint8_t> before = Stored(d.p, 2, &result);
  ASSERT_EQ(result, DVAVI_OK);
  d.p->CloseFileHandle();
  // The same frame was read successfully just before, so the failure comes from the closed handle.
  EXPECT_TRUE(Stored(d.p, 2, &result).empty());
  EXPECT_EQ(result, DVAVI_E_READ);
  EXPECT_EQ(d.p->OpenFileHandle(), DVAVI_OK);
  EXPECT_EQ(Stored(d.p, 2, &result), before);
  EXPECT_EQ(result, DVAVI_OK);
}

// Bytes that are no recording are refused, and no decoder is left.
TEST(DecoderOnSourceHandle, RefusesBytesOfNoRecording) {
  // Longer than two 625/50 frames (288000 bytes), so the input is not refused merely for being
  // short.
  const std::vector<uint8_t> bytes(300000, 0x5A);
  PieceSource source(bytes, 4096);
  // Starts as a non-null dummy, never dereferenced, so the null check below proves that the
  // factory cleared it.
  CQelDvAviDecode* d = reinterpret_cast<CQelDvAviDecode*>(0x10);
  EXPECT_EQ(qel::decoder::CreateDecoderOnSource(&d, source, nullptr), DVAVI_E_READ);
  EXPECT_EQ(d, nullptr);
}

}  // namespace
