// Stored frames as a host asks for them: a frame number that only its low
// 32 bits would place in the file is refused, not served as another frame,
// and a chunk whose header gives the other DV system's size is not served
// as the stored frame (the file does not hold a whole frame there); the
// picture of it is still concealed as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

using qel::test::AviLayout;

const std::filesystem::path kData = QEL_TEST_DATA_DIR;
constexpr uint32_t kPal = DVENGINE_FRAME_SIZE_625;

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& stream, uint32_t size, uint32_t f) {
  return std::vector<uint8_t>(stream.begin() + size_t{f} * size, stream.begin() + size_t{f + 1} * size);
}

// The six frames of the 625/50 fixture in a built AVI; `frameData` may
// change one of them.
std::vector<uint8_t> AviOfPalFrames(bool openDml, const std::vector<uint8_t>& pal,
                                    std::function<std::vector<uint8_t>(uint32_t)> frameData = nullptr) {
  AviLayout layout;
  layout.frameCount = 6;
  layout.writeOpenDml = openDml;
  layout.framesPerRiff = openDml ? 2 : 0;
  layout.hasAudio = false;
  layout.frameData = frameData ? frameData : [&pal](uint32_t f) { return FrameOf(pal, kPal, f); };
  return qel::test::AviBuilder(layout).Build(nullptr);
}

// A decoder with its media described, released with the scope.
class Described {
 public:
  explicit Described(const std::filesystem::path& path) {
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    EXPECT_EQ(QelCreateDvAviDecode(&m_decoder, qel::test::Wide(path).c_str(), mode), DVAVI_OK);
    if (m_decoder) {
      EXPECT_EQ(m_decoder->GetMediaInfo(&m_info), DVAVI_OK);
    }
    EXPECT_NE(m_info, nullptr);
  }
  ~Described() {
    if (m_decoder && m_info) m_decoder->ReleaseMediaInfo(m_info);
    if (m_decoder) m_decoder->Release();
  }
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;
  bool Ok() const { return m_decoder && m_info; }
  CQelDvAviDecode& operator*() const { return *m_decoder; }
  CQelDvAviDecode* operator->() const { return m_decoder; }

 private:
  CQelDvAviDecode* m_decoder = nullptr;
  QEL_MEDIA_INFO* m_info = nullptr;
};

uint32_t Picture(CQelDvAviDecode& d, __int64 frame, uint32_t format) {
  std::vector<uint8_t> picture(DvVideoPictureSize(DVVIDEO_FORMAT_BGRA32, 0, true));
  unsigned int size = static_cast<unsigned int>(picture.size()), f = format;
  return d.GetVideoFrame(frame, picture.data(), &size, &f, 0);
}

TEST(HostStoredFrames, FrameNumbersBeyond32BitsAreRefusedNotServedAsAnotherFrame) {
  const std::vector<uint8_t> pal = qel::test::ReadBytes(kData / "pal-420-48k.dv");
  ASSERT_EQ(pal.size(), size_t{6} * kPal);
  qel::test::TempDir dir("qel-host-frames");
  struct File {
    const char* what;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"idx1", AviOfPalFrames(false, pal)},
      {"OpenDML", AviOfPalFrames(true, pal)},
      {"raw DV", pal},
  };
  const int64_t kBit32 = int64_t{1} << 32;
  const __int64 refused[] = {kBit32 + 3, -kBit32 + 3, (int64_t{1} << 40) + 3, kBit32, -1, 6, INT64_MIN, INT64_MAX};
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    const std::filesystem::path path = dir.File(std::string(file.what) + ".dv");
    ASSERT_TRUE(qel::test::WriteBytes(path, file.bytes));
    Described d(path);
    ASSERT_TRUE(d.Ok());
    std::vector<uint8_t> frame(kPal);
    ASSERT_EQ(d->GetRawFrame(3, frame.data()), DVAVI_OK);
    EXPECT_EQ(frame, FrameOf(pal, kPal, 3));
    EXPECT_EQ(Picture(*d, 3, DVVIDEO_FORMAT_BGRA32), DVAVI_OK);
    for (__int64 n : refused) {
      SCOPED_TRACE(n);
      EXPECT_EQ(d->GetRawFrame(n, frame.data()), DVAVI_E_READ);
      EXPECT_EQ(Picture(*d, n, DVVIDEO_FORMAT_BGRA32), DVAVI_E_FRAMEREAD);
      EXPECT_EQ(Picture(*d, n, DVVIDEO_FORMAT_STORED), DVAVI_E_FRAMEREAD);
    }
  }
}

// Frame 2 of a 625/50 file stored in a 120000-byte chunk (a 525/60 frame):
// GetRawFrame and the stored format served it padded with 24000 zeros as
// success, and rewrap and repair copied the padded frame.
TEST(HostStoredFrames, AChunkOfTheOtherSystemsSizeIsRefusedAsTheStoredFrame) {
  const std::vector<uint8_t> pal = qel::test::ReadBytes(kData / "pal-420-48k.dv");
  const std::vector<uint8_t> ntsc = qel::test::ReadBytes(kData / "ntsc-411-48k.dv");
  ASSERT_EQ(pal.size(), size_t{6} * kPal);
  ASSERT_GE(ntsc.size(), size_t{DVENGINE_FRAME_SIZE_525});
  qel::test::TempDir dir("qel-host-frames");
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "idx1");
    const std::filesystem::path path = dir.File("mixed.avi");
    ASSERT_TRUE(qel::test::WriteBytes(path, AviOfPalFrames(openDml, pal, [&](uint32_t f) {
      return f == 2 ? FrameOf(ntsc, DVENGINE_FRAME_SIZE_525, 0) : FrameOf(pal, kPal, f);
    })));
    Described d(path);
    ASSERT_TRUE(d.Ok());
    std::vector<uint8_t> frame(kPal);
    EXPECT_EQ(d->GetRawFrame(2, frame.data()), DVAVI_E_READ);
    EXPECT_EQ(Picture(*d, 2, DVVIDEO_FORMAT_STORED), DVAVI_E_FRAMEREAD);
    // Decoding still reads it, padded, and conceals what it cannot show.
    EXPECT_EQ(Picture(*d, 2, DVVIDEO_FORMAT_BGRA32), DVAVI_W_CONCEALED);
    for (uint32_t f : {1u, 3u}) {
      ASSERT_EQ(d->GetRawFrame(f, frame.data()), DVAVI_OK);
      EXPECT_EQ(frame, FrameOf(pal, kPal, f));
    }
  }
  // The other way round: a 625/50 frame among 525/60 frames of a raw DV
  // stream was served cut to its first 120000 bytes, as success.
  std::vector<uint8_t> raw;
  for (uint32_t f = 0; f < 4; ++f) {
    const std::vector<uint8_t> bytes = f == 2 ? FrameOf(pal, kPal, f) : FrameOf(ntsc, DVENGINE_FRAME_SIZE_525, 0);
    raw.insert(raw.end(), bytes.begin(), bytes.end());
  }
  const std::filesystem::path path = dir.File("ntsc-then-pal.dv");
  ASSERT_TRUE(qel::test::WriteBytes(path, raw));
  Described d(path);
  ASSERT_TRUE(d.Ok());
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_525);
  EXPECT_EQ(d->GetRawFrame(2, frame.data()), DVAVI_E_READ);
  EXPECT_EQ(d->GetRawFrame(3, frame.data()), DVAVI_OK);
  EXPECT_EQ(frame, FrameOf(ntsc, DVENGINE_FRAME_SIZE_525, 0));
}

// GetStoredFrame serves every frame in the size it is stored, also a frame
// of the other system (GetRawFrame keeps refusing it); in an AVI file of
// idx1 or OpenDML and in a raw DV stream that changes system; a frame cut
// short by lost bytes is not stored whole and is refused.
TEST(HostStoredFrames, GetStoredFrameServesEachFrameInItsOwnSize) {
  const std::vector<uint8_t> pal = qel::test::ReadBytes(kData / "pal-420-48k.dv");
  const std::vector<uint8_t> ntsc = qel::test::ReadBytes(kData / "ntsc-411-48k.dv");
  auto frame = [&](uint32_t f) { return f == 2 || f == 5 ? FrameOf(ntsc, DVENGINE_FRAME_SIZE_525, f) : FrameOf(pal, kPal, f); };
  std::vector<uint8_t> raw;
  for (uint32_t f = 0; f < 6; ++f) {
    const std::vector<uint8_t> bytes = frame(f);
    raw.insert(raw.end(), bytes.begin(), bytes.end());
  }
  qel::test::TempDir dir("qel-host-frames");
  struct File {
    const char* what;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"idx1", AviOfPalFrames(false, pal, frame)},
      {"OpenDML", AviOfPalFrames(true, pal, frame)},
      {"raw DV", raw},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    const std::filesystem::path path = dir.File(std::string(file.what) + ".dv");
    ASSERT_TRUE(qel::test::WriteBytes(path, file.bytes));
    {
      QEL_OPEN_MODE mode = {0, {0, 0, 0}};
      CQelDvAviDecode* early = nullptr;
      ASSERT_EQ(QelCreateDvAviDecode(&early, qel::test::Wide(path).c_str(), mode), DVAVI_OK);
      std::vector<uint8_t> buffer(kPal);
      unsigned int stored = 7;
      EXPECT_EQ(early->GetStoredFrame(0, buffer.data(), kPal, &stored), DVAVI_E_FAIL);  // before GetMediaInfo
      EXPECT_EQ(stored, 7u);
      early->Release();
    }
    Described d(path);
    ASSERT_TRUE(d.Ok());
    for (uint32_t f = 0; f < 6; ++f) {
      SCOPED_TRACE(f);
      const std::vector<uint8_t> want = frame(f);
      std::vector<uint8_t> got(kPal, 0xEE);
      unsigned int stored = 0;
      ASSERT_EQ(d->GetStoredFrame(f, got.data(), kPal, &stored), DVAVI_OK);
      ASSERT_EQ(stored, want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
      EXPECT_EQ(got[kPal - 1], want.size() == kPal ? want.back() : 0xEE);  // nothing written past the frame
      EXPECT_EQ(d->GetRawFrame(f, got.data()), want.size() == kPal ? DVAVI_OK : DVAVI_E_READ);
    }
    // Too little room: the size is told, the buffer left alone.
    std::vector<uint8_t> small(DVENGINE_FRAME_SIZE_525, 0xEE);
    unsigned int stored = 0;
    EXPECT_EQ(d->GetStoredFrame(0, small.data(), DVENGINE_FRAME_SIZE_525, &stored), DVAVI_E_FAIL);
    EXPECT_EQ(stored, kPal);
    EXPECT_EQ(small, std::vector<uint8_t>(DVENGINE_FRAME_SIZE_525, 0xEE));
    EXPECT_EQ(d->GetStoredFrame(2, small.data(), DVENGINE_FRAME_SIZE_525, &stored), DVAVI_OK);
    EXPECT_EQ(stored, DVENGINE_FRAME_SIZE_525);
    for (const int64_t n : {int64_t{-1}, int64_t{6}, (int64_t{1} << 32) + 1}) {
      EXPECT_EQ(d->GetStoredFrame(n, small.data(), kPal, &stored), DVAVI_E_READ) << n;
    }
    EXPECT_EQ(d->GetStoredFrame(0, nullptr, kPal, &stored), DVAVI_E_FAIL);
    EXPECT_EQ(d->GetStoredFrame(0, small.data(), kPal, nullptr), DVAVI_E_FAIL);
  }
  // A raw DV frame cut short by a dropout.
  std::vector<uint8_t> cut(pal.begin(), pal.begin() + 3 * kPal);
  cut.erase(cut.begin() + kPal + 50000, cut.begin() + kPal + 90000);
  const std::filesystem::path path = dir.File("cut.dv");
  ASSERT_TRUE(qel::test::WriteBytes(path, cut));
  Described d(path);
  ASSERT_TRUE(d.Ok());
  std::vector<uint8_t> got(kPal);
  unsigned int stored = 0;
  EXPECT_EQ(d->GetStoredFrame(1, got.data(), kPal, &stored), DVAVI_E_READ);
  EXPECT_EQ(d->GetRawFrame(1, got.data()), DVAVI_E_READ);
  EXPECT_EQ(Picture(*d, 1, DVVIDEO_FORMAT_BGRA32), DVAVI_W_CONCEALED);
  ASSERT_EQ(d->GetStoredFrame(2, got.data(), kPal, &stored), DVAVI_OK);
  EXPECT_EQ(got, FrameOf(pal, kPal, 2));
}

}  // namespace
