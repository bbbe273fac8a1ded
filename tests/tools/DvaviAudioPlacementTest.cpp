// The even shares dvavi sizes a clip's sound chunks by (CAudioPlacement::
// EvenStartOf, worked out a run at a time) are the library's own for every
// frame (GetRecordingFacts' evenFirstSample): both DV systems, the rates of
// DV and of separate PCM streams, whole runs and a last short one, 525/60 at
// 44.1 kHz past its tenth run (whose run holds a sample more), asked in
// order and out of it.
#include "DvaviRunner.h"

#include "library/AudioPlacement.h"
#include "library/DvAviFile.h"
#include "avi/write/DvAviWriterSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel::test::dvavi {
namespace {

// Each frame's even first sample, as the library gives it and as dvavi
// works it out: frame after frame, then from the end back, then by leaps.
void ExpectEvenStartsOfTheLibrary(const std::string& path) {
  qel::dvavi::CDvAviFile file(path);
  const int64_t frames = file.FrameCount();
  ASSERT_GT(frames, 0);
  ASSERT_FALSE(file.Info().audioStreams.empty());
  for (const QEL_AUDIO_INFO* a : file.Info().audioStreams) {
    ASSERT_NE(nullptr, a);
    SCOPED_TRACE("stream " + std::to_string(a->streamId) + " at " + std::to_string(a->sampleRate) + " Hz");
    std::vector<int64_t> library;
    for (int64_t f = 0; f <= frames; ++f) library.push_back(file.FactsOf(f, a->streamId).evenFirstSample);
    qel::dvavi::CAudioPlacement forward(file, *a), backward(file, *a), leaps(file, *a);
    for (int64_t f = 0; f <= frames; ++f) ASSERT_EQ(library[f], forward.EvenStartOf(f)) << "frame " << f;
    for (int64_t f = frames; f >= 0; --f) ASSERT_EQ(library[f], backward.EvenStartOf(f)) << "frame " << f;
    for (int64_t f = 0; f <= frames; f += 37) ASSERT_EQ(library[f], leaps.EvenStartOf(f)) << "frame " << f;
  }
}

// Sound inside the frames: raw DV of a fixture's frames over and over.
TEST(AudioPlacement, EvenStartsOfSoundInTheFramesAreTheLibrarys) {
  qel::test::TempDir dir("dvavi-placement");
  struct Case {
    const char* fixture;
    int frames;  // two whole runs and a short one
  } cases[] = {{"pal-420-48k.dv", 62}, {"pal-420-32k.dv", 62}, {"pal-411-169-44k1.dv", 62}, {"ntsc-scenes.dv", 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath(c.fixture));
    const size_t frameSize = c.fixture[0] == 'p' ? 144000 : 120000;
    ASSERT_EQ(0u, dv.size() % frameSize);
    const size_t fixtureFrames = dv.size() / frameSize;
    std::vector<uint8_t> raw;
    for (int f = 0; f < c.frames; ++f) {
      const auto first = dv.begin() + static_cast<std::ptrdiff_t>((f % fixtureFrames) * frameSize);
      raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(frameSize));
    }
    const auto path = dir.File(std::string("long-") + c.fixture);
    ASSERT_TRUE(qel::test::WriteBytes(path, raw));
    ExpectEvenStartsOfTheLibrary(PathText(path));
  }
}

// Separate PCM streams of a type-2 file at the rates of DV and one of
// none, in both systems; 525/60 at 44.1 kHz runs past its tenth run.
TEST(AudioPlacement, EvenStartsOfSeparateStreamsAreTheLibrarys) {
  qel::test::TempDir dir("dvavi-placement");
  struct Case {
    const char* fixture;
    uint32_t frameSize;
    uint32_t frames;
  } cases[] = {{"pal-420-48k.dv", 144000, 62}, {"ntsc-411-48k.dv", 120000, 331}};
  const std::vector<qel::avi::writer::PcmStreamFormat> streams = {{2, 48000}, {1, 44100}, {2, 32000}, {1, 22050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath(c.fixture));
    ASSERT_EQ(0u, dv.size() % c.frameSize);
    const size_t fixtureFrames = dv.size() / c.frameSize;
    qel::avi::writer::DvAviWriterSettings settings;
    settings.is625_50 = c.frameSize == 144000;
    settings.audio = streams;
    const auto path = dir.File("streams.avi");
    ASSERT_TRUE(WriteDvFile(
        path, settings, c.frames, [&](uint32_t f) { return dv.data() + (f % fixtureFrames) * c.frameSize; },
        [&streams](uint32_t s, uint32_t) {
          // A frame's share at 625/50, more than one at 525/60: the stream
          // outlasts the frames.
          return std::vector<uint8_t>(size_t{streams[s].sampleRate / 25} * streams[s].channels * 2, uint8_t(s));
        }));
    ExpectEvenStartsOfTheLibrary(PathText(path));
  }
}

}  // namespace
}  // namespace qel::test::dvavi
