// Files written by ffmpeg, read back and compared with ffmpeg's own
// extraction of the same file: every stored frame against the DV packets
// its AVI demuxer delivers, the separate audio against `-f s16le`. ffmpeg is
// only run as a program.
//
// The packets are written with `-c copy -f rawvideo`, which passes them
// through unchanged. `-f dv` does not: its muxer rewrites the subcode packs
// (time code, recording date) of every frame, so it is no byte-exact oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "AviTestFiles.h"
#include "QelDvEngine.h"

namespace {

const char* const kQuiet = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

struct FfmpegFile {
  const char* name;
  const char* video;  // lavfi video source
  const char* pixelFormat;
  bool audio;
  uint32_t frameSize;
};

// Checks `avi` against ffmpeg's extraction: the same number of frames, each
// byte for byte, and the same number of samples, each the same, to the last
// one. Every read asks for a whole block, also at the end, where the reader
// must stop with the stream: it serves nothing ffmpeg does not extract.
// Where the file ends inside a frame (`cut`), ffmpeg passes on the part that
// is there; the reader counts only whole frames and refuses the next one.
void ExpectSameAsFfmpeg(const std::filesystem::path& avi, CDvAviReader& reader, bool audio, bool cut = false) {
  const uint32_t frameSize = reader.GetFrameSize();
  std::vector<uint8_t> frame(frameSize);
  uint32_t next = 0;
  uint32_t mismatches = 0;
  const int64_t videoBytes = qel::test::avi::ReadCommandOutput(
      std::string(kQuiet) + "-i " + Quote(avi) + " -map 0:v -c copy -f rawvideo -", frameSize,
      [&](const std::vector<uint8_t>& expected) {
        if (expected.size() != frameSize) return false;  // the part of a frame at a cut
        if (!reader.ReadFrameChunk(next, frame.data()) || frame != expected) ++mismatches;
        ++next;
        return mismatches < 5;
      });
  ASSERT_GE(videoBytes, 0);
  EXPECT_EQ(uint64_t(videoBytes) / frameSize, reader.GetFrameCount());
  if (!cut) {
    EXPECT_EQ(uint64_t(videoBytes) % frameSize, 0u);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_FALSE(reader.ReadFrameChunk(reader.GetFrameCount(), frame.data()));
  if (!audio) return;

  constexpr uint32_t kSampleBytes = 4;  // stereo 16-bit
  const size_t block = kSampleBytes * 1920;
  uint64_t sample = 0;
  std::vector<uint8_t> pcm(block);
  mismatches = 0;
  const int64_t audioBytes = qel::test::avi::ReadCommandOutput(
      std::string(kQuiet) + "-i " + Quote(avi) + " -map 0:a -c copy -f s16le -", block,
      [&](const std::vector<uint8_t>& expected) {
        const uint64_t samples = expected.size() / kSampleBytes;
        uint64_t n = block / kSampleBytes;
        if (!reader.ReadAudioSamples(sample, &n, pcm.data()) || n != samples ||
            !std::equal(expected.begin(), expected.end(), pcm.begin())) {
          ++mismatches;
          ADD_FAILURE() << "samples from " << sample << ": " << n << " read, ffmpeg extracts " << samples;
        }
        sample += samples;
        return mismatches < 5;
      });
  ASSERT_GT(audioBytes, 0);
  EXPECT_EQ(audioBytes % kSampleBytes, 0);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(reader.GetAudioSampleCount(), uint64_t(audioBytes) / kSampleBytes);
  uint64_t n = block / kSampleBytes;  // past ffmpeg's end: nothing
  EXPECT_TRUE(reader.ReadAudioSamples(uint64_t(audioBytes) / kSampleBytes, &n, pcm.data()));
  EXPECT_EQ(n, 0u);
}

class FfmpegFileTest : public testing::TestWithParam<FfmpegFile> {};

TEST_P(FfmpegFileTest, FramesAndAudioAsFfmpegExtractsThem) {
  if (!qel::test::avi::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const FfmpegFile& c = GetParam();
  qel::test::TempDir dir("qel-avi-ffmpeg");
  const std::filesystem::path avi = dir.File("ffmpeg.avi");
  // 1.23 s: the audio ends inside a block of 1920 samples, so the tail is
  // compared on its own.
  std::string command = std::string(kQuiet) + "-f lavfi -i " + c.video;
  if (c.audio) command += " -f lavfi -i aevalsrc='0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t)':s=48000:c=stereo";
  command += " -t 1.23 -c:v dvvideo -pix_fmt " + std::string(c.pixelFormat);
  if (c.audio) command += " -c:a pcm_s16le -ac 2 -shortest";
  command += " -f avi " + Quote(avi);
  ASSERT_TRUE(qel::test::avi::RunCommand(command));

  CDvAviReader reader;
  const std::wstring path = qel::test::Wide(avi);
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(reader.GetAviIndexType(), 1u);  // one RIFF chunk: "idx1" only
  EXPECT_EQ(reader.GetFrameSize(), c.frameSize);
  EXPECT_GE(reader.GetFrameCount(), 25u);
  EXPECT_EQ(reader.GetAudioSampleCount() != 0, c.audio);
  ExpectSameAsFfmpeg(avi, reader, c.audio);
}

const FfmpegFile kFiles[] = {
    {"Pal420Audio", "testsrc2=size=720x576:rate=25", "yuv420p", true, DVENGINE_FRAME_SIZE_625},
    {"Ntsc411Audio", "testsrc2=size=720x480:rate=30000/1001", "yuv411p", true, DVENGINE_FRAME_SIZE_525},
    {"PalVideoOnly", "smptebars=size=720x576:rate=25", "yuv420p", false, DVENGINE_FRAME_SIZE_625},
};

INSTANTIATE_TEST_SUITE_P(Files, FfmpegFileTest, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FfmpegFile>& info) { return std::string(info.param.name); });

// A capture cut short before its index (or inside it), at a spread of
// places: the reader finds every frame and all the audio that ffmpeg's AVI
// demuxer delivers.
TEST(FfmpegCutFileTest, CutCapturesReadAsFfmpegReadsThem) {
  if (!qel::test::avi::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  qel::test::TempDir dir("qel-avi-ffmpeg");
  const std::filesystem::path avi = dir.File("whole.avi");
  ASSERT_TRUE(qel::test::avi::RunCommand(
      std::string(kQuiet) + "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=f=440:r=48000 -t 2 " +
      "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f avi " + Quote(avi)));
  const std::vector<uint8_t> whole = qel::test::ReadBytes(avi);
  ASSERT_GT(whole.size(), 5000000u);
  for (const size_t cut : {size_t{1000000}, size_t{2345679}, size_t{4000000}, whole.size() - 100}) {
    SCOPED_TRACE(cut);
    const std::filesystem::path part = dir.File("cut-" + std::to_string(cut) + ".avi");
    ASSERT_TRUE(qel::test::WriteBytes(part, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)));
    CDvAviReader reader;
    const std::wstring path = qel::test::Wide(part);
    ASSERT_TRUE(reader.Open(path.c_str()));
    if (cut != whole.size() - 100) {  // the last cut leaves most of idx1
      EXPECT_EQ(reader.GetAviIndexType(), 0u);
    }
    ExpectSameAsFfmpeg(part, reader, true, true);
  }
}

// Beyond 1 GiB ffmpeg starts "AVIX" RIFF chunks and indexes the file with
// OpenDML super and standard indexes (keeping an "idx1" for the first RIFF
// chunk). 321 copies of a one-second DV stream make two RIFF chunks.
TEST(FfmpegOpenDmlTest, SeveralRiffChunks) {
  if (!qel::test::avi::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  qel::test::TempDir dir("qel-avi-ffmpeg");
  const std::filesystem::path dv = dir.File("second.dv");
  const std::filesystem::path avi = dir.File("big.avi");
  ASSERT_TRUE(qel::test::avi::RunCommand(std::string(kQuiet) +
                                  "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=f=1000:r=48000 -t 1 "
                                  "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv " +
                                  Quote(dv)));
  ASSERT_TRUE(qel::test::avi::RunCommand(std::string(kQuiet) + "-stream_loop 320 -i " + Quote(dv) + " -c copy -f avi " + Quote(avi)));
  ASSERT_GT(std::filesystem::file_size(avi), uint64_t{1} << 30);

  CDvAviReader reader;
  const std::wstring path = qel::test::Wide(avi);
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(reader.GetAviIndexType(), 2u);
  EXPECT_EQ(reader.GetFrameCount(), 321u * 25u);
  EXPECT_GE(reader.GetStructure().GetVideoIndex().GetSegmentCount(), 2u);
  ExpectSameAsFfmpeg(avi, reader, true);
}

}  // namespace
