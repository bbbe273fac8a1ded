// Every PCM stream of a type-2 file: listed in file order (streamId 0 to 3)
// and read by GetAudio with its number, in files of the writer (idx1 and
// OpenDML over several RIFF chunks) and of ffmpeg.
#include "DvaviRunner.h"

#include "library/DvAviFile.h"

#include <gtest/gtest.h>

namespace qel::test::dvavi {
namespace {

using qel::avi::writer::PcmStreamFormat;

// Stream s, sample i, channel c: a value no other place has.
int16_t SampleValue(uint32_t s, uint64_t i, uint32_t c) { return static_cast<int16_t>(i * 7 + s * 1000 + c * 333); }

// Samples go out interleaved by channel, low byte first, the layout of 16-bit PCM in an AVI or
// WAV. The cast to unsigned comes before the shift, so a negative sample splits cleanly. Stream 1,
// sample 99, channel 0 is 99 * 7 + 1000 = 1693, or 0x069D, stored as 9D 06.
std::vector<uint8_t> StreamPcm(uint32_t s, const PcmStreamFormat& f, uint64_t first, uint64_t count) {
  std::vector<uint8_t> pcm;
  for (uint64_t i = first; i < first + count; ++i) {
    for (uint32_t c = 0; c < f.channels; ++c) {
      const uint16_t v = static_cast<uint16_t>(SampleValue(s, i, c));
      pcm.push_back(static_cast<uint8_t>(v));
      pcm.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return pcm;
}

// Reads from sample 0 and cuts the buffer to the size GetAudio reports. The 64 spare bytes leave
// room for a delivery that is too long, so it shows as a mismatch in the caller's comparison; the
// min keeps a reported size beyond the buffer from growing the result.
std::vector<uint8_t> Delivered(qel::dvavi::CDvAviFile& file, uint32_t stream, uint32_t channels, uint64_t samples) {
  std::vector<uint8_t> pcm(samples * channels * 2 + 64);
  uint32_t count = static_cast<uint32_t>(samples), size = static_cast<uint32_t>(pcm.size());
  const uint32_t r = file.Decoder().GetAudio(0, &count, pcm.data(), &size, channels, stream, 1);
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(0u, r) << std::hex << r;
  pcm.resize(std::min<size_t>(size, pcm.size()));
  return pcm;
}

TEST(PcmStreams, EveryStreamIsListedAndReadByItsNumber) {
  qel::test::TempDir dir("dvavi-pcm");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  const uint32_t frames = 6;
  // Each case takes the first entries of this list, so order matters: the checks at the end of the
  // loop rely on stream 0 being stereo and stream 1 mono.
  const std::vector<PcmStreamFormat> all = {{2, 48000}, {1, 48000}, {2, 32000}, {1, 44100}};
  struct Case {
    uint32_t streams;
    bool openDml;
    uint32_t riffBytes;
  } cases[] = {{1, false, 0}, {2, false, 0}, {4, false, 0}, {3, true, 0}, {4, true, 600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.streams) + (c.openDml ? " OpenDML" : " idx1"));
    qel::avi::writer::DvAviWriterSettings settings;
    settings.audio.assign(all.begin(), all.begin() + c.streams);
    settings.indexing = c.openDml ? qel::avi::writer::AviIndexing::OpenDml : qel::avi::writer::AviIndexing::BySize;
    // Six frames of 144000 bytes are 864000 bytes of video alone, more than the 600000 set here,
    // so that case cannot fit in one RIFF chunk.
    if (c.riffBytes) settings.riffBytes = c.riffBytes;
    const auto path = dir.File("streams.avi");
    ASSERT_TRUE(WriteDvFile(
        path, settings, frames, [&dv](uint32_t f) { return dv.data() + f * 144000; },
        [&all](uint32_t s, uint32_t f) {
          // All the rates divide evenly by 25 (44100 gives 1764), so frame f starts exactly at f *
          // perFrame and the pieces join without a gap.
          const uint64_t perFrame = all[s].sampleRate / 25;
          return StreamPcm(s, all[s], f * perFrame, perFrame);
        }));

    qel::dvavi::CDvAviFile file(PathText(path));
    ASSERT_EQ(c.streams, file.Info().audioStreams.size());
    for (uint32_t s = 0; s < c.streams; ++s) {
      SCOPED_TRACE(s);
      const QEL_AUDIO_INFO& a = *file.Info().audioStreams[s];
      const uint64_t samples = uint64_t{all[s].sampleRate} / 25 * frames;
      EXPECT_EQ(s, a.streamId);
      EXPECT_EQ(all[s].channels, a.channels);
      EXPECT_EQ(all[s].sampleRate, a.sampleRate);
      EXPECT_EQ(static_cast<int64_t>(samples), a.sampleCount);
      EXPECT_TRUE(Delivered(file, s, all[s].channels, samples) == StreamPcm(s, all[s], 0, samples));
    }
    // A number beyond the streams asks for the first, as before.
    const uint64_t first = 48000 / 25 * frames;
    // Numbers start at 0, so c.streams is one past the last.
    EXPECT_TRUE(Delivered(file, c.streams, 2, first) == StreamPcm(0, all[0], 0, first));
    if (c.streams >= 2) {
      // The second stream is mono: asked for two channels, it is converted.
      const std::vector<uint8_t> stereo = Delivered(file, 1, 2, 100);
      ASSERT_EQ(400u, stereo.size());
      // Four bytes a stereo sample put sample 99 at byte 396; its left low byte must equal the
      // mono source's.
      EXPECT_EQ(StreamPcm(1, all[1], 99, 1)[0], stereo[396]);
    }
  }
}

TEST(PcmStreams, FfmpegsStreamsAreReadAsFfmpegReadsThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-pcm");
  const auto avi = dir.File("three.avi");
  ASSERT_TRUE(RunFfmpeg("-i \"" + DataPath("pal-420-48k.dv") +
                        "\" -f lavfi -i sine=f=300:r=48000:d=0.24 -f lavfi -i sine=f=600:r=32000:d=0.24 "
                        "-map 0:v -map 0:a -map 1:a -map 2:a -c:v copy -c:a pcm_s16le \"" + PathText(avi) + "\""));
  for (uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const auto wav = dir.File("stream.wav"), pcm = dir.File("stream.pcm");
    const ProgramRun run = RunProgram({"audio", PathText(avi), "--stream", std::to_string(s), "-o", PathText(wav)});
    ASSERT_EQ(0, run.status) << run.err;
    // The 0:a:N selector counts audio streams only, from 0, as --stream does.
    ASSERT_TRUE(RunFfmpeg("-i \"" + PathText(avi) + "\" -map 0:a:" + std::to_string(s) + " -f s16le \"" +
                          PathText(pcm) + "\""));
    const std::vector<uint8_t> ours = qel::test::ReadBytes(wav), theirs = qel::test::ReadBytes(pcm);
    ASSERT_GT(ours.size(), 44u);
    // The WAV's 44 header bytes are skipped, as ffmpeg's s16le output is bare samples.
    EXPECT_TRUE(std::vector<uint8_t>(ours.begin() + 44, ours.end()) == theirs);
  }
}

}  // namespace
}  // namespace qel::test::dvavi
