// Raw DV streams through the library's factory: the same media information,
// stored frames, pictures, audio and scenes as a type-1 file of the same
// frames, no index, a cut-short last frame dropped, what the framing skipped
// noted, a long stream opened by one header per frame, and a stream that
// changes system split into parts each of its own system.
#include "DvaviRunner.h"

#include "library/DvAviFile.h"
#include "QelDvEngine.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace qel::test::dvavi {
namespace {

// Asks for two seconds from the start. A shorter file answers with DVAVI_W_ENDOFSTREAM, which is
// accepted, and the result is cut to the bytes delivered. The buffer has room for two 16-bit
// channels: 48000 * 4 * 2 = 384000 bytes.
std::vector<uint8_t> Audio(qel::dvavi::CDvAviFile& file, uint32_t stream) {
  const QEL_AUDIO_INFO& a = *file.Info().audioStreams[stream];
  std::vector<uint8_t> pcm(size_t{a.sampleRate} * 4 * 2);
  uint32_t count = a.sampleRate * 2, size = static_cast<uint32_t>(pcm.size());
  const uint32_t r = file.Decoder().GetAudio(0, &count, pcm.data(), &size, a.channels, a.streamId, 1);
  EXPECT_TRUE(r == 0 || r == DVAVI_W_ENDOFSTREAM) << std::hex << r;
  pcm.resize(std::min<size_t>(size, pcm.size()));
  return pcm;
}

// Collects the scene start frames from the program's JSON in the order printed.
std::vector<int64_t> Scenes(const std::string& path) {
  const ProgramRun run = RunProgram({"scenes", path, "--json", "--no-progress"});
  EXPECT_EQ(0, run.status) << run.err;
  std::vector<int64_t> frames;
  for (size_t p = run.out.find("\"frame\":"); p != std::string::npos; p = run.out.find("\"frame\":", p + 1)) {
    // The key with its quotes and colon is 8 characters long, so the number begins at p + 8. stoll
    // skips blanks before it and stops at the first character that is no digit.
    frames.push_back(std::stoll(run.out.substr(p + 8)));
  }
  return frames;
}

TEST(RawDvStream, OpensAsTheType1FileOfTheSameFrames) {
  qel::test::TempDir dir("dvavi-raw");
  struct Case {
    const char* dv;
    qel::test::DvSystem system;
  } cases[] = {{"ntsc-scenes.dv", qel::test::DvSystem::System525_60},
               {"pal-411-169-44k1.dv", qel::test::DvSystem::System625_50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dv);
    // The same frames wrapped in an AVI serve as the reference for everything compared below.
    const std::string avi = MakeType1Avi(dir, c.dv, c.system, false);
    qel::dvavi::CDvAviFile raw(DataPath(c.dv)), type1(avi);
    EXPECT_EQ(DVAVI_INDEX_NONE, raw.IndexType());
    const QEL_VIDEO_INFO &rv = raw.Video(), &tv = type1.Video();
    EXPECT_EQ(tv.frameCount, rv.frameCount);
    EXPECT_EQ(tv.is625_50, rv.is625_50);
    EXPECT_EQ(tv.frameRate, rv.frameRate);
    EXPECT_EQ(tv.frameScale, rv.frameScale);
    EXPECT_EQ(tv.videoParam1, rv.videoParam1);
    EXPECT_EQ(tv.videoParam3, rv.videoParam3);
    EXPECT_EQ(tv.videoParam4, rv.videoParam4);
    EXPECT_EQ(tv.durationMs, rv.durationMs);
    // Fatal when it fails, since the loop indexes both lists by the raw file's count.
    ASSERT_EQ(type1.Info().audioStreams.size(), raw.Info().audioStreams.size());
    for (size_t s = 0; s < raw.Info().audioStreams.size(); ++s) {
      const QEL_AUDIO_INFO &ra = *raw.Info().audioStreams[s], &ta = *type1.Info().audioStreams[s];
      EXPECT_EQ(ta.sampleRate, ra.sampleRate);
      EXPECT_EQ(ta.channels, ra.channels);
      EXPECT_EQ(ta.sampleCount, ra.sampleCount);
      EXPECT_TRUE(Audio(raw, static_cast<uint32_t>(s)) == Audio(type1, static_cast<uint32_t>(s)));
    }
    // Both buffers take the raw file's frame size; the two files hold the same frames, so one size
    // fits both.
    std::vector<uint8_t> a(raw.StoredFrameSize()), b(raw.StoredFrameSize());
    for (int64_t f = 0; f < rv.frameCount; ++f) {
      ASSERT_EQ(0u, raw.Decoder().GetRawFrame(f, a.data()));
      ASSERT_EQ(0u, type1.Decoder().GetRawFrame(f, b.data()));
      EXPECT_TRUE(a == b) << f;
    }
    // Large enough for either system at four bytes a pixel. A 480-line picture leaves the tail
    // untouched; both vectors start as zeros, so comparing them whole still works.
    std::vector<uint8_t> pa(720 * 576 * 4), pb(pa.size());
    uint32_t format = DVVIDEO_FORMAT_BGRA32, sa = static_cast<uint32_t>(pa.size()), sb = sa;
    ASSERT_EQ(0u, raw.Decoder().GetVideoFrame(1, pa.data(), &sa, &format, 0));
    // The format is passed by pointer and the call may change it, so it is set again before the
    // second file is asked.
    format = DVVIDEO_FORMAT_BGRA32;
    ASSERT_EQ(0u, type1.Decoder().GetVideoFrame(1, pb.data(), &sb, &format, 0));
    EXPECT_TRUE(pa == pb);
    EXPECT_EQ(Scenes(avi), Scenes(DataPath(c.dv)));
  }
}

TEST(RawDvStream, ACutShortLastFrameIsDroppedAndOtherBytesAreRefused) {
  qel::test::TempDir dir("dvavi-raw");
  std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  dv.resize(dv.size() - 1000);
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("cut.dv"), dv));
  qel::dvavi::CDvAviFile cut(PathText(dir.File("cut.dv")));
  EXPECT_EQ(5, cut.FrameCount());

  // Less than a frame, and a header block that is not followed by subcode.
  std::vector<uint8_t> short1(dv.begin(), dv.begin() + 100000),
      damaged(dv.begin(), dv.begin() + DVENGINE_FRAME_SIZE_625);
  damaged[80] = 0x00;  // block 1 now claims to be a header block too
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {short1, "shorter than one DV frame: 100000 bytes"}, {damaged, "not a DV AVI"}};
  for (const auto& [bytes, message] : cases) {
    ASSERT_TRUE(qel::test::WriteBytes(dir.File("bad.dv"), bytes));
    const ProgramRun run = RunProgram({"info", PathText(dir.File("bad.dv"))});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find(message)) << run.err;
  }
}

// What the framing skipped is said as a note: bytes between frames, and
// bytes after the last one.
TEST(RawDvStream, InfoNotesSkippedAndTrailingBytes) {
  qel::test::TempDir dir("dvavi-raw");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  std::vector<uint8_t> damaged(dv.begin(), dv.begin() + 2 * DVENGINE_FRAME_SIZE_625);
  damaged.insert(damaged.end(), 80, 0x5A);
  damaged.insert(damaged.end(), dv.begin() + 2 * DVENGINE_FRAME_SIZE_625, dv.end());
  damaged.insert(damaged.end(), 1000, 0x33);
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("damaged.dv"), damaged));
  const ProgramRun run = RunProgram({"info", "--json", PathText(dir.File("damaged.dv"))});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("80 bytes between frames are no frame and were skipped")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the stream ends with bytes of no whole frame")) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("\"frameCount\": 6")) << run.out;
}

// Six 625/50 frames and ten 525/60 ones, split every 0.24 s (six frames):
// the first part is 625/50, the others 525/60, each frame byte for byte, in
// every form split writes.
TEST(RawDvStream, SplitWritesEachPartInItsOwnSystem) {
  qel::test::TempDir dir("dvavi-raw");
  std::vector<uint8_t> mixed = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  const std::vector<uint8_t> ntsc = qel::test::ReadBytes(DataPath("ntsc-411-48k.dv"));
  mixed.insert(mixed.end(), ntsc.begin(), ntsc.end());
  const auto path = dir.File("mixed.dv");
  ASSERT_TRUE(qel::test::WriteBytes(path, mixed));
  for (const char* form : {"dv", "avi1", "avi2"}) {
    SCOPED_TRACE(form);
    const auto out = dir.Path() / form;
    const ProgramRun run =
        RunProgram({"split", PathText(path), "--every", "0.24", "--format", form, "-o", PathText(out), "--no-progress"});
    ASSERT_EQ(0, run.status) << run.err;
    std::vector<std::filesystem::path> parts;
    for (const auto& entry : std::filesystem::directory_iterator(out)) parts.push_back(entry.path());
    std::sort(parts.begin(), parts.end());
    ASSERT_EQ(parts.size(), 3u);
    const int64_t frames[] = {6, 6, 4};
    uint64_t at = 0;  // where the part's frames lie in the stream
    for (size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(i);
      qel::dvavi::CDvAviFile part(PathText(parts[i]));
      EXPECT_EQ(part.Is625_50(), i == 0);
      ASSERT_EQ(part.FrameCount(), frames[i]);
      std::vector<uint8_t> frame(part.StoredFrameSize());
      for (int64_t f = 0; f < frames[i]; ++f, at += frame.size()) {
        ASSERT_EQ(0u, part.Decoder().GetRawFrame(f, frame.data())) << f;
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), mixed.begin() + at)) << f;
      }
    }
    EXPECT_EQ(at, mixed.size());
  }
}

// Twelve minutes of 625/50 (18000 frames, 2.6 GB) as a sparse file whose
// first frame is real and whose others are their first DIF blocks: each
// frame is found by its header where the frame before it ends, and no more
// of it is read to open the file. Past the last header, the zeros are no
// frame.
TEST(RawDvStream, ALongStreamOpensByTheHeadersAtItsFramesPlaces) {
  constexpr uint32_t kFrames = 18000;
  qel::test::TempDir dir("dvavi-raw");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  const auto path = dir.File("long.dv");
  ASSERT_TRUE(qel::test::WriteBytes(path, std::vector<uint8_t>(dv.begin(), dv.begin() + DVENGINE_FRAME_SIZE_625)));
  std::error_code ec;
  std::filesystem::resize_file(path, uint64_t{kFrames + 10} * DVENGINE_FRAME_SIZE_625, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t f = 1; f < kFrames; ++f) {
      out.seekp(static_cast<std::streamoff>(f * DVENGINE_FRAME_SIZE_625));
      out.write(reinterpret_cast<const char*>(dv.data()), 480);
    }
    ASSERT_TRUE(out.good());
  }
  qel::dvavi::CDvAviFile file(PathText(path));
  EXPECT_EQ(kFrames, file.FrameCount());
  EXPECT_EQ(uint64_t{kFrames} * 40, file.Video().durationMs);
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  EXPECT_EQ(0u, file.Decoder().GetRawFrame(0, frame.data()));
  EXPECT_TRUE(frame == std::vector<uint8_t>(dv.begin(), dv.begin() + DVENGINE_FRAME_SIZE_625));
}

}  // namespace
}  // namespace qel::test::dvavi
