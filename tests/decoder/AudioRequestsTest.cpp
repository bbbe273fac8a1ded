// GetAudio on built files with the scripted codec: the exact type-1 path,
// the single-frame mode, the separate stream through the reader, channel
// conversion, and the room of the host's buffer on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/BuiltDecoder.h"
#include "QelUtility.h"

namespace {

using namespace qel::test;
using Op = ScriptedDvEngine::Op;
using Answer = ScriptedDvEngine::AudioAnswer;

constexpr int16_t kUntouched = 0x5A5A;

// One GetAudio call into a buffer of `room` samples of `channels` with a
// guard behind it.
struct Call {
  uint32_t result = 0;
  uint32_t count = 0;  // *count after the call
  uint32_t size = 0;   // *size after the call
  std::vector<int16_t> pcm;  // the bytes *size reports
  bool guardIntact = true;
};

Call GetAudio(CQelDvAviDecode& d, int64_t start, uint32_t count, uint32_t channels, uint32_t stream, uint32_t mode,
              int64_t roomSamples = -1) {
  const uint32_t room = roomSamples < 0 ? count : static_cast<uint32_t>(roomSamples);
  std::vector<int16_t> buffer(static_cast<size_t>(room) * channels + 32, kUntouched);
  Call c;
  c.count = count;
  c.size = room * channels * 2;
  c.result = d.GetAudio(start, &c.count, buffer.data(), &c.size, channels, stream, mode);
  const size_t written = c.size / 2 <= buffer.size() ? c.size / 2 : buffer.size();
  c.pcm.assign(buffer.begin(), buffer.begin() + written);
  for (size_t i = static_cast<size_t>(room) * channels; i < buffer.size(); ++i) c.guardIntact &= buffer[i] == kUntouched;
  return c;
}

// Samples [first, first + n) of stream s of a 625/50 file whose frames all
// hold 1920 samples of `channels`.
std::vector<int16_t> PalPattern(int64_t first, int64_t n, uint32_t channels, uint32_t stream = 0) {
  std::vector<int16_t> pcm;
  for (int64_t i = first; i < first + n; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      pcm.push_back(ScriptedDvEngine::PcmValue(static_cast<uint32_t>(i / 1920), static_cast<uint32_t>(i % 1920), c,
                                               stream));
    }
  }
  return pcm;
}

// The converter's own result for the same samples: the oracle of what the
// decoder hands on.
std::vector<int16_t> Converted(const std::vector<int16_t>& source, uint32_t from, uint32_t to) {
  QelAudioConverter converter;
  const QEL_AUCONV_PARAM s = {from, from == 1 ? 1u : 3u, 48000, 16};
  const QEL_AUCONV_PARAM t = {to, to == 1 ? 1u : 3u, 48000, 16};
  EXPECT_EQ(converter.Init(s, t, QEL_AUCONV_DOWNMIX_AVERAGE), 0u);
  const uint32_t n = static_cast<uint32_t>(source.size() / from);
  std::vector<int16_t> out(static_cast<size_t>(n) * to);
  uint32_t count = n;
  EXPECT_EQ(converter.Convert(source.data(), n, out.data(), static_cast<uint32_t>(out.size() * 2), &count), 0u);
  return out;
}

std::vector<int16_t> Type2Bytes(uint64_t firstByte, uint64_t bytes) {
  std::vector<uint8_t> raw;
  for (uint64_t p = firstByte; p < firstByte + bytes; ++p) raw.push_back(AudioStreamByte(p));
  std::vector<int16_t> pcm(raw.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return pcm;
}

class Type1Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.Open(Type1Layout(60), ScriptedDvEngine::MakeFrameInfo(true, 2, 2, 48000)));
    ASSERT_TRUE(d.DescribeOk());
  }
  BuiltDecoder d;
};

TEST_F(Type1Audio, ExactRangeWithoutConversion) {
  const Call c = GetAudio(*d, 1900, 2000, 2, 0, 1);
  EXPECT_EQ(c.result, DVAVI_OK);
  EXPECT_EQ(c.count, 2000u);
  EXPECT_EQ(c.size, 8000u);
  EXPECT_EQ(c.pcm, PalPattern(1900, 2000, 2));
  const Call second = GetAudio(*d, 100000, 5, 2, 1, 1);
  EXPECT_EQ(second.pcm, PalPattern(100000, 5, 2, 1));
  // Only the switch's low byte counts: 0x101 is the exact path, 0x100 not.
  EXPECT_EQ(GetAudio(*d, 1900, 2000, 2, 0, 0x101).pcm, PalPattern(1900, 2000, 2));
  EXPECT_EQ(GetAudio(*d, 1900, 2000, 2, 0, 0x100).pcm, PalPattern(0, 1920, 2));
}

TEST_F(Type1Audio, ExactRangePastTheEndKeepsTheCountAndConvertsOnlyWhatCame) {
  const int64_t total = 60 * 1920;
  const Call stereo = GetAudio(*d, total - 100, 1000, 2, 0, 1);
  EXPECT_EQ(stereo.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(stereo.count, 1000u);
  EXPECT_EQ(stereo.size, 400u);
  EXPECT_EQ(stereo.pcm, PalPattern(total - 100, 100, 2));

  const Call mono = GetAudio(*d, total - 100, 1000, 1, 0, 1);
  EXPECT_EQ(mono.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(mono.count, 1000u);
  EXPECT_EQ(mono.size, 200u);
  EXPECT_EQ(mono.pcm, Converted(PalPattern(total - 100, 100, 2), 2, 1));
  EXPECT_TRUE(mono.guardIntact);

  const Call beyond = GetAudio(*d, total, 10, 1, 0, 1);
  EXPECT_EQ(beyond.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(beyond.size, 0u);
}

TEST_F(Type1Audio, SilenceWarningComesWithConvertedData) {
  d.engine.SetAudioFor(1, 0, Answer{0, 1920, ScriptedDvEngine::kNoAudio, -1});
  const Call c = GetAudio(*d, 1000, 2000, 1, 0, 1);
  EXPECT_EQ(c.result, DVAVI_W_AUDIOSILENCE);
  std::vector<int16_t> stereo = PalPattern(1000, 2000, 2);
  for (size_t i = 920 * 2; i < (920 + 1920) * 2 && i < stereo.size(); ++i) stereo[i] = 0;
  EXPECT_EQ(c.pcm, Converted(stereo, 2, 1));
}

TEST_F(Type1Audio, SingleFrameModeDeliversTheFrameHoldingTheStart) {
  const Call c = GetAudio(*d, 96000, 1920, 2, 0, 0);  // 96000 × 25 / 48000 = frame 50
  EXPECT_EQ(c.result, DVAVI_OK);
  EXPECT_EQ(c.count, 1920u);
  EXPECT_EQ(c.size, 1920u * 4u);
  EXPECT_EQ(c.pcm, PalPattern(96000, 1920, 2));
  const auto decodes = d.engine.Calls(Op::DecodeAudio);
  ASSERT_FALSE(decodes.empty());
  EXPECT_EQ(decodes.back().tag, 50u);
  EXPECT_EQ(decodes.back().countIn, 1920u) << "the codec's room is the host's count";

  // Any start inside frame 50 gives frame 50, whole.
  const Call inside = GetAudio(*d, 96000 + 1919, 3000, 2, 1, 0);
  EXPECT_EQ(inside.count, 1920u);
  EXPECT_EQ(inside.pcm, PalPattern(96000, 1920, 2, 1));
}

TEST_F(Type1Audio, SingleFrameModeNeverWritesMoreThanTheRoom) {
  // Room for 1000 samples: the codec fills it and reports the rest missing.
  const Call small = GetAudio(*d, 0, 1000, 2, 0, 0);
  EXPECT_EQ(small.result, static_cast<uint32_t>(ScriptedDvEngine::kPartial));
  EXPECT_EQ(small.count, 1000u);
  EXPECT_EQ(small.size, 4000u);
  EXPECT_TRUE(small.guardIntact);
  // A count larger than the room the host's *size gives.
  const Call cut = GetAudio(*d, 0, 1920, 2, 0, 0, 500);
  EXPECT_EQ(cut.count, 500u);
  EXPECT_EQ(cut.size, 2000u);
  EXPECT_EQ(cut.pcm, PalPattern(0, 500, 2));
  EXPECT_TRUE(cut.guardIntact);
  // Converted to mono: the work buffer is sized for the count, the frame is
  // cut to it, and the output to the room.
  const Call mono = GetAudio(*d, 0, 700, 1, 0, 0);
  EXPECT_EQ(mono.count, 700u);
  EXPECT_EQ(mono.size, 1400u);
  EXPECT_EQ(mono.pcm, Converted(PalPattern(0, 700, 2), 2, 1));
  EXPECT_TRUE(mono.guardIntact);
}

TEST_F(Type1Audio, SingleFrameModeFailures) {
  // A frame whose audio cannot be decoded is silence of its own count.
  d.engine.SetAudioFor(3, 0, Answer{0, 1900, ScriptedDvEngine::kNoAudio, -1});
  const Call failed = GetAudio(*d, 3 * 1920, 1920, 2, 0, 0);
  EXPECT_EQ(failed.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(failed.count, 1900u);
  EXPECT_EQ(failed.size, 1900u * 4);
  EXPECT_EQ(failed.pcm, std::vector<int16_t>(2 * 1900, 0));
  const Call beyond = GetAudio(*d, 60 * 1920, 1920, 2, 0, 0);
  EXPECT_EQ(beyond.result, DVAVI_E_READ);
  EXPECT_EQ(beyond.size, 0u);
  // A start whose frame number would not fit 32 bits is beyond every file.
  const Call distant = GetAudio(*d, INT64_MAX, 10, 2, 0, 0);
  EXPECT_EQ(distant.result, DVAVI_E_READ);
}

// Single-frame mode took a damaged 525/60 48 kHz frame's place in the
// 1600/1602 run from the file's start, where the exact path takes it from
// the frames before it: in a file cut inside a run the two disagreed.
TEST(Type1AudioSilence, DamagedNtscFrameCountsAlikeInBothModesInAFileCutInsideTheRun) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type1Layout(20, DvSystem::System525_60), ScriptedDvEngine::MakeFrameInfo(false, 1, 2, 48000)));
  // The run starts at frame 3 (1600 at frames 3, 8, 13, 18); frame 10 lost
  // its AAUX: its count is 1602, not the 1600 of frame 10 of a whole run.
  d.engine.SetAudioScript([](uint32_t f, uint32_t) { return Answer{0, f % 5 == 3 ? 1600u : 1602u, 0, -1}; });
  d.engine.SetAudioFor(10, 0, Answer{ScriptedDvEngine::kNoAudio, 0, ScriptedDvEngine::kNoAudio, 0});
  ASSERT_TRUE(d.DescribeOk());
  // Single-frame mode: a start inside frame 10 by the frame rate.
  const Call single = GetAudio(*d, 16100, 2000, 2, 0, 0);
  EXPECT_EQ(single.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(single.count, 1602u);
  EXPECT_EQ(single.pcm, std::vector<int16_t>(2 * 1602, 0));
  // The exact path: frame 11 begins 1602 samples after frame 10.
  int64_t frame10 = 0;
  for (uint32_t f = 0; f < 10; ++f) frame10 += f % 5 == 3 ? 1600 : 1602;
  const Call exact = GetAudio(*d, frame10 + 1602, 2, 2, 0, 1);
  EXPECT_EQ(exact.result, DVAVI_OK);
  ASSERT_EQ(exact.pcm.size(), 4u);
  EXPECT_EQ(exact.pcm[0], ScriptedDvEngine::PcmValue(11, 0, 0, 0));
}

TEST_F(Type1Audio, ConversionOutputStopsAtTheRoom) {
  for (int64_t room : {0, 1, 333}) {
    const Call c = GetAudio(*d, 1500, 2000, 1, 0, 1, room);
    EXPECT_EQ(c.result, DVAVI_OK);
    EXPECT_EQ(c.size, static_cast<uint32_t>(room * 2));
    EXPECT_TRUE(c.guardIntact) << room;
    if (room > 0) {
      EXPECT_EQ(c.pcm, Converted(PalPattern(1500, room, 2), 2, 1));
    }
  }
}

TEST_F(Type1Audio, RequestsThatCannotBeServedTouchNothing) {
  struct Case {
    const char* what;
    int64_t start;
    uint32_t channels, stream, result;
  };
  const Case cases[] = {
      {"six channels from stereo", 0, 6, 0, DVAVI_E_AUDIOFORMAT},
      {"no channels", 0, 0, 0, DVAVI_E_AUDIOFORMAT},
      {"stream the file does not have", 0, 2, 2, DVAVI_E_AUDIOFORMAT},
      {"stream 4", 0, 2, 4, DVAVI_E_AUDIOFORMAT},
      {"stream 0xFFFFFFFF", 0, 2, 0xFFFFFFFFu, DVAVI_E_AUDIOFORMAT},
      {"negative start", -1, 2, 0, DVAVI_E_FAIL},
      {"most negative start", INT64_MIN, 2, 0, DVAVI_E_FAIL},
  };
  for (const Case& c : cases) {
    for (uint32_t mode : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
      std::vector<int16_t> buffer(64, kUntouched);
      uint32_t count = 10, size = 128;
      EXPECT_EQ(d->GetAudio(c.start, &count, buffer.data(), &size, c.channels, c.stream, mode), c.result);
      EXPECT_EQ(size, 128u);
      EXPECT_EQ(count, 10u);
      EXPECT_EQ(buffer, std::vector<int16_t>(64, kUntouched));
    }
  }
}

// --- Separate stream ------------------------------------------------------------

TEST(Type2Audio, StereoAsStoredAndAsMono) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(6), ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());
  const Call stereo = GetAudio(*d, 1000, 3000, 2, 7, 0);  // stream and mode do not matter
  EXPECT_EQ(stereo.result, DVAVI_OK);
  EXPECT_EQ(stereo.count, 3000u);
  EXPECT_EQ(stereo.size, 12000u);
  EXPECT_EQ(stereo.pcm, Type2Bytes(4000, 12000));
  const Call mono = GetAudio(*d, 1000, 3000, 1, 0, 1);
  EXPECT_EQ(mono.size, 6000u);
  EXPECT_EQ(mono.pcm, Converted(Type2Bytes(4000, 12000), 2, 1));
  EXPECT_EQ(d.engine.CallCount(Op::DecodeAudio), 0u);
}

TEST(Type2Audio, MonoAsStereo) {
  AviLayout l = Type2Layout(4);
  l.audioFormat.channels = 1;
  l.audioChunkSizes = std::vector<uint32_t>(4, 3840);
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());
  const Call stereo = GetAudio(*d, 10, 2000, 2, 0, 0);
  EXPECT_EQ(stereo.result, DVAVI_OK);
  EXPECT_EQ(stereo.size, 8000u);
  const std::vector<int16_t> stored = Type2Bytes(20, 4000);
  std::vector<int16_t> doubled;
  for (int16_t v : stored) doubled.insert(doubled.end(), {v, v});
  EXPECT_EQ(stereo.pcm, doubled);
  const Call three = GetAudio(*d, 10, 20, 3, 0, 0);
  EXPECT_EQ(three.result, DVAVI_E_AUDIOFORMAT);
  EXPECT_EQ(three.size, 60u * 2u) << "unchanged";
}

TEST(Type2Audio, PastAndBeyondTheEnd) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(4), ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());
  const uint32_t total = 4 * 1920;
  const Call past = GetAudio(*d, total - 50, 200, 2, 0, 0);
  EXPECT_EQ(past.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(past.count, 50u);
  EXPECT_EQ(past.size, 200u);
  const Call pastMono = GetAudio(*d, total - 50, 200, 1, 0, 0);
  EXPECT_EQ(pastMono.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(pastMono.count, 50u);
  EXPECT_EQ(pastMono.size, 100u);
  EXPECT_EQ(pastMono.pcm, Converted(Type2Bytes((total - 50) * 4, 200), 2, 1));
  const Call beyond = GetAudio(*d, total + 5, 200, 2, 0, 0);
  EXPECT_EQ(beyond.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(beyond.count, 0u);
  EXPECT_EQ(beyond.size, 0u);
  // A start whose byte position would overflow 64 bits is beyond the end.
  const Call distant = GetAudio(*d, INT64_MAX / 2, 200, 2, 0, 0);
  EXPECT_EQ(distant.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(distant.count, 0u);
  // A closed handle: the read fails.
  d->CloseFileHandle();
  const Call closed = GetAudio(*d, 0, 200, 2, 0, 0);
  EXPECT_EQ(closed.result, DVAVI_E_READ);
  EXPECT_EQ(closed.size, 0u);
}

TEST(Type2Audio, ReadsStopAtTheRoom) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(4), ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());
  for (uint32_t channels : {2u, 1u}) {
    const Call c = GetAudio(*d, 0, 5000, channels, 0, 0, 1234);
    EXPECT_EQ(c.result, DVAVI_OK);
    EXPECT_EQ(c.count, 1234u);
    EXPECT_EQ(c.size, 1234u * channels * 2u);
    EXPECT_TRUE(c.guardIntact);
  }
}

TEST(Type2Audio, StoredSampleSizesOtherThan16BitsAreRefused) {
  for (uint16_t bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    AviLayout l = Type2Layout(4);
    l.audioFormat.bitsPerSample = bits;
    l.audioChunkSizes = std::vector<uint32_t>(4, 1920u * 2u * bits / 8u);
    BuiltDecoder d;
    ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
    ASSERT_TRUE(d.DescribeOk());
    for (uint32_t channels : {2u, 1u}) {
      const Call c = GetAudio(*d, 0, 100, channels, 0, 0);
      EXPECT_EQ(c.result, DVAVI_E_AUDIOFORMAT);
      EXPECT_EQ(c.count, 100u);
      EXPECT_TRUE(c.guardIntact);
      EXPECT_EQ(c.pcm, std::vector<int16_t>(100 * channels, kUntouched));
    }
  }
}

TEST(Type2Audio, FileWithoutAudioCannotProduceChannels) {
  AviLayout l = Type2Layout(4);
  l.hasAudio = false;
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  ASSERT_TRUE(d.DescribeOk());
  for (uint32_t channels : {2u, 1u}) {
    EXPECT_EQ(GetAudio(*d, 0, 100, channels, 0, 0).result, DVAVI_E_AUDIOFORMAT);
  }
}

}  // namespace
