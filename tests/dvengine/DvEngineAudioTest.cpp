// Audio out of DV frames: against ffmpeg's extraction of the same streams
// (committed for the fixtures, run live for frames the writer builds), the
// room/count contract, and the frames that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "QelDvEngine.h"
#include "DvTestFrames.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

using qel::test::dv::DvStream;
using qel::test::dv::EnginePtr;

// Counted in samples per channel: interleaved stereo buffers are sized 2 * kRoom. The largest
// frame decoded here has 1920 samples per channel, so with this room the results are not cut
// short.
constexpr uint32_t kRoom = 2944;  // what the decoder's per-stream PCM buffer holds

// The cast to uint16_t comes before the shift, so negative samples split by bit pattern and the
// byte order does not depend on the host: -2 is 0xFFFE and gives FE, FF.
std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

// Decodes stream `stream` of every frame, checking that the count agrees
// with GetFrameSampleCount; appends the samples. Frames with error codes
// give DVENGINE_W_CONCEALED when `errors` says there may be some.
std::vector<int16_t> DecodeAll(IQelDvEngine* engine, const DvStream& s, bool is625, uint32_t stream,
                               uint32_t rate, std::vector<uint32_t>* counts = nullptr, bool errors = false) {
  std::vector<int16_t> all;
  for (uint32_t f = 0; f < s.Frames(); ++f) {
    const std::vector<uint8_t> frame = s.Copy(f);
    uint32_t expected = 0;
    // The checks in this helper are EXPECT, not ASSERT, because gtest's fatal assertions can only
    // be used in functions returning void. After a failure the loop goes on with the next frame.
    EXPECT_EQ(DVENGINE_OK, engine->GetFrameSampleCount(frame.data(), &expected, is625, stream, 2, rate));
    std::vector<int16_t> pcm(kRoom * 2);
    // In and out parameter: the room in samples per channel on entry, the number decoded on
    // return. It has to be set again for each frame.
    uint32_t count = kRoom;
    const uint32_t result = engine->DecodeAudio(frame.data(), pcm.data(), &count, is625, stream, 2, rate);
    EXPECT_TRUE(result == DVENGINE_OK || (errors && result == DVENGINE_W_CONCEALED)) << "frame " << f;
    EXPECT_EQ(expected, count) << "frame " << f;
    if (counts) counts->push_back(count);
    // A count of n means n left/right pairs, hence 2 * count values. The copy relies on count
    // staying within kRoom.
    all.insert(all.end(), pcm.begin(), pcm.begin() + 2 * count);
  }
  return all;
}

struct FixtureCase {
  const char* name;
  bool is625;
  uint32_t rate;
  std::vector<uint32_t> counts;  // per frame
};

TEST(DvEngineAudio, FixturesEqualFfmpegExtractionBitForBit) {
  // At 25 frames a second the counts are rate / 25: 48000 gives 1920, 44100 gives 1764, 32000
  // gives 1280. At 30000/1001 frames a second 48 kHz gives 1601.6, so five frames share 8008
  // samples as 1600 + 4 * 1602, and the ten frames hold that pattern twice.
  const FixtureCase cases[] = {
      {"pal-420-48k", true, 48000, std::vector<uint32_t>(6, 1920)},
      {"pal-411-169-44k1", true, 44100, std::vector<uint32_t>(3, 1764)},
      {"pal-420-32k", true, 32000, std::vector<uint32_t>(3, 1280)},
      {"ntsc-411-48k", false, 48000, {1600, 1602, 1602, 1602, 1602, 1600, 1602, 1602, 1602, 1602}},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DvStream s = qel::test::dv::LoadStream(std::string(c.name) + ".dv", c.is625);
    const std::vector<uint8_t> expected = qel::test::ReadBytes(qel::test::dv::DataPath(std::string(c.name) + ".s16le"));
    ASSERT_EQ(c.counts.size(), s.Frames());
    std::vector<uint32_t> counts;
    const std::vector<int16_t> pcm = DecodeAll(engine.get(), s, c.is625, 0, c.rate, &counts);
    EXPECT_EQ(c.counts, counts);
    // Comparing inside EXPECT_TRUE keeps a failure to one line instead of printing elements of
    // both vectors.
    EXPECT_TRUE(LittleEndian(pcm) == expected) << "PCM differs from ffmpeg's";
  }
}

// Pseudo-random but repeatable sample values.
uint32_t Mix(uint32_t x) {
  // Each step can be undone in 32 bits, so different seeds give different results. Callers keep
  // just the low 16 or 12 bits, where repeats can occur. Zero maps to zero, which is why the seeds
  // start above it.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  return x;
}

// Frames of a fixture with the writer's audio: every count the system and
// rate allow in turn (unlocked audio).
struct WrittenStream {
  DvStream dv;
  // The frames' samples follow one another without gaps: with counts 1580 and 1601, the second
  // frame starts at index 1580. This matches the order in which DecodeAll appends.
  std::vector<int16_t> left, right;  // 16-bit: what was written
};

WrittenStream Write16(const char* fixture, bool is625, uint32_t rate, const std::vector<uint32_t>& counts) {
  WrittenStream w;
  const DvStream source = qel::test::dv::LoadStream(fixture, is625);
  w.dv.frameSize = source.frameSize;
  uint32_t seed = 1;
  for (size_t f = 0; f < counts.size(); ++f) {
    // The fixture's frames are reused from the start when there are more counts than frames.
    std::vector<uint8_t> frame = source.Copy(static_cast<uint32_t>(f % source.Frames()));
    std::vector<int16_t> l(counts[f]), r(counts[f]);
    for (uint32_t n = 0; n < counts[f]; ++n) {
      // The seed runs on across channels and frames, so swapped channels, shifted samples or a
      // frame decoded twice show up as a mismatch.
      l[n] = static_cast<int16_t>(Mix(seed++));
      r[n] = static_cast<int16_t>(Mix(seed++));
    }
    qel::test::DvAudioFrameFormat format;
    format.is625_50 = is625;
    format.sampleRate = rate;
    format.samples = counts[f];
    format.locked = false;
    EXPECT_TRUE(qel::test::WriteDvAudio16(frame.data(), format, l.data(), r.data()));
    w.dv.bytes.insert(w.dv.bytes.end(), frame.begin(), frame.end());
    w.left.insert(w.left.end(), l.begin(), l.end());
    w.right.insert(w.right.end(), r.begin(), r.end());
  }
  return w;
}

// The counts lie around the average of each rate: 1742 and 1786 are 22 below and above 1764, 1264
// and 1296 are 16 below and above 1280. A decoder that assumed the average instead of reading each
// frame's count would fail.
TEST(DvEngineAudio, UnlockedSixteenBitCountsFollowEachFramesSourcePack) {
  struct Case {
    const char* fixture;
    bool is625;
    uint32_t rate;
    std::vector<uint32_t> counts;
  } cases[] = {
      {"ntsc-411-48k.dv", false, 48000, {1580, 1601, 1620, 1599}},
      {"pal-420-48k.dv", true, 44100, {1742, 1786, 1763}},
      {"pal-420-48k.dv", true, 32000, {1264, 1296}},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.rate));
    WrittenStream w = Write16(c.fixture, c.is625, c.rate, c.counts);
    std::vector<uint32_t> counts;
    const std::vector<int16_t> pcm = DecodeAll(engine.get(), w.dv, c.is625, 0, c.rate, &counts);
    EXPECT_EQ(c.counts, counts);
    // The writer's samples, interleaved.
    std::vector<int16_t> expected;
    for (size_t i = 0; i < w.left.size(); ++i) {
      expected.push_back(w.left[i]);
      expected.push_back(w.right[i]);
    }
    EXPECT_TRUE(pcm == expected);
    // Without ffmpeg this second check is skipped and the comparison with the written samples
    // stands alone.
    if (qel::test::dv::HaveFfmpeg()) {
      qel::test::TempDir dir("dvengine-audio");
      ASSERT_TRUE(qel::test::WriteBytes(dir.File("a.dv"), w.dv.bytes));
      EXPECT_TRUE(LittleEndian(pcm) == qel::test::dv::FfmpegAudio(dir.File("a.dv").string(), dir.File("a.raw").string(), 0))
          << "PCM differs from ffmpeg's";
    }
  }
}

// 12-bit, 32 kHz: pair 1 every code in turn, the other channels mixed codes.
struct Written12 {
  DvStream dv;
  // Raw 12-bit codes, not expanded samples. Stream s has its left channel in ch[2 * s] and its
  // right in ch[2 * s + 1]. For two-channel frames ch[2] and ch[3] are still filled, though their
  // codes were not passed to the writer.
  std::vector<uint16_t> ch[4];
};

Written12 Write12(const char* fixture, bool is625, const std::vector<uint32_t>& counts, bool fourChannels) {
  Written12 w;
  const DvStream source = qel::test::dv::LoadStream(fixture, is625);
  w.dv.frameSize = source.frameSize;
  uint32_t code = 0, seed = 99;
  for (size_t f = 0; f < counts.size(); ++f) {
    std::vector<uint8_t> frame = source.Copy(static_cast<uint32_t>(f % source.Frames()));
    std::vector<uint16_t> c[4];
    for (auto& v : c) v.resize(counts[f]);
    for (uint32_t n = 0; n < counts[f]; ++n) {
      // The counter runs on across frames and wraps after 0xFFF, so 4096 samples are needed to
      // meet every code. The 625/50 case reaches that in its fourth frame, as the first three hold
      // 1296 + 1280 + 1264 = 3840.
      c[0][n] = static_cast<uint16_t>(code++ & 0xFFF);
      for (int k = 1; k < 4; ++k) c[k][n] = static_cast<uint16_t>(Mix(seed++) & 0xFFF);
    }
    qel::test::DvAudioFrameFormat format;
    format.is625_50 = is625;
    format.sampleRate = 32000;
    format.samples = counts[f];
    // Locked and unlocked frames alternate, so the flag changes within one stream while the
    // expected samples do not depend on it.
    format.locked = f % 2 == 0;
    // Null third and fourth channels ask for the two-channel form.
    EXPECT_TRUE(qel::test::WriteDvAudio12(frame.data(), format, c[0].data(), c[1].data(),
                                        fourChannels ? c[2].data() : nullptr, fourChannels ? c[3].data() : nullptr));
    w.dv.bytes.insert(w.dv.bytes.end(), frame.begin(), frame.end());
    for (int k = 0; k < 4; ++k) w.ch[k].insert(w.ch[k].end(), c[k].begin(), c[k].end());
  }
  return w;
}

TEST(DvEngineAudio, TwelveBitFourChannelsAreTwoStreamsEqualToFfmpeg) {
  struct Case {
    const char* fixture;
    bool is625;
    std::vector<uint32_t> counts;
  } cases[] = {
      {"pal-420-48k.dv", true, {1296, 1280, 1264, 1296}},  // 4 x 1280 codes and more: every 12-bit code
      {"ntsc-411-48k.dv", false, {1068, 1067, 1053, 1080, 1068}},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Written12 w = Write12(c.fixture, c.is625, c.counts, true);
    DV_FRAME_INFO info{};
    ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(qel::test::dv::InfoBuffer(w.dv.Frame(0), w.dv.frameSize).data(), &info));
    ASSERT_EQ(2u, info.audioStreamCount);
    for (uint32_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      std::vector<uint32_t> counts;
      // Errors are allowed because the counter passes the error code 0x800: in the 625/50 case at
      // sample 2048 - 1296 = 752 of the second frame.
      const std::vector<int16_t> pcm = DecodeAll(engine.get(), w.dv, c.is625, s, 32000, &counts, true);
      EXPECT_EQ(c.counts, counts);
      // Fatal, since the loops below index pcm and the code vectors by each other's length.
      ASSERT_EQ(pcm.size(), 2 * w.ch[2 * s].size());
      // Spot values of the expansion where the input is known exactly.
      for (size_t n = 0; n < w.ch[0].size() && s == 0; ++n) {
        if (w.ch[0][n] == 0x7FF) {
          EXPECT_EQ(32704, pcm[2 * n]);
        } else if (w.ch[0][n] == 0x801) {
          EXPECT_EQ(-32641, pcm[2 * n]);
        }
      }
      if (qel::test::dv::HaveFfmpeg()) {
        qel::test::TempDir dir("dvengine-audio12");
        ASSERT_TRUE(qel::test::WriteBytes(dir.File("a.dv"), w.dv.bytes));
        std::vector<uint8_t> ours = LittleEndian(pcm);
        const std::vector<uint8_t> theirs =
            qel::test::dv::FfmpegAudio(dir.File("a.dv").string(), dir.File("a.raw").string(), static_cast<int>(s));
        ASSERT_EQ(ours.size(), theirs.size());
        // The error code 0x800 is concealed here and 0 in ffmpeg's output:
        // every other sample is the same.
        for (size_t i = 0; i < pcm.size(); ++i) {
          // Value i of the interleaved output is channel i % 2, sample i / 2, and takes bytes 2 *
          // i and 2 * i + 1. For s = 1 and i = 5 that is ch[3][2] and bytes 10 and 11.
          if (w.ch[2 * s + i % 2][i / 2] == 0x800) ours[2 * i] = ours[2 * i + 1] = 0;
        }
        EXPECT_TRUE(ours == theirs) << "PCM differs from ffmpeg's";
      }
    }
  }
}

TEST(DvEngineAudio, TwelveBitTwoChannelsIsOneStream) {
  EnginePtr engine = qel::test::dv::NewEngine();
  Written12 w = Write12("pal-420-48k.dv", true, {1280}, false);
  DV_FRAME_INFO info{};
  ASSERT_EQ(DVENGINE_OK, engine->GetFrameInfo(qel::test::dv::InfoBuffer(w.dv.Frame(0), w.dv.frameSize).data(), &info));
  ASSERT_EQ(1u, info.audioStreamCount);
  EXPECT_EQ(12u, info.audio[0].bitsPerSample);
  EXPECT_EQ(32000u * 2 * 12, info.audio[0].bitRate);
  uint32_t count = 0;
  EXPECT_EQ(DVENGINE_E_NOAUDIO, engine->GetFrameSampleCount(w.dv.Frame(0), &count, 1, 1, 2, 32000));
  // The left codes 0 to 1279 do not reach 0x800, but the mixed right ones may, so concealment is
  // accepted. Halving the size turns interleaved values into samples per channel.
  EXPECT_EQ(1280u, DecodeAll(engine.get(), w.dv, true, 0, 32000, nullptr, true).size() / 2);
}

// The nonlinear code's segment ends (IEC 61834-2 audio compression).
TEST(DvEngineAudio, TwelveBitSegmentEndsExpandExactly) {
  // Codes below 0x200 stand for themselves. From there to 0x7FF, with h the top hex digit, the
  // value is (code - (h - 1) * 0x100) << (h - 1): 0x7FF gives 0x1FF << 6 = 32704. Negative codes
  // mirror this by complement: 0x801 inverts to 0x7FE, which gives 32640, and inverting that gives
  // -32641. 0x800 is left out, being the error code.
  const std::pair<uint16_t, int16_t> points[] = {
      {0x000, 0},      {0x1FF, 511},    {0x200, 512},     {0x2FF, 1022},    {0x300, 1024},    {0x3FF, 2044},
      {0x400, 2048},   {0x4FF, 4088},   {0x500, 4096},    {0x5FF, 8176},    {0x600, 8192},    {0x6FF, 16352},
      {0x700, 16384},  {0x7FF, 32704},  {0x801, -32641},  {0xFFF, -1},      {0xE00, -512},
      {0xDFF, -513},   {0xD00, -1023},  {0xCFF, -1025},   {0x900, -16353},  {0x8FF, -16385},
  };
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  std::vector<uint16_t> codes(1280, 0), zeros(1280, 0);
  // The 22 points end at index 21 * 37 = 777, inside the 1280 samples. All other codes stay 0.
  for (size_t i = 0; i < std::size(points); ++i) codes[i * 37] = points[i].first;  // spread over blocks
  // is625_50 and locked keep the struct's defaults here, and the frame is a 625/50 one, so this
  // test depends on those defaults.
  qel::test::DvAudioFrameFormat format;
  format.sampleRate = 32000;
  format.samples = 1280;
  ASSERT_TRUE(qel::test::WriteDvAudio12(frame.data(), format, codes.data(), zeros.data(), nullptr, nullptr));
  std::vector<int16_t> pcm(2 * kRoom);
  uint32_t count = kRoom;
  ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(frame.data(), pcm.data(), &count, 1, 0, 2, 32000));
  for (size_t i = 0; i < std::size(points); ++i) {
    // Left samples have even indexes: point 13, code 0x7FF, was written at sample 481 and is read
    // from pcm[962].
    EXPECT_EQ(points[i].second, pcm[2 * i * 37]) << std::hex << points[i].first;
  }
}

TEST(DvEngineAudio, CountIsTheRoomOnEntryAndNeverExceeded) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(1);
  std::vector<int16_t> full(2 * kRoom);
  uint32_t count = kRoom;
  ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(frame.data(), full.data(), &count, 1, 0, 2, 48000));
  ASSERT_EQ(1920u, count);

  // 1920 is an exact fit and must count as complete; one sample less already gives the partial
  // result.
  for (uint32_t room : {1920u, 1919u, 1000u, 1u}) {
    SCOPED_TRACE(room);
    // The eight values past the room are guards: they must still hold the fill pattern after the
    // call.
    std::vector<int16_t> pcm(2 * room + 8, 0x5A5A);
    count = room;
    EXPECT_EQ(room == 1920 ? DVENGINE_OK : DVENGINE_W_PARTIAL,
              engine->DecodeAudio(frame.data(), pcm.data(), &count, 1, 0, 2, 48000));
    EXPECT_EQ(room, count);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 2 * room, full.begin()));
    EXPECT_TRUE(std::all_of(pcm.begin() + 2 * room, pcm.end(), [](int16_t v) { return v == 0x5A5A; }));
  }
  // With no room a null buffer is accepted, and the result is still partial, not an argument
  // error.
  count = 0;
  EXPECT_EQ(DVENGINE_W_PARTIAL, engine->DecodeAudio(frame.data(), nullptr, &count, 1, 0, 2, 48000));
  EXPECT_EQ(0u, count);
}

// Every AS pack (0x50) of a 625/50 frame.
void EditSourcePacks(std::vector<uint8_t>& frame, void (*edit)(uint8_t* pack)) {
  for (uint32_t seq = 0; seq < 12; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) {
      // A sequence is 150 blocks of 80 bytes, 12000 in all. Audio block a is block 6 + 16 * a, and
      // its pack follows the 3-byte block ID: sequence 1, block 2 gives 12000 + 80 * 38 + 3 =
      // 15043.
      uint8_t* pack = frame.data() + 12000 * seq + 80 * (6 + 16 * a) + 3;
      if (pack[0] == 0x50) edit(pack);
    }
  }
}

// One change to a good frame per case; nothing may be written then.
TEST(DvEngineAudio, RefusedFramesWriteNothing) {
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    uint32_t expected;
    uint32_t stream, channels, rate, system;
    void (*change)(std::vector<uint8_t>&);
  };
  // The pack cases edit all source packs of the frame, because a single bad one would be outvoted
  // by the rest. The cases with an empty change keep the frame good and vary the request instead.
  const Case cases[] = {
      {"no source pack", DVENGINE_E_NOAUDIO, 0, 2, 48000, 1,
       [](std::vector<uint8_t>& f) { EditSourcePacks(f, [](uint8_t* p) { p[0] = 0xFF; }); }},
      {"AF_SIZE beyond the range", DVENGINE_E_NOAUDIO, 0, 2, 48000, 1,
       [](std::vector<uint8_t>& f) { EditSourcePacks(f, [](uint8_t* p) { p[1] |= 0x3F; }); }},
      {"reserved sampling frequency", DVENGINE_E_NOAUDIO, 0, 2, 48000, 1,
       [](std::vector<uint8_t>& f) { EditSourcePacks(f, [](uint8_t* p) { p[4] |= 0x38; }); }},
      {"other sample rate", DVENGINE_E_AUDIOFORMAT, 0, 2, 32000, 1, [](std::vector<uint8_t>&) {}},
      {"other channel count", DVENGINE_E_AUDIOFORMAT, 0, 1, 48000, 1, [](std::vector<uint8_t>&) {}},
      {"second stream of 16-bit audio", DVENGINE_E_NOAUDIO, 1, 2, 48000, 1, [](std::vector<uint8_t>&) {}},
      {"other system", DVENGINE_E_SYSTEM, 0, 2, 48000, 0, [](std::vector<uint8_t>&) {}},
      {"no DV", DVENGINE_E_NOTDV, 0, 2, 48000, 1, [](std::vector<uint8_t>& f) { std::fill(f.begin(), f.end(), 0); }},
  };
  const DvStream pal = qel::test::dv::LoadStream("pal-420-48k.dv", true);
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> frame = pal.Copy(0);
    c.change(frame);
    if (c.system == 0) frame.resize(qel::test::dv::kFrame525);  // the codec may read only this much
    std::vector<int16_t> pcm(2 * kRoom, 0x5A5A);
    uint32_t count = kRoom;
    EXPECT_EQ(c.expected, engine->DecodeAudio(frame.data(), pcm.data(), &count, c.system, c.stream, c.channels, c.rate));
    // A refused call leaves the caller's count alone as well as the buffer; it does not set it to
    // 0.
    EXPECT_EQ(kRoom, count);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0x5A5A; }));
    // A value unlike the room or a real frame's count, so any write to it shows.
    count = 77;
    EXPECT_EQ(c.expected, engine->GetFrameSampleCount(frame.data(), &count, c.system, c.stream, c.channels, c.rate));
    EXPECT_EQ(77u, count);
  }
}

TEST(DvEngineAudio, OneCorruptSourcePackIsOutvoted) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  uint8_t* as = frame.data() + 80 * (6 + 16 * 3) + 3;  // sequence 0, audio block 3
  // The edit below makes sense only on a source pack, so the test stops if this block carries
  // another pack.
  ASSERT_EQ(0x50, as[0]);
  // The mask keeps the two top bits, which are not part of the size. The good packs hold 24, as
  // 1896 + 24 = 1920.
  as[1] = static_cast<uint8_t>((as[1] & 0xC0) | 3);  // AF_SIZE 3: 1899 samples
  uint32_t count = 0;
  EXPECT_EQ(DVENGINE_OK, engine->GetFrameSampleCount(frame.data(), &count, 1, 0, 2, 48000));
  EXPECT_EQ(1920u, count);
}

}  // namespace

namespace {

// AUDIO MODE 1111 in the second half's source packs: that channel is silent.
TEST(DvEngineAudio, HalfWithoutAudioIsSilentChannel) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // The fill pattern proves that the zeros expected below were written by the decoder and not left
  // over.
  std::vector<int16_t> original(2 * kRoom), pcm(2 * kRoom, 0x5A5A);
  uint32_t count = kRoom;
  ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(frame.data(), original.data(), &count, 1, 0, 2, 48000));
  // Sequences 6 to 11 are the second half of a 625/50 frame's twelve and carry the right channel,
  // the odd indexes of the output.
  for (uint32_t seq = 6; seq < 12; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) {
      uint8_t* pack = frame.data() + 12000 * seq + 80 * (6 + 16 * a) + 3;
      if (pack[0] == 0x50) pack[2] |= 0x0F;
    }
  }
  // The first decode replaced the room by 1920, so it is set again.
  count = kRoom;
  ASSERT_EQ(DVENGINE_OK, engine->DecodeAudio(frame.data(), pcm.data(), &count, 1, 0, 2, 48000));
  ASSERT_EQ(1920u, count);
  for (uint32_t n = 0; n < count; ++n) {
    ASSERT_EQ(original[2 * n], pcm[2 * n]);
    ASSERT_EQ(0, pcm[2 * n + 1]);
  }
}

}  // namespace
