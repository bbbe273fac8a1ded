// A recording of another sound format between the stream's, through the
// real codec: 48 kHz 16-bit sound among 32 kHz 12-bit recordings (and 32 kHz
// among 48 kHz ones) is delivered at the stream's rate, converted across its
// frames, instead of silence; the stream's own recordings are delivered as
// recorded, byte for byte; every piece equals the sequential read. The
// figure is the signal-to-noise ratio of the converted tone against the
// ideal tone at the delivered positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "dv/DvFrameFixture.h"
#include "support/DvAudioWriter.h"
#include "support/VectorFrames.h"
#include "../dvengine/DvTestFrames.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 29000.0;
constexpr double kToneHz = 997.0;
constexpr int64_t kFramesPerPeriod = 30;  // 525/60
constexpr int64_t kEdge = 32;             // delivered samples: more than the filter's half length

// Locked counts at 525/60: 32032 samples in 30 frames at 32 kHz, 48048 at
// 48 kHz (1600, 1602, 1602, 1602, 1602).
uint32_t LockedCount(uint32_t rate, int64_t frameInRecording) {
  if (rate == 48000) return frameInRecording % 5 == 0 ? 1600u : 1602u;
  return frameInRecording % 15 < 11 ? 1068u : 1067u;
}

int64_t PeriodTotal(uint32_t rate) { return rate == 48000 ? 48048 : 32032; }

double Tone(uint32_t rate, double recorded) { return kAmplitude * std::sin(2.0 * kPi * kToneHz / rate * recorded); }

// The stream's recordings at streamRate (12-bit when 32 kHz, random codes)
// and, in frames [otherFirst, otherEnd), a tone recorded at otherRate,
// 16-bit.
struct MixedTape {
  uint32_t streamRate, otherRate;
  int64_t frames, otherFirst, otherEnd;
  qel::test::VectorFrames stored{CDvFrame::FRAME_SIZE_525_60};
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  std::unique_ptr<CDvFrame> dv;

  MixedTape(uint32_t stream, uint32_t other, int64_t frameCount, int64_t first, int64_t end)
      : streamRate(stream), otherRate(other), frames(frameCount), otherFirst(first), otherEnd(end) {
    const qel::test::dv::DvStream source = qel::test::dv::LoadStream("ntsc-411-48k.dv", false);
    std::mt19937 random(11);
    int64_t toneAt = 0;
    for (int64_t f = 0; f < frames; ++f) {
      std::vector<uint8_t> frame = source.Copy(static_cast<uint32_t>(f % source.Frames()));
      const bool other = f >= otherFirst && f < otherEnd;
      qel::test::DvAudioFrameFormat format;
      format.is625_50 = false;
      format.sampleRate = other ? otherRate : streamRate;
      format.samples = LockedCount(format.sampleRate, other ? f - otherFirst : f);
      if (other || streamRate == 48000) {
        std::vector<int16_t> pcm(format.samples);
        for (uint32_t n = 0; n < format.samples; ++n) {
          pcm[n] = other ? static_cast<int16_t>(std::lround(Tone(otherRate, double(toneAt + n))))
                         : static_cast<int16_t>(std::uniform_int_distribution<int>(-20000, 20000)(random));
        }
        if (other) toneAt += format.samples;
        EXPECT_TRUE(qel::test::WriteDvAudio16(frame.data(), format, pcm.data(), pcm.data()));
      } else {
        std::vector<uint16_t> a(format.samples), b(format.samples);
        for (uint32_t n = 0; n < format.samples; ++n) {
          // Any 12-bit code but the error code 0x800.
          a[n] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0x801, 0x17FF)(random) & 0xFFF);
          b[n] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0x801, 0x17FF)(random) & 0xFFF);
        }
        EXPECT_TRUE(qel::test::WriteDvAudio12(frame.data(), format, a.data(), b.data(), nullptr, nullptr));
      }
      stored.frames.push_back(frame);
    }
    dv = std::make_unique<CDvFrame>(stored, *engine);
    EXPECT_EQ(dv->DescribeWithFrameAudio(qel::test::DescribedStream(false, frames, streamRate, 1, 2), streamRate),
              DVAVI_OK);
  }

  // Room for `room` samples (the request's count when 0).
  std::vector<int16_t> Read(int64_t start, uint32_t count, uint32_t* result, uint32_t room = 0) {
    if (room == 0) room = count;
    std::vector<int16_t> pcm(size_t{room} * 2);
    uint32_t size = room * 4;
    *result = dv->ReadDvAudio(start, &count, pcm.data(), &size, 2, 0);
    pcm.resize(size / 2);
    return pcm;
  }

  // The frame's own samples as the codec decodes them at its own rate.
  std::vector<int16_t> Decoded(int64_t f) const {
    std::vector<int16_t> pcm(2 * 2944);
    uint32_t count = 2944;
    const bool other = f >= otherFirst && f < otherEnd;
    EXPECT_EQ(engine->DecodeAudio(stored.frames[static_cast<size_t>(f)].data(), pcm.data(), &count, 0, 0, 2,
                                  other ? otherRate : streamRate),
              DVENGINE_OK);
    pcm.resize(size_t{count} * 2);
    return pcm;
  }
};

// The worst signal-to-noise ratio, in dB, of the periods made of the other
// recording's frames alone: there period k's delivered sample j lies at
// j x otherRate / streamRate of its recorded samples.
double WorstConvertedSnr(MixedTape& t) {
  double worst = 1e9;
  const int64_t streamTotal = PeriodTotal(t.streamRate), otherTotal = PeriodTotal(t.otherRate);
  for (int64_t k = 0; (k + 1) * kFramesPerPeriod <= t.frames; ++k) {
    if (k * kFramesPerPeriod < t.otherFirst || (k + 1) * kFramesPerPeriod > t.otherEnd) continue;
    int64_t firstRecorded = 0;
    for (int64_t f = t.otherFirst; f < k * kFramesPerPeriod; ++f) firstRecorded += LockedCount(t.otherRate, f - t.otherFirst);
    // Where the recording begins or ends, its edge samples stand for the
    // sound beyond: the filter's half length is left out there.
    const int64_t from = k * kFramesPerPeriod == t.otherFirst ? kEdge : 0;
    const int64_t to = (k + 1) * kFramesPerPeriod == t.otherEnd ? streamTotal - kEdge : streamTotal;
    uint32_t result = 0;
    const std::vector<int16_t> got = t.Read(k * streamTotal, static_cast<uint32_t>(streamTotal), &result);
    EXPECT_EQ(result, DVAVI_OK);
    EXPECT_EQ(got.size(), static_cast<size_t>(streamTotal) * 2);
    double signal = 0, noise = 0;
    for (int64_t j = from; j < to && 2 * j + 1 < static_cast<int64_t>(got.size()); ++j) {
      const double ideal = Tone(t.otherRate, double(firstRecorded) + double(j) * otherTotal / streamTotal);
      for (int c = 0; c < 2; ++c) {
        signal += ideal * ideal;
        noise += (got[2 * j + c] - ideal) * (got[2 * j + c] - ideal);
      }
    }
    worst = std::min(worst, 10.0 * std::log10(signal / (noise > 0 ? noise : 1e-9)));
  }
  return worst;
}

struct Case {
  const char* what;
  uint32_t streamRate, otherRate;
  int64_t frames, otherFirst, otherEnd;
  double leastSnr;
};

const Case kCases[] = {
    {"48 kHz between 32 kHz 12-bit, at period boundaries", 32000, 48000, 120, 30, 90, 90.0},
    {"48 kHz between 32 kHz 12-bit, inside periods", 32000, 48000, 180, 45, 135, 90.0},
    {"32 kHz between 48 kHz, inside periods", 48000, 32000, 180, 45, 135, 90.0},
};

TEST(DvFrameAudioOtherRate, OtherRecordingIsConvertedAndTheStreamsOwnPassUnchanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MixedTape t(c.streamRate, c.otherRate, c.frames, c.otherFirst, c.otherEnd);
    const int64_t periods = c.frames / kFramesPerPeriod;
    const int64_t total = periods * PeriodTotal(c.streamRate);
    uint32_t result = 0;
    const std::vector<int16_t> whole = t.Read(0, static_cast<uint32_t>(total), &result);
    EXPECT_EQ(result, DVAVI_OK) << "no frame is silenced";
    ASSERT_EQ(whole.size(), static_cast<size_t>(total) * 2) << "every period keeps its total";

    // Periods of the stream's own frames alone: the samples as recorded.
    for (int64_t k = 0; k < periods; ++k) {
      const int64_t first = k * kFramesPerPeriod, end = first + kFramesPerPeriod;
      if (end > c.otherFirst && first < c.otherEnd) continue;
      std::vector<int16_t> recorded;
      for (int64_t f = first; f < end; ++f) {
        const std::vector<int16_t> pcm = t.Decoded(f);
        recorded.insert(recorded.end(), pcm.begin(), pcm.end());
      }
      const auto at = whole.begin() + k * PeriodTotal(c.streamRate) * 2;
      ASSERT_EQ(std::vector<int16_t>(at, at + static_cast<int64_t>(recorded.size())), recorded) << "period " << k;
    }

    const double snr = WorstConvertedSnr(t);
    std::printf("other-rate recording, %s: worst SNR of a converted period %.1f dB\n", c.what, snr);
    EXPECT_GE(snr, c.leastSnr);

    // Pieces of random sizes from random starts, in a fresh object, equal
    // the sequential read.
    MixedTape cold(c.streamRate, c.otherRate, c.frames, c.otherFirst, c.otherEnd);
    std::mt19937 random(9);
    for (int run = 0; run < 12; ++run) {
      int64_t pos = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
      const int64_t first = pos;
      std::vector<int16_t> joined;
      while (pos < total && joined.size() < 2 * 40000) {
        const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 3000)(random);
        const std::vector<int16_t> piece = cold.Read(pos, n, &result);
        joined.insert(joined.end(), piece.begin(), piece.end());
        pos += n;
      }
      ASSERT_EQ(joined, std::vector<int16_t>(whole.begin() + first * 2, whole.begin() + first * 2 +
                                                                            static_cast<int64_t>(joined.size())))
          << "from sample " << first;
    }
  }
}

// Frames after the last whole period that recorded at another rate are
// converted too: their count is the samples of their time at the stream's
// rate.
TEST(DvFrameAudioOtherRate, FramesAfterTheLastPeriodAreConverted) {
  MixedTape t(32000, 48000, 40, 30, 40);
  uint32_t result = 0;
  const std::vector<int16_t> whole = t.Read(0, 50000, &result);
  EXPECT_EQ(result, DVAVI_W_ENDOFSTREAM);
  // 10 frames of 48 kHz: 16016 recorded samples, 10677 or so at 32 kHz.
  const int64_t tail = static_cast<int64_t>(whole.size() / 2) - 32032;
  EXPECT_NEAR(static_cast<double>(tail), 16016.0 * 32000 / 48000, 3.0);
  double signal = 0, noise = 0;
  for (int64_t j = 100; j < tail - 100; ++j) {
    const double ideal = Tone(48000, double(j) * 16016.0 / double(tail));
    signal += ideal * ideal;
    noise += (whole[2 * (32032 + j)] - ideal) * (whole[2 * (32032 + j)] - ideal);
  }
  EXPECT_GE(10.0 * std::log10(signal / noise), 80.0);
}

// A request past the end of converted frames after the last period, its
// destination holding less than the request but more than is left: the
// samples left and the end of the stream (it was served as a whole
// request).
TEST(DvFrameAudioOtherRate, RequestPastTheEndOfConvertedFramesInASmallerDestinationEndsTheStream) {
  MixedTape t(32000, 48000, 40, 30, 40);
  uint32_t result = 0;
  const std::vector<int16_t> whole = t.Read(0, 50000, &result);
  ASSERT_EQ(result, DVAVI_W_ENDOFSTREAM);
  const int64_t total = static_cast<int64_t>(whole.size() / 2);
  const std::vector<int16_t> last = t.Read(total - 100, 5000, &result, 1000);
  EXPECT_EQ(result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(last, std::vector<int16_t>(whole.end() - 200, whole.end()));
}

}  // namespace
