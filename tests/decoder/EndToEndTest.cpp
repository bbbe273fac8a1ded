// The open, describe and decode path end to end, through the exported
// interface with the real codec, on ffmpeg's DV: raw DV streams wrapped by
// the test builder as type-1 ("iavs") files and as type-2 files with their
// audio as a separate stream, and ffmpeg's own type-2 AVI. The expected
// audio is ffmpeg's extraction (the .s16le fixtures, or ffmpeg run here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::test;

const fs::path kData = QEL_TEST_DATA_DIR;

struct Fixture {
  const char* name;  // tests/data/<name>.dv and <name>.s16le
  bool is625_50;
  uint32_t sampleRate;
  uint32_t repeat;  // the frames are repeated this many times
};

std::vector<int16_t> ReadPcm(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return pcm;
}

template <typename T>
std::vector<T> Repeat(const std::vector<T>& v, uint32_t times) {
  std::vector<T> out;
  for (uint32_t i = 0; i < times; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Mono as the average of left and right, halves rounded away from zero.
std::vector<int16_t> Downmix(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    const int32_t sum = stereo[2 * i] + stereo[2 * i + 1];
    mono[i] = static_cast<int16_t>(sum >= 0 ? (sum + 1) / 2 : -((-sum + 1) / 2));
  }
  return mono;
}

// A decoder through the exported factory, released at the end.
struct Decoder {
  CQelDvAviDecode* p = nullptr;
  ~Decoder() {
    if (p) p->Release();
  }
  CQelDvAviDecode* operator->() const { return p; }
};

bool Create(Decoder& d, const fs::path& path) {
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  return QelCreateDvAviDecode(&d.p, Wide(path).c_str(), mode) == DVAVI_OK && d.p;
}

// GetAudio into a buffer of exactly `count` samples of `channels`.
uint32_t Audio(CQelDvAviDecode* d, int64_t start, uint32_t count, uint32_t channels, uint32_t mode,
               std::vector<int16_t>* pcm) {
  std::vector<int16_t> buffer(static_cast<size_t>(count) * channels);
  uint32_t size = static_cast<uint32_t>(buffer.size() * 2);
  const uint32_t result = d->GetAudio(start, &count, buffer.data(), &size, channels, 0, mode);
  buffer.resize(size / 2);
  *pcm = buffer;
  return result;
}

// The whole stream in one request, and in requests of random sizes from
// random starting points, equal `expected`; mono equals its downmix.
void CheckAudio(CQelDvAviDecode* d, const std::vector<int16_t>& expected, uint32_t mode) {
  const int64_t total = static_cast<int64_t>(expected.size() / 2);
  std::vector<int16_t> whole;
  EXPECT_EQ(Audio(d, 0, static_cast<uint32_t>(total), 2, mode, &whole), DVAVI_OK);
  EXPECT_EQ(whole, expected);

  std::mt19937 random(11);
  for (int run = 0; run < 12; ++run) {
    int64_t pos = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
    const int64_t first = pos;
    std::vector<int16_t> joined;
    while (pos < total) {
      const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 5000)(random);
      std::vector<int16_t> part;
      const uint32_t result = Audio(d, pos, n, 2, mode, &part);
      EXPECT_EQ(result, pos + n > total ? DVAVI_W_ENDOFSTREAM : DVAVI_OK) << "at " << pos << " for " << n;
      joined.insert(joined.end(), part.begin(), part.end());
      pos += n;
    }
    ASSERT_EQ(joined, std::vector<int16_t>(expected.begin() + first * 2, expected.end())) << "from " << first;
  }

  std::vector<int16_t> mono;
  EXPECT_EQ(Audio(d, 0, static_cast<uint32_t>(total), 1, mode, &mono), DVAVI_OK);
  EXPECT_EQ(mono, Downmix(expected));
}

// A type-2 layout whose frames are those of a 625/50 DV stream.
AviLayout PalType2Layout(const std::vector<uint8_t>& dv) {
  AviLayout layout;
  layout.kind = AviKind::Type2;
  layout.frameCount = static_cast<uint32_t>(dv.size() / DVENGINE_FRAME_SIZE_625);
  layout.frameData = [&dv](uint32_t f) {
    return std::vector<uint8_t>(dv.begin() + f * DVENGINE_FRAME_SIZE_625,
                                dv.begin() + (f + 1) * DVENGINE_FRAME_SIZE_625);
  };
  return layout;
}

class EndToEndType1 : public ::testing::TestWithParam<Fixture> {};

TEST_P(EndToEndType1, MediaInformationFramesAndAudioMatchTheFile) {
  const Fixture fx = GetParam();
  const uint32_t frameSize = DvStoredFrameSize(fx.is625_50);
  const std::vector<uint8_t> dv = ReadBytes(kData / (std::string(fx.name) + ".dv"));
  const std::vector<int16_t> expected = Repeat(ReadPcm(kData / (std::string(fx.name) + ".s16le")), fx.repeat);
  ASSERT_FALSE(dv.empty());
  ASSERT_FALSE(expected.empty());
  const uint32_t stored = static_cast<uint32_t>(dv.size() / frameSize);
  const uint32_t frames = stored * fx.repeat;

  AviLayout layout;
  layout.kind = AviKind::Type1;
  layout.system = fx.is625_50 ? DvSystem::System625_50 : DvSystem::System525_60;
  layout.frameCount = frames;
  layout.frameData = [&](uint32_t f) {
    const auto begin = dv.begin() + static_cast<size_t>(f % stored) * frameSize;
    return std::vector<uint8_t>(begin, begin + frameSize);
  };
  TempDir dir("qel-e2e");
  const fs::path path = dir.File("type1.avi");
  ASSERT_TRUE(AviBuilder(layout).WriteToFile(Wide(path), nullptr));

  Decoder d;
  ASSERT_TRUE(Create(d, path));
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  const QEL_VIDEO_INFO& v = *info->videoStreams.at(0);
  EXPECT_EQ(v.frameCount, frames);
  EXPECT_EQ(v.is625_50, fx.is625_50 ? 1u : 0u);
  EXPECT_EQ(v.frameRate, fx.is625_50 ? 25u : 30000u);
  EXPECT_EQ(v.frameScale, fx.is625_50 ? 1u : 1001u);
  EXPECT_EQ(info->durationMs, static_cast<uint32_t>(uint64_t{frames} * v.frameScale * 1000 / v.frameRate));
  ASSERT_EQ(info->audioStreams.size(), 1u);
  const QEL_AUDIO_INFO& a = *info->audioStreams[0];
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.sampleRate, fx.sampleRate);
  EXPECT_EQ(a.bitsPerSample, 16u);
  // Nominal samples per frame times frames: exact at 625/50, within the
  // sequence's spread at 525/60.
  const int64_t samples = static_cast<int64_t>(expected.size() / 2);
  EXPECT_LE(std::llabs(a.sampleCount - samples), int64_t{frames} * 2) << a.sampleCount << " vs " << samples;
  d->ReleaseMediaInfo(info);

  // The stored frames, byte for byte.
  std::vector<uint8_t> frame(frameSize);
  for (uint32_t f : {0u, frames - 1}) {
    uint32_t room = frameSize, format = 7;
    ASSERT_EQ(d->GetVideoFrame(f, frame.data(), &room, &format, 0), DVAVI_OK);
    EXPECT_EQ(frame, layout.frameData(f));
    ASSERT_EQ(d->GetRawFrame(f, frame.data()), DVAVI_OK);
    EXPECT_EQ(frame, layout.frameData(f));
  }

  CheckAudio(d.p, expected, 1);
  // The single-frame mode: a frame's own samples, the frame found from the
  // start by the nominal rate (at 625/50 every frame holds the nominal
  // count, so frame k begins at k × rate / 25; at 525/60 frame 0 only).
  const uint32_t checked = fx.is625_50 ? (frames < 12 ? frames : 12) : 1;
  for (uint32_t f = 0; f < checked; ++f) {
    const int64_t first = int64_t{f} * fx.sampleRate / 25;
    std::vector<int16_t> pcm;
    ASSERT_EQ(Audio(d.p, first, 3000, 2, 0, &pcm), DVAVI_OK);
    const size_t n = fx.is625_50 ? fx.sampleRate / 25 * 2 : 1600 * 2;
    ASSERT_EQ(pcm.size(), n) << "frame " << f;
    ASSERT_EQ(pcm, std::vector<int16_t>(expected.begin() + first * 2, expected.begin() + first * 2 + n));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EndToEndType1,
    ::testing::Values(Fixture{"pal-420-48k", true, 48000, 1}, Fixture{"pal-420-48k", true, 48000, 9},
                      Fixture{"ntsc-411-48k", false, 48000, 1}, Fixture{"ntsc-411-48k", false, 48000, 7},
                      Fixture{"pal-411-169-44k1", true, 44100, 20}, Fixture{"pal-420-32k", true, 32000, 20},
                      Fixture{"ntsc-scenes", false, 48000, 1}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
      std::string name = std::string(info.param.name) + "_x" + std::to_string(info.param.repeat);
      for (char& c : name) c = (c == '-') ? '_' : c;
      return name;
    });

TEST(EndToEndType2, BuiltFileWithTheStreamsAudioSeparate) {
  const std::vector<uint8_t> dv = ReadBytes(kData / "pal-420-48k.dv");
  const std::vector<uint8_t> pcmBytes = ReadBytes(kData / "pal-420-48k.s16le");
  ASSERT_EQ(dv.size(), 6u * DVENGINE_FRAME_SIZE_625);
  ASSERT_EQ(pcmBytes.size(), 6u * 7680u);
  AviLayout layout = PalType2Layout(dv);
  layout.audioData = [&](uint32_t c) {
    return std::vector<uint8_t>(pcmBytes.begin() + c * 7680, pcmBytes.begin() + (c + 1) * 7680);
  };
  TempDir dir("qel-e2e");
  ASSERT_TRUE(AviBuilder(layout).WriteToFile(Wide(dir.File("type2.avi")), nullptr));
  Decoder d;
  ASSERT_TRUE(Create(d, dir.File("type2.avi")));
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->audioStreams.size(), 1u);
  EXPECT_EQ(info->audioStreams[0]->sampleCount, 6 * 1920);
  EXPECT_EQ(info->audioStreams[0]->streamId, 0u);
  d->ReleaseMediaInfo(info);
  const std::vector<int16_t> expected = ReadPcm(kData / "pal-420-48k.s16le");
  CheckAudio(d.p, expected, 0);
  CheckAudio(d.p, expected, 1);  // the mode does not matter for a separate stream
}

TEST(EndToEndType2, MonoStreamAsStereoAndAsStored) {
  // The left channel of a fixture as a mono stream beside its frames.
  const std::vector<uint8_t> dv = ReadBytes(kData / "pal-420-48k.dv");
  const std::vector<int16_t> stereo = ReadPcm(kData / "pal-420-48k.s16le");
  std::vector<int16_t> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
  AviLayout layout = PalType2Layout(dv);
  layout.audioFormat.channels = 1;
  layout.audioData = [&](uint32_t c) {
    std::vector<uint8_t> bytes;
    for (size_t i = c * 1920u; i < (c + 1) * 1920u; ++i) {
      bytes.push_back(static_cast<uint8_t>(mono[i]));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(mono[i]) >> 8));
    }
    return bytes;
  };
  TempDir dir("qel-e2e");
  ASSERT_TRUE(AviBuilder(layout).WriteToFile(Wide(dir.File("mono.avi")), nullptr));
  Decoder d;
  ASSERT_TRUE(Create(d, dir.File("mono.avi")));
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->audioStreams.at(0)->channels, 1u);
  EXPECT_EQ(info->audioStreams.at(0)->channelMask, 1u);
  d->ReleaseMediaInfo(info);
  std::vector<int16_t> pcm;
  EXPECT_EQ(Audio(d.p, 0, 6 * 1920, 1, 0, &pcm), DVAVI_OK);
  EXPECT_EQ(pcm, mono);
  std::vector<int16_t> doubled;
  for (int16_t v : mono) doubled.insert(doubled.end(), {v, v});
  EXPECT_EQ(Audio(d.p, 0, 6 * 1920, 2, 0, &pcm), DVAVI_OK);
  EXPECT_EQ(pcm, doubled);
  EXPECT_EQ(Audio(d.p, 0, 10, 3, 0, &pcm), DVAVI_E_AUDIOFORMAT);
}

// ffmpeg's own AVI, against ffmpeg's extraction of its audio.
TEST(EndToEndType2, FfmpegsAviAgainstFfmpegsExtraction) {
#if defined(_WIN32)
  GTEST_SKIP() << "ffmpeg is not run from the Windows build";
#else
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir("qel-e2e");
  const fs::path out = dir.File("audio.s16le");
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i \"" +
                              (kData / "pal-type2.avi").string() + "\" -map 0:a:0 -f s16le \"" + out.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<int16_t> expected = ReadPcm(out);
  ASSERT_FALSE(expected.empty());

  Decoder d;
  ASSERT_TRUE(Create(d, kData / "pal-type2.avi"));
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->videoStreams[0]->frameCount, 4);
  EXPECT_EQ(info->videoStreams[0]->is625_50, 1u);
  ASSERT_EQ(info->audioStreams.size(), 1u);
  const QEL_AUDIO_INFO& a = *info->audioStreams[0];
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.bitsPerSample, 16u);
  EXPECT_EQ(a.bitRate, 1536000u);
  EXPECT_EQ(a.sampleCount, static_cast<int64_t>(expected.size() / 2));
  EXPECT_EQ(a.durationMs, static_cast<uint32_t>(expected.size() / 2 * 1000 / 48000));
  d->ReleaseMediaInfo(info);
  CheckAudio(d.p, expected, 1);
#endif
}

}  // namespace
