// dvavi audio: the WAV header is right and its samples are GetAudio's, for
// the whole file and for ranges in samples and in seconds, type 1 and type 2.
#include "DvaviRunner.h"

#include "library/DvAviFile.h"

#include <gtest/gtest.h>

namespace qel::test::dvavi {
namespace {

struct Wav {
  uint32_t channels = 0, sampleRate = 0;
  std::vector<uint8_t> data;
};

// Checks the canonical 44-byte header of 16-bit PCM and returns its parts.
Wav ReadWav(const std::filesystem::path& path) {
  const std::vector<uint8_t> b = qel::test::ReadBytes(path);
  Wav wav;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return wav;
  EXPECT_EQ("RIFF", std::string(b.begin(), b.begin() + 4));
  EXPECT_EQ(b.size() - 8, Le32(b, 4));
  EXPECT_EQ("WAVEfmt ", std::string(b.begin() + 8, b.begin() + 16));
  EXPECT_EQ(16u, Le32(b, 16));
  EXPECT_EQ(1u, Le16(b, 20));  // PCM
  wav.channels = Le16(b, 22);
  wav.sampleRate = Le32(b, 24);
  EXPECT_EQ(wav.sampleRate * wav.channels * 2, Le32(b, 28));
  EXPECT_EQ(wav.channels * 2, Le16(b, 32));
  EXPECT_EQ(16u, Le16(b, 34));
  EXPECT_EQ("data", std::string(b.begin() + 36, b.begin() + 40));
  EXPECT_EQ(b.size() - 44, Le32(b, 40));
  wav.data.assign(b.begin() + 44, b.end());
  return wav;
}

// What GetAudio gives for the range, asked for in one call.
std::vector<uint8_t> LibraryAudio(const std::string& file, int64_t start, uint32_t count, uint32_t channels) {
  qel::dvavi::CDvAviFile avi(file);
  std::vector<uint8_t> pcm(static_cast<size_t>(count) * channels * 2);
  uint32_t size = static_cast<uint32_t>(pcm.size());
  const uint32_t result = avi.Decoder().GetAudio(start, &count, pcm.data(), &size, channels, 0, 1);
  EXPECT_EQ(0u, result) << std::hex << result;
  pcm.resize(std::min<size_t>(size, pcm.size()));
  return pcm;
}

TEST(DvaviAudio, WavOfTheWholeSampleAndOfRangesIsGetAudios) {
  qel::test::TempDir dir("dvavi-wav");
  struct Case {
    std::vector<std::string> range;
    int64_t start;
    uint32_t count, channels;
  } cases[] = {
      {{}, 0, 115200, 2},
      {{"--start", "1000", "--count", "5000"}, 1000, 5000, 2},
      {{"--from", "0.6", "--to", "1.2", "--channels", "1"}, 28800, 28800, 1},
      {{"--start", "100000", "--count", "50000"}, 100000, 15200, 2},  // cut at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const auto out = dir.File("sound.wav");
    std::vector<std::string> args = {"audio", SamplePath(), "-o", PathText(out)};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.out);
    const Wav wav = ReadWav(out);
    EXPECT_EQ(c.channels, wav.channels);
    EXPECT_EQ(48000u, wav.sampleRate);
    EXPECT_EQ(static_cast<size_t>(c.count) * c.channels * 2, wav.data.size());
    EXPECT_TRUE(wav.data == LibraryAudio(SamplePath(), c.start, c.count, c.channels));
  }
}

// The samples of the separate stream, as ffmpeg reads them.
TEST(DvaviAudio, WavOfTheSampleIsWhatFfmpegReads) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-wavff");
  const auto ours = dir.File("ours.wav"), theirs = dir.File("theirs.s16le");
  ASSERT_EQ(0, RunProgram({"audio", SamplePath(), "-o", PathText(ours)}).status);
  ASSERT_TRUE(RunFfmpeg("-i \"" + SamplePath() + "\" -map 0:a -f s16le \"" + PathText(theirs) + "\""));
  EXPECT_TRUE(ReadWav(ours).data == qel::test::ReadBytes(theirs));
}

// Audio inside the DV frames: the stated count is nominal (1601 a frame at
// 525/60), the frames hold 1600 or 1602; the whole file is every sample.
TEST(DvaviAudio, WavOfType1AudioHoldsEverySampleOfTheFrames) {
  qel::test::TempDir dir("dvavi-wav1");
  for (const char* name : {"ntsc-411-48k", "pal-411-169-44k1"}) {
    SCOPED_TRACE(name);
    const bool ntsc = name[0] == 'n';
    const std::string avi = MakeType1Avi(dir, std::string(name) + ".dv",
                                         ntsc ? qel::test::DvSystem::System525_60 : qel::test::DvSystem::System625_50, false);
    const auto out = dir.File("sound.wav");
    const ProgramRun run = RunProgram({"audio", avi, "-o", PathText(out)});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    const Wav wav = ReadWav(out);
    EXPECT_EQ(ntsc ? 48000u : 44100u, wav.sampleRate);
    EXPECT_TRUE(wav.data == qel::test::ReadBytes(DataPath(std::string(name) + ".s16le")));
  }
}

}  // namespace
}  // namespace qel::test::dvavi
