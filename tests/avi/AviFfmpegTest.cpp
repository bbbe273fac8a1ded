// Files written by ffmpeg, read back and compared with ffmpeg's own
// extraction of the same file: every stored frame against the DV packets
// its AVI demuxer delivers, the separate audio against `-f s16le`. ffmpeg is
// only run as a program.
//
// The packets are written with `-c copy -f rawvideo`, which passes them
// through unchanged. `-f dv` does not: its muxer rewrites the subcode packs
// (time code, recording date) of every frame, so it is no byte-exact oracle.
#include <gtest/gtest.h>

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

// Checks every frame and all audio of `avi` against ffmpeg's extraction.
void ExpectSameAsFfmpeg(const std::filesystem::path& avi, CDvAviReader& reader, bool audio) {
  const uint32_t frameSize = reader.GetFrameSize();
  std::vector<uint8_t> frame(frameSize);
  uint32_t next = 0;
  uint32_t mismatches = 0;
  const int64_t frames = qel::test::avi::ReadCommandOutput(
      std::string(kQuiet) + "-i " + Quote(avi) + " -map 0:v -c copy -f rawvideo -", frameSize,
      [&](const std::vector<uint8_t>& expected) {
        if (!reader.ReadFrameChunk(next, frame.data()) || frame != expected) ++mismatches;
        ++next;
        return mismatches < 5;
      });
  EXPECT_EQ(frames, int64_t{reader.GetFrameCount()});
  EXPECT_EQ(mismatches, 0u);
  if (!audio) return;

  const uint64_t block = 4 * 1920;  // bytes of 1920 stereo 16-bit samples
  uint64_t sample = 0;
  std::vector<uint8_t> pcm(block);
  mismatches = 0;
  const int64_t blocks = qel::test::avi::ReadCommandOutput(
      std::string(kQuiet) + "-i " + Quote(avi) + " -map 0:a -c copy -f s16le -", block,
      [&](const std::vector<uint8_t>& expected) {
        uint64_t n = block / 4;
        if (!reader.ReadAudioSamples(sample, &n, pcm.data()) || n != block / 4 || pcm != expected) ++mismatches;
        sample += block / 4;
        return mismatches < 5;
      });
  EXPECT_GT(blocks, 0);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GE(reader.GetAudioSampleCount(), sample);
}

class FfmpegFileTest : public testing::TestWithParam<FfmpegFile> {};

TEST_P(FfmpegFileTest, FramesAndAudioAsFfmpegExtractsThem) {
  if (!qel::test::avi::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const FfmpegFile& c = GetParam();
  qel::test::TempDir dir("qel-avi-ffmpeg");
  const std::filesystem::path avi = dir.File("ffmpeg.avi");
  std::string command = std::string(kQuiet) + "-f lavfi -i " + c.video;
  if (c.audio) command += " -f lavfi -i aevalsrc='0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t)':s=48000:c=stereo";
  command += " -t 1.2 -c:v dvvideo -pix_fmt " + std::string(c.pixelFormat);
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
    ExpectSameAsFfmpeg(part, reader, true);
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
