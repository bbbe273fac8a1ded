// GetRecordingFacts as a host sees it: the kind of each recording, where
// the sound of its frames begins (as sample-exact delivery places it, and in
// a separate PCM stream by its runs of frames and the frames' own counts),
// and what it answers where it places nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

const std::filesystem::path kData = QEL_TEST_DATA_DIR;

QEL_RECORDING_FACTS FactsOf(CQelDvAviDecode& d, __int64 frame, unsigned int stream) {
  QEL_RECORDING_FACTS facts;
  facts.firstSample = -2;
  EXPECT_EQ(d.GetRecordingFacts(frame, stream, &facts), DVAVI_OK);
  return facts;
}

TEST(HostRecordingFacts, KindSoundAndTheFirstSampleOfEachFrame) {
  qel::test::TempDir dir("qel-host-facts");
  const std::vector<uint8_t> pal = qel::test::ReadBytes(kData / "pal-420-48k.dv");
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.frameCount = 6;
  layout.frameData = [&pal](uint32_t f) {
    return std::vector<uint8_t>(pal.begin() + size_t{f} * DVENGINE_FRAME_SIZE_625,
                                pal.begin() + size_t{f + 1} * DVENGINE_FRAME_SIZE_625);
  };
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("type1.avi"), qel::test::AviBuilder(layout).Build(nullptr)));
  struct Case {
    std::filesystem::path path;
    unsigned int kind, soundInFrames, frames;
    // First samples of frames 0 to 5 of stream 0 (sound in the frames).
    std::vector<int64_t> starts;
  } cases[] = {
      {dir.File("type1.avi"), DVAVI_RECORDING_AVI_TYPE1, 1, 6, {0, 1920, 3840, 5760, 7680, 9600}},
      {kData / "pal-420-48k.dv", DVAVI_RECORDING_RAW_DV, 1, 6, {0, 1920, 3840, 5760, 7680, 9600}},
      {kData / "ntsc-411-48k.dv", DVAVI_RECORDING_RAW_DV, 1, 10, {0, 1600, 3202, 4804, 6406, 8008}},
      {kData / "pal-type2.avi", DVAVI_RECORDING_AVI_TYPE2, 0, 4, {}},  // its stream: SeparateStreams
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    CQelDvAviDecode* d = nullptr;
    ASSERT_EQ(QelCreateDvAviDecode(&d, qel::test::Wide(c.path).c_str(), mode), DVAVI_OK);
    // The kind before the description; no place for the sound yet.
    QEL_RECORDING_FACTS facts = FactsOf(*d, 1, 0);
    EXPECT_EQ(facts.kind, c.kind);
    EXPECT_EQ(facts.soundInFrames, c.soundInFrames);
    EXPECT_EQ(facts.firstSample, -1);
    EXPECT_EQ(facts.maxFrameSamples, 2944u);
    EXPECT_EQ(d->GetRecordingFacts(0, 0, nullptr), DVAVI_E_FAIL);

    QEL_MEDIA_INFO* info = nullptr;
    ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(FactsOf(*d, 0, 0).frameSoundStreams, c.soundInFrames ? 1u : 0u);  // the type-2 fixture's frames: none
    if (c.soundInFrames) {
      for (size_t f = 0; f < c.starts.size(); ++f) EXPECT_EQ(FactsOf(*d, int64_t(f), 0).firstSample, c.starts[f]) << f;
      // The end of the sound.
      EXPECT_EQ(FactsOf(*d, c.frames, 0).firstSample, info->audioStreams[0]->sampleCount);
    }
    for (int64_t outside : {int64_t{-1}, int64_t{c.frames} + 1, (int64_t{1} << 32) + 1}) {
      EXPECT_EQ(FactsOf(*d, outside, 0).firstSample, -1) << outside;
    }
    EXPECT_EQ(FactsOf(*d, 1, 3).firstSample, -1);  // a stream the frames do not carry
    d->ReleaseMediaInfo(info);
    d->Release();
  }
}

// A type-2 file of `frames` frames of the system, each frame's audio
// rewritten to frameRate with `count(f)` samples (frameRate 0: the
// fixture's own 48 kHz audio), beside a PCM stream and one further stream at
// streamRate.
std::vector<uint8_t> Type2File(bool is625_50, uint32_t frames, uint32_t frameRate, uint32_t streamRate,
                               const std::function<uint32_t(uint32_t)>& count) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(kData / (is625_50 ? "pal-420-48k.dv" : "ntsc-411-48k.dv"));
  const size_t size = is625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type2;
  layout.system = is625_50 ? qel::test::DvSystem::System625_50 : qel::test::DvSystem::System525_60;
  layout.frameCount = frames;
  layout.audioFormat.sampleRate = streamRate;
  layout.furtherPcmStreams = 1;
  layout.frameData = [=, &dv](uint32_t f) {
    std::vector<uint8_t> frame(dv.begin(), dv.begin() + size);
    if (frameRate != 0) {
      const uint32_t n = count(f);
      const std::vector<int16_t> silence(n, 0);
      EXPECT_TRUE(qel::test::WriteDvAudio16(frame.data(), {is625_50, frameRate, n, true}, silence.data(),
                                            silence.data()));
    }
    return frame;
  };
  return qel::test::AviBuilder(layout).Build(nullptr);
}

// The first samples of a separate stream, against the values dvavi placed
// its clips' sound by before the library said them: a run of 25 or 30
// frames holds the stream's samples of that time, frames recording sound at
// the stream's rate take their own counts (here the least count of the
// system and rate, plus frame mod 4), others an even share of the run.
TEST(HostRecordingFacts, SeparateStreamsPlacedByRunsAndTheFramesCounts) {
  qel::test::TempDir dir("qel-host-facts-separate");
  struct Case {
    bool is625_50;
    uint32_t rate;
    uint32_t leastCount;  // DvMinSamples of the system and rate
    // Frames 0, 1, 2, the run's last, the next run's first and second, and
    // the frame count (the run's frames + 2): with the frames' counts, and
    // shared evenly.
    int64_t own[7];
    int64_t even[7];
  } cases[] = {
      {false, 32000, 1053, {0, 1053, 2107, 30579, 32032, 33087, 34143}, {0, 1067, 2135, 30964, 32032, 33099, 34167}},
      {false, 44100, 1452, {0, 1452, 2905, 42150, 44144, 45598, 47053}, {0, 1471, 2942, 42672, 44144, 45615, 47086}},
      {false, 48000, 1580, {0, 1580, 3161, 45862, 48048, 49630, 51213}, {0, 1601, 3203, 46446, 48048, 49649, 51251}},
      {true, 32000, 1264, {0, 1264, 2529, 30372, 32000, 33265, 34531}, {0, 1280, 2560, 30720, 32000, 33280, 34560}},
      {true, 44100, 1742, {0, 1742, 3485, 41844, 44100, 45843, 47587}, {0, 1764, 3528, 42336, 44100, 45864, 47628}},
      {true, 48000, 1896, {0, 1896, 3793, 45540, 48000, 49897, 51795}, {0, 1920, 3840, 46080, 48000, 49920, 51840}},
  };
  for (const Case& c : cases) {
    const uint32_t run = c.is625_50 ? 25 : 30, frames = run + 2;
    const int64_t asked[7] = {0, 1, 2, run - 1, run, run + 1, frames};
    ASSERT_EQ(qel::test::DvMinSamples(c.is625_50, c.rate), c.leastCount);
    // Frames recording sound at the stream's rate, then at another rate
    // (whose counts are not the stream's: even shares).
    const uint32_t otherRate = c.rate == 48000 ? 32000 : 48000;
    struct Variant {
      const char* name;
      uint32_t frameRate;
      bool ownCounts;
    } variants[] = {{"own counts", c.rate, true}, {"frames at another rate", otherRate, false}};
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(c.is625_50 ? "625/50 " : "525/60 ") + std::to_string(c.rate) + " Hz, " + v.name);
      const std::filesystem::path path = dir.File("t2.avi");
      const uint32_t leastOfFrames = qel::test::DvMinSamples(c.is625_50, v.frameRate);
      ASSERT_TRUE(qel::test::WriteBytes(
          path, Type2File(c.is625_50, frames, v.frameRate, c.rate, [&](uint32_t f) { return leastOfFrames + f % 4; })));
      QEL_OPEN_MODE mode = {0, {0, 0, 0}};
      CQelDvAviDecode* d = nullptr;
      ASSERT_EQ(QelCreateDvAviDecode(&d, qel::test::Wide(path).c_str(), mode), DVAVI_OK);
      EXPECT_EQ(FactsOf(*d, 0, 0).evenFirstSample, -1);  // before the description
      QEL_MEDIA_INFO* info = nullptr;
      ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
      EXPECT_EQ(FactsOf(*d, 0, 0).soundInFrames, 0u);
      EXPECT_NE(FactsOf(*d, 0, 0).frameSoundStreams, 0u);
      for (unsigned int stream : {0u, 1u}) {
        // Asked out of order, then in order: the answer is the frame's.
        for (int i : {6, 3, 0, 4, 1, 5, 2, 0, 1, 2, 3, 4, 5, 6}) {
          const QEL_RECORDING_FACTS facts = FactsOf(*d, asked[i], stream);
          EXPECT_EQ(facts.firstSample, v.ownCounts ? c.own[i] : c.even[i]) << stream << " frame " << asked[i];
          EXPECT_EQ(facts.evenFirstSample, c.even[i]) << stream << " frame " << asked[i];
        }
        for (int64_t outside : {int64_t{-1}, int64_t{frames} + 1, (int64_t{1} << 32) + 1}) {
          EXPECT_EQ(FactsOf(*d, outside, stream).firstSample, -1) << outside;
          EXPECT_EQ(FactsOf(*d, outside, stream).evenFirstSample, -1) << outside;
        }
      }
      EXPECT_EQ(FactsOf(*d, 1, 2).firstSample, -1);  // no third PCM stream
      EXPECT_EQ(FactsOf(*d, 1, 2).evenFirstSample, -1);
      d->ReleaseMediaInfo(info);
      d->Release();
    }
  }
}

}  // namespace
