// GetFrameInfo on every kind of fixture, on frames with damage it must
// tolerate, and on bytes it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CQelDvEngine.h"
#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "support/DvAudioWriter.h"

namespace {

using qel::test::dv::EnginePtr;

struct InfoCase {
  const char* file;
  bool is625;
  uint32_t rate, scale, height, aspect, chroma;
  uint32_t audioStreams, sampleRate, samplesPerFrame;
};

TEST(DvEngineFrameInfo, DescribesEveryFixture) {
  const InfoCase cases[] = {
      {"pal-420-48k.dv", true, 25, 1, 576, DVENGINE_ASPECT_4_3, DVENGINE_CHROMA_420, 1, 48000, 1920},
      {"ntsc-411-48k.dv", false, 30000, 1001, 480, DVENGINE_ASPECT_4_3, DVENGINE_CHROMA_411, 1, 48000, 1601},
      {"pal-411-169-44k1.dv", true, 25, 1, 576, DVENGINE_ASPECT_16_9, DVENGINE_CHROMA_411, 1, 44100, 1764},
      {"pal-420-32k.dv", true, 25, 1, 576, DVENGINE_ASPECT_4_3, DVENGINE_CHROMA_420, 1, 32000, 1280},
      {"ntsc-noaudio.dv", false, 30000, 1001, 480, DVENGINE_ASPECT_4_3, DVENGINE_CHROMA_411, 0, 0, 0},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.file);
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(c.file, c.is625);
    ASSERT_GT(s.Frames(), 0u);
    DV_FRAME_INFO info;
    // Unused audio entries and reserved fields must be written as zero by the engine, which only
    // shows if they did not start as zero.
    std::memset(&info, 0xCC, sizeof info);
    // GetFrameInfo takes no length, so it cannot be told that a 525/60 frame is shorter;
    // InfoBuffer supplies room for a 625/50 frame whichever kind goes in.
    ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(qel::test::dv::InfoBuffer(s.Frame(0), s.frameSize).data(), &info));
    EXPECT_EQ(c.is625 ? 1u : 0u, info.is625_50);
    EXPECT_EQ(c.rate, info.frameRate);
    EXPECT_EQ(c.scale, info.frameScale);
    EXPECT_EQ(720u, info.videoParam1);
    EXPECT_EQ(c.height, info.videoParam2);
    EXPECT_EQ(c.aspect, info.videoParam3);
    EXPECT_EQ(c.chroma, info.videoParam4);
    EXPECT_EQ(0u, info.reserved0 | info.reserved12 | info.reserved36);
    ASSERT_EQ(c.audioStreams, info.audioStreamCount);
    for (uint32_t i = 0; i < 4; ++i) {
      const DV_AUDIO_INFO& a = info.audio[i];
      if (i < c.audioStreams) {
        EXPECT_EQ(2u, a.channels);
        EXPECT_EQ(c.sampleRate, a.sampleRate);
        EXPECT_EQ(16u, a.bitsPerSample);
        // Two channels of 16 bits are 32 bits a sample period, so 48 kHz gives 1536000.
        EXPECT_EQ(c.sampleRate * 32, a.bitRate);
        EXPECT_EQ(c.samplesPerFrame, a.samplesPerFrame);
        EXPECT_EQ(3u, a.channelMask);
      } else {
        EXPECT_EQ(0u, a.channels | a.sampleRate | a.bitsPerSample | a.bitRate | a.samplesPerFrame | a.channelMask);
      }
    }
  }
}

TEST(DvEngineFrameInfo, TwelveBitAudioStreamsAndNominalCounts) {
  // With four channels the sound is two stereo streams, otherwise one. The last case writes 1068
  // samples and expects 1067: the engine reports 32000 * 1001 / 30000 = 1067.7 rounded down, not
  // what the frame holds.
  struct Case {
    bool is625, four;
    uint32_t streams, samplesPerFrame;
  } cases[] = {{true, true, 2, 1280}, {true, false, 1, 1280}, {false, true, 2, 1067}};
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    std::vector<uint8_t> frame =
        qel::test::dv::LoadStream(c.is625 ? "pal-420-48k.dv" : "ntsc-411-48k.dv", c.is625).Copy(0);
    std::vector<uint16_t> codes(1296, 0x123);
    qel::test::DvAudioFrameFormat format;
    format.is625_50 = c.is625;
    format.sampleRate = 32000;
    format.samples = c.is625 ? 1280 : 1068;
    // Null for the third and fourth channel writes a frame with only one stereo pair.
    ASSERT_TRUE(qel::test::WriteDvAudio12(frame.data(), format, codes.data(), codes.data(),
                                        c.four ? codes.data() : nullptr, c.four ? codes.data() : nullptr));
    DV_FRAME_INFO info{};
    ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(qel::test::dv::InfoBuffer(frame.data(), frame.size()).data(), &info));
    ASSERT_EQ(c.streams, info.audioStreamCount);
    for (uint32_t i = 0; i < c.streams; ++i) {
      EXPECT_EQ(2u, info.audio[i].channels);
      EXPECT_EQ(32000u, info.audio[i].sampleRate);
      EXPECT_EQ(12u, info.audio[i].bitsPerSample);
      // 32000 samples of two 12-bit channels: 32000 * 24 = 768000.
      EXPECT_EQ(768000u, info.audio[i].bitRate);
      EXPECT_EQ(c.samplesPerFrame, info.audio[i].samplesPerFrame);
    }
  }
}

TEST(DvEngineFrameInfo, DisplayAspectFromTheSourceControlPack) {
  // Display mode 7 is wide in one kind of stream and 4:3 in the other, so the same value appears
  // with both answers and the file decides.
  struct Case {
    const char* file;
    bool is625;
    uint8_t disp;
    uint32_t aspect;
  } cases[] = {
      {"pal-420-48k.dv", true, 0x0, DVENGINE_ASPECT_4_3},
      {"pal-420-48k.dv", true, 0x2, DVENGINE_ASPECT_16_9},
      {"pal-420-48k.dv", true, 0x7, DVENGINE_ASPECT_16_9},        // IEC 61834 stream
      {"pal-411-169-44k1.dv", true, 0x7, DVENGINE_ASPECT_4_3},    // SMPTE 314M stream
      {"pal-411-169-44k1.dv", true, 0x1, DVENGINE_ASPECT_4_3},
      {"ntsc-411-48k.dv", false, 0x2, DVENGINE_ASPECT_16_9},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " DISP " + std::to_string(c.disp));
    std::vector<uint8_t> frame = qel::test::dv::LoadStream(c.file, c.is625).Copy(0);
    // Static so that the lambda below can read it without a capture.
    static uint8_t disp;
    disp = c.disp;
    // Replaces the low three bits and keeps the other five, so only the display mode differs from
    // the fixture: 0xC8 with mode 2 becomes 0xCA.
    ASSERT_GT(qel::test::dv::EditPacks(frame, 0x61, [](uint8_t* p) { p[2] = static_cast<uint8_t>((p[2] & 0xF8) | disp); }),
              0);
    DV_FRAME_INFO info{};
    ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(qel::test::dv::InfoBuffer(frame.data(), frame.size()).data(), &info));
    EXPECT_EQ(c.aspect, info.videoParam3);
  }
}

TEST(DvEngineFrameInfo, ToleratesDropoutsAndAMisleadingTail) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);

  // A 525/60 frame followed by the last two sequences of a 625/50 frame.
  std::vector<uint8_t> buffer = qel::test::dv::InfoBuffer(ntsc.data(), qel::test::dv::kFrame525);
  // The tail is made of real 625/50 blocks with valid IDs, as a reused buffer might hold, so the
  // engine must settle the system from the frame itself and not from finding sequences 10 and 11.
  std::memcpy(buffer.data() + qel::test::dv::kFrame525, pal.data() + qel::test::dv::kFrame525, qel::test::dv::kFrame625 - qel::test::dv::kFrame525);
  DV_FRAME_INFO info{};
  ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(buffer.data(), &info));
  EXPECT_EQ(0u, info.is625_50);

  // The header of sequence 0 and the first half's audio lost.
  std::vector<uint8_t> damaged = pal;
  // Clears the first block only, so the system has to be learned from the rest of the frame. The
  // info record still says 525/60 from the call above, so the check for 625/50 cannot pass on an
  // old value.
  std::memset(damaged.data(), 0, 80);
  // At 625/50 sequences 0 to 5 carry the first half of the audio. With them gone, the sampling
  // rate and the stream must be found in the second half.
  for (uint32_t seq = 0; seq < 6; ++seq)
    for (uint32_t a = 0; a < 9; ++a) std::memset(qel::test::dv::Block(damaged, seq, 6 + 16 * a), 0, 80);
  ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(damaged.data(), &info));
  EXPECT_EQ(1u, info.is625_50);
  EXPECT_EQ(DVENGINE_CHROMA_420, info.videoParam4);
  ASSERT_EQ(1u, info.audioStreamCount);
  EXPECT_EQ(48000u, info.audio[0].sampleRate);
}

TEST(DvEngineFrameInfo, RefusesWhatIsNoDv25) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> refused;
  refused.emplace_back(qel::test::dv::kFrame625, 0x00);
  refused.emplace_back(qel::test::dv::kFrame625, 0xFF);
  std::vector<uint8_t> noise(qel::test::dv::kFrame625);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  refused.push_back(noise);
  // Headers intact, but more than half of the other blocks gone.
  std::vector<uint8_t> mostlyLost = pal;
  // Zeroes blocks 1 to 100 of the 150 in each sequence. Block 0, the header, stays, so the refusal
  // can only come from the missing blocks.
  for (uint32_t seq = 0; seq < 12; ++seq) std::memset(qel::test::dv::Block(mostlyLost, seq, 1), 0, 80 * 100);
  refused.push_back(mostlyLost);
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    DV_FRAME_INFO info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(DVENGINE_E_NOTDV, engine->GetFrameInfo(refused[i].data(), &info));
    // Unlike GetFrameFacts, which fills its record for such bytes, a refusal here leaves the
    // caller's structure alone.
    EXPECT_EQ(0xCCCCCCCCu, info.frameRate);  // untouched
  }
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameInfo(nullptr, nullptr));
}

// A 625/50 recording whose VAUX source pack says STYPE 1 (or any other
// value) is DV25 by its header and blocks: described as such, and its
// picture and sound are those of the same frame with STYPE 0.
TEST(DvEngineFrameInfo, SourcePackStypeDoesNotRefuseADv25Frame) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  DV_FRAME_INFO clean;
  ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(pal.data(), &clean));
  // STYPE is the low five bits of its byte, so 0x1F is the highest value it can take.
  for (uint8_t stype : {0x01, 0x04, 0x1F}) {
    SCOPED_TRACE(int{stype});
    std::vector<uint8_t> frame = pal;
    // The mask 0xE0 keeps the top three bits, which hold other facts about the source. The audio
    // source packs are changed in the same way below, but only here must at least one pack be
    // found.
    ASSERT_GT(qel::test::dv::EditPacks(frame, 0x60, [&](uint8_t* p) {
      p[3] = static_cast<uint8_t>((p[3] & 0xE0) | stype);
    }), 0);
    qel::test::dv::EditPacks(frame, 0x50, [&](uint8_t* p) { p[3] = static_cast<uint8_t>((p[3] & 0xE0) | stype); });
    DV_FRAME_INFO info;
    ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(frame.data(), &info));
    // Compares the whole structure byte by byte. Neither record is initialised, so this also
    // relies on the engine writing all of it.
    EXPECT_EQ(0, std::memcmp(&clean, &info, sizeof info));
    // Three bytes for each pixel of a 720 x 576 picture.
    std::vector<uint8_t> a(720 * 576 * 3), b(a.size());
    uint32_t frameSize = qel::test::dv::kFrame625, room = static_cast<uint32_t>(a.size()), format = 1;
    ASSERT_EQ(DVENGINE_OK, engine->DecodeVideo(pal.data(), a.data(), &frameSize, &room, &format, 0));
    ASSERT_EQ(DVENGINE_OK, engine->DecodeVideo(frame.data(), b.data(), &frameSize, &room, &format, 0));
    EXPECT_TRUE(a == b);
    // One channel of a 625/50 frame has 54 audio blocks of 36 two-byte slots, 1944 at most; the 2
    // is for the interleaved pair.
    std::vector<int16_t> pcmA(2 * 1944), pcmB(2 * 1944);
    uint32_t countA = 1944, countB = 1944;
    ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(pal.data(), pcmA.data(), &countA, 1, 0, 2, 48000));
    ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(frame.data(), pcmB.data(), &countB, 1, 0, 2, 48000));
    // The counts are compared as well because both buffers start zeroed, so missing samples at the
    // end could look the same as silence.
    EXPECT_EQ(countA, countB);
    EXPECT_TRUE(pcmA == pcmB);
  }
}

}  // namespace
