// GetRecordingFacts as a host sees it: the kind of each recording, where
// the sound of its frames begins (as sample-exact delivery places it), and
// what it answers where it places nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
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
    // First samples of frames 0 to 5 of stream 0 (none: a separate stream).
    std::vector<int64_t> starts;
  } cases[] = {
      {dir.File("type1.avi"), DVAVI_RECORDING_AVI_TYPE1, 1, 6, {0, 1920, 3840, 5760, 7680, 9600}},
      {kData / "pal-420-48k.dv", DVAVI_RECORDING_RAW_DV, 1, 6, {0, 1920, 3840, 5760, 7680, 9600}},
      {kData / "ntsc-411-48k.dv", DVAVI_RECORDING_RAW_DV, 1, 10, {0, 1600, 3202, 4804, 6406, 8008}},
      {kData / "pal-type2.avi", DVAVI_RECORDING_AVI_TYPE2, 0, 4, {}},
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
    for (size_t f = 0; f < c.starts.size(); ++f) EXPECT_EQ(FactsOf(*d, int64_t(f), 0).firstSample, c.starts[f]) << f;
    // The end of the sound, and frames outside the file.
    const int64_t end = FactsOf(*d, c.frames, 0).firstSample;
    EXPECT_EQ(end, c.soundInFrames ? info->audioStreams[0]->sampleCount : -1);
    for (int64_t outside : {int64_t{-1}, int64_t{c.frames} + 1, (int64_t{1} << 32) + 1}) {
      EXPECT_EQ(FactsOf(*d, outside, 0).firstSample, -1) << outside;
    }
    EXPECT_EQ(FactsOf(*d, 1, 3).firstSample, -1);  // a stream the frames do not carry
    d->ReleaseMediaInfo(info);
    d->Release();
  }
}

}  // namespace
