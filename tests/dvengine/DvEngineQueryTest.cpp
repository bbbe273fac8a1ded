// QueryFrame's checks and DecodeVideo's check of the stored frame (format 7).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CQelDvEngine.h"
#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "QelDvEngine.h"
#include "support/DvAudioWriter.h"

namespace {

using qel::test::dv::EnginePtr;

TEST(DvEngineQuery, AnswersEachCheck) {
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  const std::vector<uint8_t> silent = qel::test::dv::LoadStream("ntsc-noaudio.dv", false).Copy(0);
  // Each variant starts as a full copy of the good frame, so a case differs from it only by the
  // one edit made below.
  std::vector<uint8_t> lostBlock = pal, flagged = pal, badAudio = pal, fourChannels = pal;
  // Video block 99 is block 7 + 99 + 6 = 112 of its sequence. Clearing all 80 bytes wipes its ID
  // as well, so it no longer reads as a video block.
  std::memset(qel::test::dv::VideoBlock(lostBlock, 7, 99), 0, 80);
  // The upper four bits of byte 3 hold the status. The block's ID stays valid, so only this flag
  // marks the damage.
  qel::test::dv::VideoBlock(flagged, 3, 10)[3] |= 0x70;  // STA
  // Only the three ID bytes of one audio block go. The others remain, so the audio query reports
  // concealment rather than failure.
  std::memset(qel::test::dv::Block(badAudio, 9, 6 + 16 * 2), 0, 3);
  std::vector<uint8_t> noAudio = pal;  // every audio block lost
  for (uint32_t seq = 0; seq < 12; ++seq) {
    // Audio blocks sit at 6, 22 and so on to 134, nine in each of the 12 sequences.
    for (uint32_t a = 0; a < 9; ++a) std::memset(qel::test::dv::Block(noAudio, seq, 6 + 16 * a), 0, 80);
  }
  // 32000 samples per second over 25 frames make 1280 for each channel.
  std::vector<uint16_t> codes(1280, 0x321);
  qel::test::DvAudioFrameFormat format;
  format.sampleRate = 32000;
  format.samples = 1280;
  // Four 12-bit channels form two pairs, which is why argument 1 succeeds on this frame and finds
  // no audio in the original.
  ASSERT_TRUE(qel::test::WriteDvAudio12(fourChannels.data(), format, codes.data(), codes.data(), codes.data(),
                                      codes.data()));
  // The first 120000 bytes of a 625/50 frame, whose header still names that system. Asked about as
  // system 0, it must give the system error and not "not DV".
  std::vector<uint8_t> palAs525(pal.begin(), pal.begin() + qel::test::dv::kFrame525);
  std::vector<uint8_t> zeros(qel::test::dv::kFrame625, 0);

  struct Case {
    const char* what;
    const std::vector<uint8_t>* frame;
    uint32_t query, argument, system, expected;
  } cases[] = {
      {"good frame is DV", &pal, DVENGINE_QUERY_IS_DV, 0, 1, DVENGINE_OK},
      {"good frame is intact", &pal, DVENGINE_QUERY_INTACT, 0, 1, DVENGINE_OK},
      {"good frame has audio", &pal, DVENGINE_QUERY_AUDIO, 0, 1, DVENGINE_OK},
      {"no second stream", &pal, DVENGINE_QUERY_AUDIO, 1, 1, DVENGINE_E_NOAUDIO},
      {"zeros", &zeros, DVENGINE_QUERY_IS_DV, 0, 1, DVENGINE_E_NOTDV},
      {"other system", &palAs525, DVENGINE_QUERY_IS_DV, 0, 0, DVENGINE_E_SYSTEM},
      {"lost block is still DV", &lostBlock, DVENGINE_QUERY_IS_DV, 0, 1, DVENGINE_OK},
      {"lost block", &lostBlock, DVENGINE_QUERY_INTACT, 0, 1, DVENGINE_E_DAMAGED},
      {"flagged macroblock", &flagged, DVENGINE_QUERY_INTACT, 0, 1, DVENGINE_E_DAMAGED},
      {"damaged audio block", &badAudio, DVENGINE_QUERY_AUDIO, 0, 1, DVENGINE_W_CONCEALED},
      {"no audio block left", &noAudio, DVENGINE_QUERY_AUDIO, 0, 1, DVENGINE_E_NOAUDIO},
      {"video only", &silent, DVENGINE_QUERY_AUDIO, 0, 0, DVENGINE_E_NOAUDIO},
      {"second 12-bit pair", &fourChannels, DVENGINE_QUERY_AUDIO, 1, 1, DVENGINE_OK},
      {"unknown query", &pal, 3, 0, 1, DVENGINE_E_ARGUMENT},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, engine->QueryFrame(c.frame->data(), c.query, c.argument, c.system));
  }
  // A null frame must be refused before anything is read from it.
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->QueryFrame(nullptr, 0, 0, 1));
}

TEST(DvEngineQuery, StoredFormatChecksTheFrameOnly) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  const std::vector<uint8_t> zeros(qel::test::dv::kFrame525, 0);
  uint32_t size = qel::test::dv::kFrame525, format = DVVIDEO_FORMAT_STORED;
  // This format writes no picture, so both the output pointer and its room may be null.
  EXPECT_EQ(DVENGINE_OK, engine->DecodeVideo(ntsc.data(), nullptr, &size, nullptr, &format, 0));
  // The size comes back as the frame's own, which lets the next call reuse the variable.
  EXPECT_EQ(qel::test::dv::kFrame525, size);
  EXPECT_EQ(DVENGINE_E_NOTDV, engine->DecodeVideo(zeros.data(), nullptr, &size, nullptr, &format, 0));
  // Neither 120000 nor 144000, so it matches no system.
  uint32_t wrongSize = 100000;
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->DecodeVideo(ntsc.data(), nullptr, &wrongSize, nullptr, &format, 0));
  // The frame is good here, so the null format pointer is what gets refused.
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->DecodeVideo(ntsc.data(), nullptr, &size, nullptr, nullptr, 0));
}

}  // namespace
