// Audio of damaged frames: samples that were not recorded (error codes,
// audio blocks without their ID) are concealed one by one from the recorded
// samples of their channel, every recorded sample is delivered as it is, and
// only a frame without any recorded sample is refused. Real frames of the
// fixtures and of tests/data/footage, damaged here on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QelDvEngine.h"
#include "DvTestFrames.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

using qel::test::dv::EnginePtr;

constexpr uint32_t kRoom = 2944;

struct Source {
  const char* file;
  uint32_t frame;
  bool is625;
  uint32_t rate, bits;
};

const Source kSources[] = {
    {"pal-420-48k.dv", 0, true, 48000, 16},
    {"ntsc-411-48k.dv", 1, false, 48000, 16},
    {"footage/sony_good_quality.dv", 2, false, 32000, 12},
};

// A sample of the stream: channel (0 or 1) and number in the frame.
using Sample = std::pair<uint32_t, uint32_t>;

struct Decoded {
  uint32_t result = 0;
  uint32_t count = 0;
  std::vector<int16_t> pcm;
};

Decoded Decode(IQelDvEngine* engine, const std::vector<uint8_t>& frame, const Source& s) {
  Decoded d;
  d.pcm.assign(2 * kRoom, 0x5A5A);
  d.count = kRoom;
  d.result = engine->DecodeAudio(frame.data(), d.pcm.data(), &d.count, s.is625, 0, 2, s.rate);
  return d;
}

// Writes the error code into the slot of sample n of channel c. 16-bit:
// each channel has its half; 12-bit: stream 0 is the first half's pair.
void SetErrorCode(std::vector<uint8_t>& frame, const Source& s, uint32_t c, uint32_t n) {
  const uint32_t half = s.bits == 16 ? c : 0;
  uint8_t* slot = frame.data() + qel::test::DvAudioSampleOffset(s.is625, half, n, s.bits);
  if (s.bits == 16) {
    slot[0] = 0x80;
    slot[1] = 0x00;
  } else if (c == 0) {  // a = byte0 << 4 | byte2 >> 4
    slot[0] = 0x80;
    slot[2] = static_cast<uint8_t>(slot[2] & 0x0F);
  } else {  // b = byte1 << 4 | byte2 & 0x0F
    slot[1] = 0x80;
    slot[2] = static_cast<uint8_t>(slot[2] & 0xF0);
  }
}

// Audio block a of DIF sequence seq, and the samples of channel c (or of
// both, for a 12-bit pair) it carries.
uint8_t* AudioBlock(std::vector<uint8_t>& frame, uint32_t seq, uint32_t a) {
  return frame.data() + 12000 * seq + 80 * (6 + 16 * a);
}
std::set<Sample> SamplesOfBlock(const Source& s, uint32_t samples, uint32_t seq, uint32_t a) {
  std::set<Sample> out;
  const uint32_t halfSeqs = s.is625 ? 6 : 5;
  const uint32_t half = seq / halfSeqs;
  const size_t blockStart = 12000 * size_t{seq} + 80 * (6 + 16 * a);
  for (uint32_t n = 0; n < samples; ++n) {
    const size_t at = qel::test::DvAudioSampleOffset(s.is625, half, n, s.bits);
    if (at < blockStart || at >= blockStart + 80) continue;
    if (s.bits == 16) {
      out.insert({half, n});
    } else if (half == 0) {
      out.insert({0, n});
      out.insert({1, n});
    }
  }
  return out;
}

// Every lost sample lies on the straight line between the nearest kept
// samples of its channel (to half a step), or equals the one kept sample
// next to it at the frame's ends; a channel with nothing kept is silent;
// every kept sample is the clean frame's.
void ExpectConcealed(const Decoded& clean, const Decoded& damaged, const std::set<Sample>& lost) {
  ASSERT_EQ(clean.count, damaged.count);
  const uint32_t n = clean.count;
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t k = 0; k < n; ++k) {
      const int16_t got = damaged.pcm[2 * k + c];
      if (!lost.count({c, k})) {
        ASSERT_EQ(clean.pcm[2 * k + c], got) << "kept sample " << k << " of channel " << c;
        continue;
      }
      int64_t before = -1, after = -1;
      for (int64_t i = k; i >= 0; --i) {
        if (!lost.count({c, static_cast<uint32_t>(i)})) {
          before = i;
          break;
        }
      }
      for (uint32_t i = k; i < n; ++i) {
        if (!lost.count({c, i})) {
          after = i;
          break;
        }
      }
      double want = 0;
      if (before >= 0 && after >= 0) {
        const double p = clean.pcm[2 * before + c], q = clean.pcm[2 * after + c];
        want = p + (q - p) * static_cast<double>(k - before) / static_cast<double>(after - before);
      } else if (before >= 0 || after >= 0) {
        want = clean.pcm[2 * (before >= 0 ? before : after) + c];
      }
      ASSERT_LE(std::fabs(got - want), 0.5) << "lost sample " << k << " of channel " << c;
    }
  }
}

struct DamageCase {
  const char* what;
  // Damages the frame and says which samples it took (for a frame of `samples`).
  std::function<std::set<Sample>(std::vector<uint8_t>&, const Source&, uint32_t samples)> damage;
};

const DamageCase kDamage[] = {
    {"lone and paired error samples, and both ends of a channel",
     [](std::vector<uint8_t>& f, const Source& s, uint32_t samples) {
       std::set<Sample> lost = {{0, 0}, {0, 1}, {0, 100}, {0, 101}, {0, 102}, {1, 500}, {1, samples - 1}};
       for (const Sample& x : lost) SetErrorCode(f, s, x.first, x.second);
       return lost;
     }},
    {"an audio block of error codes",
     [](std::vector<uint8_t>& f, const Source& s, uint32_t samples) {
       std::set<Sample> lost = SamplesOfBlock(s, samples, 2, 7);
       for (const Sample& x : lost) SetErrorCode(f, s, x.first, x.second);
       return lost;
     }},
    {"audio blocks without their ID (dropout)",
     [](std::vector<uint8_t>& f, const Source& s, uint32_t samples) {
       std::set<Sample> lost;
       for (uint32_t a : {1u, 5u, 8u}) {
         std::memset(AudioBlock(f, 4, a), 0, 80);
         const std::set<Sample> more = SamplesOfBlock(s, samples, 4, a);
         lost.insert(more.begin(), more.end());
       }
       return lost;
     }},
    {"every block of one half's sequence but one lost",
     [](std::vector<uint8_t>& f, const Source& s, uint32_t samples) {
       std::set<Sample> lost;
       for (uint32_t a = 0; a < 9; ++a) {
         if (a == 3 || a == 0) continue;  // the source packs stay
         std::memset(AudioBlock(f, 1, a) + 8, 0xFF, 72);
         for (const Sample& x : SamplesOfBlock(s, samples, 1, a)) SetErrorCode(f, s, x.first, x.second), lost.insert(x);
       }
       return lost;
     }},
};

TEST(DvEngineAudioDamage, LostSamplesAreConcealedFromTheirChannelAndTheRestIsKept) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Source& s : kSources) {
    const std::vector<uint8_t> clean = qel::test::dv::LoadStream(s.file, s.is625).Copy(s.frame);
    const Decoded good = Decode(engine.get(), clean, s);
    ASSERT_EQ(DVENGINE_OK, good.result) << s.file;
    for (const DamageCase& d : kDamage) {
      SCOPED_TRACE(std::string(s.file) + ": " + d.what);
      std::vector<uint8_t> frame = clean;
      const std::set<Sample> lost = d.damage(frame, s, good.count);
      ASSERT_FALSE(lost.empty());
      const Decoded got = Decode(engine.get(), frame, s);
      EXPECT_EQ(DVENGINE_W_CONCEALED, got.result);
      ExpectConcealed(good, got, lost);
      EXPECT_EQ(DVENGINE_W_CONCEALED, engine->QueryFrame(frame.data(), 2, 0, s.is625));
    }
  }
}

// 16-bit audio whose whole second half is lost: the right channel has
// nothing to be concealed from and is silent; the left one is delivered.
TEST(DvEngineAudioDamage, ChannelWithoutRecordedSamplesIsSilentAndTheOtherKept) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const Source& s = kSources[0];
  const std::vector<uint8_t> clean = qel::test::dv::LoadStream(s.file, s.is625).Copy(0);
  const Decoded good = Decode(engine.get(), clean, s);
  std::vector<uint8_t> frame = clean;
  for (uint32_t seq = 6; seq < 12; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) std::memset(AudioBlock(frame, seq, a), 0, 80);
  }
  const Decoded got = Decode(engine.get(), frame, s);
  EXPECT_EQ(DVENGINE_W_CONCEALED, got.result);
  ASSERT_EQ(good.count, got.count);
  for (uint32_t k = 0; k < got.count; ++k) {
    ASSERT_EQ(good.pcm[2 * k], got.pcm[2 * k]);
    ASSERT_EQ(0, got.pcm[2 * k + 1]);
  }
}

// Only a frame none of whose samples was recorded is refused, with its
// count unchanged and silence where samples would have been written.
TEST(DvEngineAudioDamage, FrameWithoutAnyRecordedSampleIsRefused) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const Source& s : kSources) {
    SCOPED_TRACE(s.file);
    std::vector<uint8_t> frame = qel::test::dv::LoadStream(s.file, s.is625).Copy(s.frame);
    const uint32_t samples = Decode(engine.get(), frame, s).count;
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t n = 0; n < samples; ++n) SetErrorCode(frame, s, c, n);
    }
    Decoded got = Decode(engine.get(), frame, s);
    EXPECT_EQ(DVENGINE_E_AUDIODAMAGED, got.result);
    EXPECT_EQ(kRoom, got.count);
    for (uint32_t k = 0; k < 2 * samples; ++k) ASSERT_EQ(0, got.pcm[k]);
    EXPECT_EQ(DVENGINE_E_AUDIODAMAGED, engine->QueryFrame(frame.data(), 2, 0, s.is625));
  }
}

// The real frame of a clogged head: its audio is partly error-coded (641 of
// 1068 samples of each channel). It is delivered, not silenced; every recorded sample equals ffmpeg's, and only
// error-coded samples differ (ffmpeg puts 0 there).
TEST(DvEngineAudioDamage, HeadClogFrameKeepsEveryRecordedSampleAsFfmpeg) {
  const std::string path = qel::test::dv::DataPath("footage/sony_head_clog.dv");
  const Source s{"footage/sony_head_clog.dv", 0, false, 32000, 12};
  const std::vector<uint8_t> frame = qel::test::dv::LoadStream(s.file, false).Copy(0);
  EnginePtr engine = qel::test::dv::NewEngine();
  const Decoded got = Decode(engine.get(), frame, s);
  ASSERT_EQ(DVENGINE_W_CONCEALED, got.result);
  uint32_t errors = 0;
  std::vector<bool> isError(2 * got.count, false);
  for (uint32_t n = 0; n < got.count; ++n) {
    const uint8_t* slot = frame.data() + qel::test::DvAudioSampleOffset(false, 0, n, 12);
    isError[2 * n] = ((uint32_t{slot[0]} << 4) | (slot[2] >> 4)) == 0x800;
    isError[2 * n + 1] = ((uint32_t{slot[1]} << 4) | (slot[2] & 0x0F)) == 0x800;
    errors += isError[2 * n] + isError[2 * n + 1];
  }
  EXPECT_GT(errors, 0u);
  EXPECT_LT(errors, 2 * got.count * 2 / 3);  // about two fifths of the samples are recorded
  if (!qel::test::dv::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  qel::test::TempDir dir("dvengine-audio-damage");
  const std::vector<uint8_t> ffmpeg = qel::test::dv::FfmpegAudio(path, dir.File("a.raw").string(), 0);
  ASSERT_EQ(ffmpeg.size(), 4u * got.count);
  for (uint32_t i = 0; i < 2 * got.count; ++i) {
    const int16_t theirs = static_cast<int16_t>(ffmpeg[2 * i] | (ffmpeg[2 * i + 1] << 8));
    if (isError[i]) {
      EXPECT_EQ(0, theirs);
    } else {
      ASSERT_EQ(theirs, got.pcm[i]) << "recorded sample " << i / 2 << " of channel " << i % 2;
    }
  }
}

}  // namespace

// The audio query answers without decoding: on frames damaged at random
// (error codes in any slot, audio blocks without their ID, whole halves
// lost) it gives, for each stream, the result of decoding that stream at
// its own format.
TEST(DvEngineAudioDamage, AudioQueryAgreesWithTheDecodeOnRandomDamage) {
  EnginePtr engine = qel::test::dv::NewEngine();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  std::set<uint32_t> seen;
  for (const Source& s : kSources) {
    const std::vector<uint8_t> clean = qel::test::dv::LoadStream(s.file, s.is625).Copy(s.frame);
    const uint32_t samples = Decode(engine.get(), clean, s).count;
    const uint32_t sequences = s.is625 ? 12 : 10;
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> frame = clean;
      if (round % 10 == 0) {  // nothing recorded, but for the blocks that keep their ID below
        for (uint32_t n = 0; n < samples; ++n) SetErrorCode(frame, s, 0, n), SetErrorCode(frame, s, 1, n);
      }
      for (uint32_t k = next(20); k > 0; --k) SetErrorCode(frame, s, next(2), next(samples));
      for (uint32_t k = next(3) == 0 ? next(40) : 0; k > 0; --k) {
        std::memset(AudioBlock(frame, next(sequences), next(9)), 0, 8);  // ID and pack header gone
      }
      for (uint32_t stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(std::string(s.file) + " round " + std::to_string(round) + " stream " + std::to_string(stream));
        Decoded d;
        d.pcm.assign(2 * kRoom, 0);
        d.count = kRoom;
        d.result = engine->DecodeAudio(frame.data(), d.pcm.data(), &d.count, s.is625, stream, 2, s.rate);
        EXPECT_EQ(d.result, engine->QueryFrame(frame.data(), DVENGINE_QUERY_AUDIO, stream, s.is625));
        seen.insert(d.result);
      }
    }
  }
  // The damage reached every answer.
  for (uint32_t result : {uint32_t{DVENGINE_OK}, uint32_t{DVENGINE_W_CONCEALED}, uint32_t{DVENGINE_E_AUDIODAMAGED},
                          uint32_t{DVENGINE_E_NOAUDIO}})
    EXPECT_TRUE(seen.count(result)) << std::hex << result;
}
