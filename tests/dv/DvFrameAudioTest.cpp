// Audio out of DV frames against the scripted codec: the period rule, the
// per-frame count tables, the frame search, the exact copy with its
// last-frame cache, the silence and end-of-stream warnings, and the bounds
// that keep inconsistent counts and hostile positions inside the buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "dv/DvFrameFixture.h"

namespace {

using qel::test::DvFrameFixture;
using qel::test::ScriptedDvEngine;
using Op = ScriptedDvEngine::Op;
using Answer = ScriptedDvEngine::AudioAnswer;

constexpr uint32_t kChannels = 2;

// The counts the period rule gives frames whose codec reports `reported`:
// a period's last frame takes the period's total minus the others.
std::vector<int64_t> PeriodCounts(const std::vector<uint32_t>& reported, int64_t framesPerPeriod,
                                  int64_t samplesPerPeriod, int64_t extra) {
  std::vector<int64_t> counts(reported.size());
  int64_t inPeriod = 0;
  for (size_t f = 0; f < reported.size(); ++f) {
    if ((static_cast<int64_t>(f) + 1) % framesPerPeriod != 0) {
      counts[f] = reported[f];
      inPeriod += reported[f];
      continue;
    }
    int64_t total = samplesPerPeriod;
    if ((static_cast<int64_t>(f) + 1) % (10 * framesPerPeriod) == 0) total += extra;
    counts[f] = total - inPeriod;
    inPeriod = 0;
  }
  return counts;
}

// The whole stream the decoder should deliver: frame by frame the codec's
// pattern, zeros for silent frames and past the samples a frame decoded.
std::vector<int16_t> ExpectedStream(const std::vector<int64_t>& counts, const std::vector<uint32_t>& decoded,
                                    const std::vector<bool>& silent, uint32_t stream = 0) {
  std::vector<int16_t> pcm;
  for (size_t f = 0; f < counts.size(); ++f) {
    for (int64_t i = 0; i < counts[f]; ++i) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        const bool audible = !silent[f] && i < static_cast<int64_t>(decoded[f]);
        pcm.push_back(audible ? ScriptedDvEngine::PcmValue(static_cast<uint32_t>(f), static_cast<uint32_t>(i), c,
                                                           stream)
                              : int16_t{0});
      }
    }
  }
  return pcm;
}

// The 525/60 48 kHz locked sequence: 1600, then four of 1602.
uint32_t Ntsc48Count(uint32_t frame) { return frame % 5 == 0 ? 1600u : 1602u; }

struct Read {
  uint32_t result;
  std::vector<int16_t> pcm;  // the bytes written, as samples
};

// ReadDvAudio of `count` samples into a buffer with room for `room`
// samples (count when -1) and a guard behind it that must stay untouched.
Read ReadAudio(DvFrameFixture& frame, int64_t start, uint32_t count, int64_t room = -1, uint32_t stream = 0) {
  const uint32_t roomSamples = room < 0 ? count : static_cast<uint32_t>(room);
  const size_t guard = 64;
  std::vector<int16_t> buffer(static_cast<size_t>(roomSamples) * kChannels + guard, int16_t{0x5A5A});
  uint32_t size = roomSamples * kChannels * 2;
  Read r;
  r.result = frame.dv.ReadDvAudio(start, &count, buffer.data(), &size, kChannels, stream);
  EXPECT_EQ(size % 2, 0u);
  EXPECT_LE(size, roomSamples * kChannels * 2);
  r.pcm.assign(buffer.begin(), buffer.begin() + size / 2);
  for (size_t i = size / 2; i < buffer.size(); ++i) {
    if (buffer[i] != 0x5A5A) {
      ADD_FAILURE() << "written beyond the bytes reported, at sample value " << i;
      break;
    }
  }
  return r;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& pcm, int64_t firstSample, int64_t samples) {
  return std::vector<int16_t>(pcm.begin() + firstSample * kChannels, pcm.begin() + (firstSample + samples) * kChannels);
}

class DvFrameAudio : public ::testing::Test {
 protected:
  DvFrameFixture frame;
  ScriptedDvEngine& engine = frame.engine;
};

// --- The period rule -------------------------------------------------------

// The period rule as a value: its figures, its group arithmetic and the
// samples a run of frames holds.
TEST(AudioPeriod, FiguresOfBothSystemsAndThreeRates) {
  struct Case {
    bool is625_50;
    uint32_t rate, framesPerPeriod, samplesPerPeriod;
    int16_t extra;
  };
  const Case cases[] = {
      {false, 32000, 30, 32032, 0}, {false, 44100, 30, 44144, 1}, {false, 48000, 30, 48048, 0},
      {true, 32000, 25, 32000, 0},  {true, 44100, 25, 44100, 0},  {true, 48000, 25, 48000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.is625_50 ? "625/50 " : "525/60 ") << c.rate);
    const qel::dv::AudioPeriod p = qel::dv::AudioPeriod::For(c.is625_50, c.rate, qel::dv::AudioPeriod());
    EXPECT_TRUE(p.HasFigures());
    EXPECT_EQ(p.FramesPerPeriod(), c.framesPerPeriod);
    EXPECT_EQ(p.SamplesPerPeriod(), c.samplesPerPeriod);
    EXPECT_EQ(p.ExtraSample(), c.extra);
    // Ten periods hold ten totals and the extra sample, in the tenth.
    const int64_t ten = 10 * int64_t{c.framesPerPeriod};
    EXPECT_EQ(qel::dv::AudioPeriod::SamplesInFrames(c.is625_50, c.rate, ten, 0), 10 * c.samplesPerPeriod + c.extra);
    EXPECT_EQ(p.TotalOfPeriodEndingWith(ten - 1), c.samplesPerPeriod + c.extra);
    EXPECT_EQ(p.TotalOfPeriodEndingWith(c.framesPerPeriod - 1), c.samplesPerPeriod);
    EXPECT_TRUE(p.IsLastOfPeriod(c.framesPerPeriod - 1));
    EXPECT_FALSE(p.IsLastOfPeriod(c.framesPerPeriod));
  }
  // 525/60 at 44.1 kHz: the last sample of a ten-period group lies in its
  // tenth period (r is cut to 9), which begins at frame 270, sample 397296.
  const qel::dv::AudioPeriod ntsc = qel::dv::AudioPeriod::For(false, 44100, qel::dv::AudioPeriod());
  const qel::dv::AudioPeriod::Start last = ntsc.PeriodHolding(441440);
  EXPECT_EQ(last.frame, 270);
  EXPECT_EQ(last.firstSample, 397296);
  const qel::dv::AudioPeriod::Start next = ntsc.PeriodHolding(441441);
  EXPECT_EQ(next.frame, 300);
  EXPECT_EQ(next.firstSample, 441441);
  // Another rate: no figures; the frames follow the system, the samples the
  // previous figures.
  const qel::dv::AudioPeriod other = qel::dv::AudioPeriod::For(true, 22050, ntsc);
  EXPECT_FALSE(other.HasFigures());
  EXPECT_EQ(other.FramesPerPeriod(), 25u);
  EXPECT_EQ(other.SamplesPerPeriod(), 44144u);
  EXPECT_EQ(qel::dv::AudioPeriod::SamplesInFrames(true, 22050, 7, 882), 7 * 882);
}

TEST_F(DvFrameAudio, EveryPeriodHoldsItsTotalWhateverTheFramesReport) {
  struct Case {
    const char* what;
    bool is625_50;
    uint32_t rate;
    std::function<uint32_t(uint32_t)> reported;
    // The frames recorded within half a percent of the period's total: an
    // unlocked clock, whose samples are spread over the total rather than
    // cut or padded (their sound: DvFrameAudioSpreadTest).
    bool spread;
  };
  const Case cases[] = {
      {"625/50 48 kHz, codec says 1900", true, 48000, [](uint32_t) { return 1900u; }, false},
      {"625/50 44.1 kHz, codec says 1764 and 1765", true, 44100, [](uint32_t f) { return 1764u + f % 2; }, true},
      {"625/50 32 kHz, codec says 1280", true, 32000, [](uint32_t) { return 1280u; }, false},
      {"525/60 48 kHz, locked sequence", false, 48000, Ntsc48Count, false},
      {"525/60 48 kHz, last frame of a period misreported", false, 48000,
       [](uint32_t f) { return f % 30 == 29 ? 1000u : Ntsc48Count(f); }, false},
      {"525/60 44.1 kHz, 1471 and 1472", false, 44100, [](uint32_t f) { return 1471u + f % 2; }, true},
      {"525/60 32 kHz, 1067 and 1068", false, 32000, [](uint32_t f) { return 1067u + (f % 3 == 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvFrameFixture dv;
    const int64_t frames = c.is625_50 ? 500 : 600;
    ASSERT_EQ(dv.Describe(c.is625_50, frames, c.rate), DVAVI_OK);
    dv.engine.SetAudioScript([&](uint32_t f, uint32_t) { return Answer{0, c.reported(f), 0, -1}; });
    ASSERT_TRUE(dv.CountAllFrames(0));
    const int64_t perPeriod = dv.period.FramesPerPeriod();
    const std::vector<int64_t> placed = dv.Counts(0);
    for (int64_t first = 0; first < frames; first += perPeriod) {
      int64_t sum = 0;
      for (int64_t f = first; f < first + perPeriod; ++f) sum += placed[f];
      int64_t total = dv.period.SamplesPerPeriod();
      if ((first + perPeriod) % (10 * perPeriod) == 0) total += dv.period.ExtraSample();
      EXPECT_EQ(sum, total) << "period starting at frame " << first;
    }
    // Frame by frame the stream is the codec's counts, each period's last
    // frame taking the rest of its total.
    std::vector<uint32_t> reported(static_cast<size_t>(frames));
    for (uint32_t f = 0; f < frames; ++f) reported[f] = c.reported(f);
    const std::vector<int64_t> counts =
        PeriodCounts(reported, perPeriod, dv.period.SamplesPerPeriod(), dv.period.ExtraSample());
    const std::vector<int16_t> all = ExpectedStream(counts, reported, std::vector<bool>(counts.size(), false));
    const Read whole = ReadAudio(dv, 0, static_cast<uint32_t>(all.size() / kChannels));
    EXPECT_EQ(whole.result, DVAVI_OK);
    EXPECT_EQ(whole.pcm.size(), all.size());
    if (!c.spread) {
      EXPECT_EQ(whole.pcm, all);
    } else {
      // Positions stay: each period begins with its first frame's first
      // recorded sample.
      for (int64_t first = 0, at = 0; first + perPeriod <= frames; first += perPeriod) {
        EXPECT_EQ(Slice(whole.pcm, at, 1), Slice(all, at, 1)) << "period starting at frame " << first;
        for (int64_t f = first; f < first + perPeriod; ++f) at += counts[f];
      }
    }
  }
}

TEST_F(DvFrameAudio, Ntsc44kGroupOfTenPeriodsHolds441441WithTheExtraSampleInItsLastFrame) {
  ASSERT_EQ(frame.Describe(false, 600, 44100), DVAVI_OK);
  engine.SetAudioScript([](uint32_t f, uint32_t) { return Answer{0, 1471u + f % 2, 0, -1}; });
  ASSERT_TRUE(frame.CountAllFrames(0));
  const std::vector<int64_t> counts = frame.Counts(0);
  int64_t group1 = 0, group2 = 0;
  for (int64_t f = 0; f < 300; ++f) group1 += counts[f];
  for (int64_t f = 300; f < 600; ++f) group2 += counts[f];
  EXPECT_EQ(group1, 441441);
  EXPECT_EQ(group2, 441441);
  // Frame 299 ends a tenth period: 44145 minus the 29 frames before it.
  int64_t before = 0;
  for (int64_t f = 270; f < 299; ++f) before += counts[f];
  EXPECT_EQ(counts[299], 44145 - before);
  EXPECT_EQ(counts[269], 44144 - [&] {
              int64_t s = 0;
              for (int64_t f = 240; f < 269; ++f) s += counts[f];
              return s;
            }());
}

TEST_F(DvFrameAudio, LastSampleOfATenPeriodGroupIsFoundInFrame299) {
  ASSERT_EQ(frame.Describe(false, 600, 44100), DVAVI_OK);
  engine.SetAudioScript([](uint32_t f, uint32_t) { return Answer{0, 1471u + f % 2, 0, -1}; });
  int64_t pos = 0, found = 0;
  ASSERT_EQ(frame.dv.LocateAudioFrame(441440, &pos, &found, 0), DVAVI_OK);
  EXPECT_EQ(found, 299);
  // r = 9: the walk began at frame 270, sample 397296, counting 270 to 299.
  const auto counted = engine.Calls(Op::GetFrameSampleCount);
  ASSERT_EQ(counted.size(), 30u);
  EXPECT_EQ(counted.front().tag, 270u);
  EXPECT_EQ(counted.back().tag, 299u);
  const std::vector<int64_t> counts = frame.Counts(0);
  EXPECT_EQ(pos + counts[299], 441441);
  int64_t walkedFrom270 = 0;
  for (int64_t f = 270; f < 299; ++f) walkedFrom270 += counts[f];
  EXPECT_EQ(pos - walkedFrom270, 397296);
}

TEST_F(DvFrameAudio, LocateCountsEachFrameOnceAndTheCodecGetsTheStreamsFormat) {
  ASSERT_EQ(frame.Describe(true, 100, 48000), DVAVI_OK);
  for (int64_t k : {0, 1, 24, 25, 26, 99}) {
    int64_t pos = -1, found = -1;
    ASSERT_EQ(frame.dv.LocateAudioFrame(1920 * k, &pos, &found, 0), DVAVI_OK);
    EXPECT_EQ(found, k);
    EXPECT_EQ(pos, 1920 * k);
    ASSERT_EQ(frame.dv.LocateAudioFrame(1920 * k + 1919, &pos, &found, 0), DVAVI_OK);
    EXPECT_EQ(found, k);
  }
  // A walk goes from the first frame of the period to the frame found, and
  // counts only frames not yet known: 0..24, 25, 26 and 75..99.
  EXPECT_EQ(engine.CallCount(Op::GetFrameSampleCount), 52u);
  EXPECT_EQ(engine.CallCount(Op::GetFrameSampleCount, 3), 1u);
  const auto call = engine.Calls(Op::GetFrameSampleCount).front();
  EXPECT_EQ(call.is625_50, 1u);
  EXPECT_EQ(call.channels, 2u);
  EXPECT_EQ(call.sampleRate, 48000u);
  // Past the end: the frame count, the sample after the last.
  int64_t pos = 0, found = 0;
  ASSERT_EQ(frame.dv.LocateAudioFrame(1920 * 100, &pos, &found, 0), DVAVI_OK);
  EXPECT_EQ(found, 100);
  EXPECT_EQ(pos, 1920 * 100);
}

TEST_F(DvFrameAudio, CountFailuresFallBackToTheNominalCountAndTheLastOneIsReported) {
  ASSERT_EQ(frame.Describe(true, 50, 48000), DVAVI_OK);
  engine.SetAudioFor(3, 0, Answer{ScriptedDvEngine::kNoAudio, 0, 0, -1});
  engine.SetAudioFor(7, 0, Answer{ScriptedDvEngine::kNoAudio, 0, 0, -1});
  int64_t pos = 0, found = 0;
  // The walk to frame 5 passes the failing frame 3 and later frames count:
  // their success overwrites the failure.
  ASSERT_EQ(frame.dv.LocateAudioFrame(1920 * 5, &pos, &found, 0), DVAVI_OK);
  // A walk whose last counted frame fails returns the failure; ReadDvAudio
  // counts that frame by the silence rule and still delivers it.
  EXPECT_EQ(frame.dv.LocateAudioFrame(1920 * 7 + 10, &pos, &found, 0),
            static_cast<uint32_t>(ScriptedDvEngine::kNoAudio));
  EXPECT_EQ(found, 7);
  const std::vector<int64_t> counts = frame.Counts(0);
  EXPECT_EQ(counts[3], 1920);  // the nominal count
  EXPECT_EQ(counts[7], 1920);
  const Read r = ReadAudio(frame, 1920 * 7 + 10, 100);
  EXPECT_EQ(r.result, DVAVI_OK);
  EXPECT_EQ(r.pcm.size(), 200u);
}

// --- The exact copy and its cache -------------------------------------------

TEST_F(DvFrameAudio, RequestAcrossThreeFramesAndAFollowingOneFromTheCache) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  const std::vector<int16_t> all = ExpectedStream(std::vector<int64_t>(10, 1920), std::vector<uint32_t>(10, 1920),
                                                  std::vector<bool>(10, false));
  const Read first = ReadAudio(frame, 1900, 2000);
  EXPECT_EQ(first.result, DVAVI_OK);
  EXPECT_EQ(first.pcm, Slice(all, 1900, 2000));  // 20 of frame 0, 1920 of frame 1, 60 of frame 2

  // Frame 2 is kept, all 1920 of its samples: a request in its last ones
  // needs neither a read nor a decode.
  const uint32_t reads = frame.stored.reads;
  const uint32_t decodes = engine.CallCount(Op::DecodeAudio);
  const Read second = ReadAudio(frame, 3900, 1860);
  EXPECT_EQ(second.result, DVAVI_OK);
  EXPECT_EQ(second.pcm, Slice(all, 3900, 1860));
  EXPECT_EQ(frame.stored.reads, reads) << "frame 2 comes from the cache";
  EXPECT_EQ(engine.CallCount(Op::DecodeAudio), decodes);
}

// Frame-sized requests front to back, as a host plays a file: the walk to
// each frame reads it to count it, and the copy decodes it from that read.
TEST_F(DvFrameAudio, FrameSizedRequestsReadEachFrameOnce) {
  ASSERT_EQ(frame.Describe(false, 12, 48000), DVAVI_OK);
  engine.SetAudioScript([](uint32_t f, uint32_t) { return Answer{0, Ntsc48Count(f), 0, -1}; });
  std::vector<uint32_t> reported(12);
  for (uint32_t f = 0; f < 12; ++f) reported[f] = Ntsc48Count(f);
  const std::vector<int16_t> all =
      ExpectedStream(PeriodCounts(reported, 30, 48048, 0), reported, std::vector<bool>(12, false));
  std::vector<int16_t> delivered;
  for (uint32_t f = 0; f < 12; ++f) {
    const Read r = ReadAudio(frame, static_cast<int64_t>(delivered.size() / kChannels), Ntsc48Count(f));
    EXPECT_EQ(r.result, DVAVI_OK);
    delivered.insert(delivered.end(), r.pcm.begin(), r.pcm.end());
  }
  EXPECT_EQ(delivered, all);
  EXPECT_EQ(frame.stored.reads, 12u);
  EXPECT_EQ(engine.CallCount(Op::DecodeAudio), 12u);
}

TEST_F(DvFrameAudio, ManyRandomRequestsEqualTheWholeStream) {
  // 525/60 48 kHz, irregular counts, two silent frames and one decoding
  // fewer samples than it counts (its period remainder padded with zeros).
  const int64_t frames = 95;
  ASSERT_EQ(frame.Describe(false, frames, 48000), DVAVI_OK);
  std::vector<uint32_t> reported(frames);
  std::vector<bool> silent(frames, false);
  for (uint32_t f = 0; f < frames; ++f) reported[f] = Ntsc48Count(f) + (f % 7 == 3 ? 2 : 0);
  // A silent frame is counted as its nominal count when it is decoded; the
  // codec counts it so too, so that the walk and the copy agree.
  for (uint32_t f : {11u, 40u}) {
    silent[f] = true;
    reported[f] = frame.dv.Stream().nominalSamples[0];
  }
  std::vector<uint32_t> decoded = reported;
  decoded[59] = 1500;  // fewer than its period remainder: the rest is zeros
  const auto script = [&](ScriptedDvEngine& codec) {
    for (uint32_t f = 0; f < frames; ++f) {
      codec.SetAudioFor(f, 0, Answer{0, reported[f], silent[f] ? ScriptedDvEngine::kNoAudio : 0u, decoded[f]});
    }
  };
  script(engine);
  const std::vector<int64_t> counts = PeriodCounts(reported, 30, 48048, 0);
  const std::vector<int16_t> all = ExpectedStream(counts, decoded, silent);
  const int64_t total = static_cast<int64_t>(all.size() / kChannels);

  const Read whole = ReadAudio(frame, 0, static_cast<uint32_t>(total));
  EXPECT_EQ(whole.result, DVAVI_W_AUDIOSILENCE);
  // Every complete period's frames recorded a little more than its total:
  // spread over it; the last, partial one is copied as the frames hold it.
  ASSERT_EQ(whole.pcm.size(), all.size());
  int64_t partial = 0;
  for (int f = 0; f < 90; ++f) partial += counts[f];
  EXPECT_EQ(Slice(whole.pcm, partial, total - partial), Slice(all, partial, total - partial));

  // Concatenated requests of random sizes from random starting points, in
  // a fresh object (cold tables) and in the warm one.
  std::mt19937 random(5);
  for (int round = 0; round < 2; ++round) {
    DvFrameFixture cold;
    script(cold.engine);
    ASSERT_EQ(cold.Describe(false, frames, 48000), DVAVI_OK);
    DvFrameFixture& dv = round == 0 ? cold : frame;
    for (int run = 0; run < 20; ++run) {
      int64_t pos = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
      const int64_t first = pos;
      std::vector<int16_t> joined;
      while (pos < total && joined.size() < 12000 * kChannels) {
        const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 4000)(random);
        const Read r = ReadAudio(dv, pos, n);
        joined.insert(joined.end(), r.pcm.begin(), r.pcm.end());
        pos += n;
        if (pos > total) {
          EXPECT_EQ(r.result, DVAVI_W_ENDOFSTREAM);
        }
      }
      const int64_t got = static_cast<int64_t>(joined.size() / kChannels);
      ASSERT_EQ(joined, Slice(whole.pcm, first, got)) << "from sample " << first;
    }
  }
}

TEST_F(DvFrameAudio, EndOfStreamWinsOverSilenceAndNothingIsWrittenPastTheEnd) {
  ASSERT_EQ(frame.Describe(true, 3, 48000), DVAVI_OK);
  engine.SetAudioFor(2, 0, Answer{0, 1920, ScriptedDvEngine::kNoAudio, -1});
  // The last 100 samples, of the silent frame 2, then the end.
  const Read tail = ReadAudio(frame, 1920 * 3 - 100, 500);
  EXPECT_EQ(tail.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_EQ(tail.pcm, std::vector<int16_t>(100 * kChannels, 0));
  const Read beforeTail = ReadAudio(frame, 1920 * 2 - 1, 2);
  EXPECT_EQ(beforeTail.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(beforeTail.pcm[0], ScriptedDvEngine::PcmValue(1, 1919, 0, 0));

  const Read beyond = ReadAudio(frame, 1920 * 3, 10);
  EXPECT_EQ(beyond.result, DVAVI_W_ENDOFSTREAM);
  EXPECT_TRUE(beyond.pcm.empty());
}

TEST_F(DvFrameAudio, UndecodableFrameGivesSilenceTheRestIsDeliveredAndItsCacheEntryStaysUnusable) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  engine.SetAudioFor(1, 0, Answer{0, 1920, ScriptedDvEngine::kNoAudio, -1});
  const Read r = ReadAudio(frame, 1000, 2000);
  EXPECT_EQ(r.result, DVAVI_W_AUDIOSILENCE);
  const std::vector<int16_t> all = ExpectedStream(std::vector<int64_t>(10, 1920), std::vector<uint32_t>(10, 1920),
                                                  {false, true, false, false, false, false, false, false, false, false});
  EXPECT_EQ(r.pcm, Slice(all, 1000, 2000));

  // The next request ends in frame 1, which is then the cached frame: its
  // PCM is marked unusable, so it is silence again without a read.
  const Read inOne = ReadAudio(frame, 1920 + 5, 10);
  EXPECT_EQ(inOne.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(inOne.pcm, std::vector<int16_t>(10 * kChannels, 0));
  const uint32_t reads = frame.stored.reads;
  const uint32_t decodes = engine.CallCount(Op::DecodeAudio);
  const Read again = ReadAudio(frame, 1920 + 100, 10);
  EXPECT_EQ(again.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(again.pcm, std::vector<int16_t>(10 * kChannels, 0));
  EXPECT_EQ(frame.stored.reads, reads) << "frame 1 is kept, as unusable";
  EXPECT_EQ(engine.CallCount(Op::DecodeAudio), decodes);
}

// One frame that cannot be read does not fail the request: it is silence of
// its count and the frames after it are delivered; only a request none of
// whose frames can be read fails.
TEST_F(DvFrameAudio, UnreadableFrameIsSilenceAndTheRequestGoesOn) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  frame.stored.failing.insert(2);
  const Read r = ReadAudio(frame, 1900, 4000);
  EXPECT_EQ(r.result, DVAVI_W_AUDIOSILENCE);
  const std::vector<int16_t> all = ExpectedStream(std::vector<int64_t>(10, 1920), std::vector<uint32_t>(10, 1920),
                                                  {false, false, true, false, false, false, false, false, false, false});
  EXPECT_EQ(r.pcm, Slice(all, 1900, 4000));

  // Frames read before may be kept: the frames of this request are never
  // read.
  DvFrameFixture cold;
  ASSERT_EQ(cold.Describe(true, 10, 48000), DVAVI_OK);
  cold.stored.failing = {2, 3};
  const Read none = ReadAudio(cold, 1920 * 2 + 10, 1920);
  EXPECT_EQ(none.result, DVAVI_E_READ);
  EXPECT_EQ(none.pcm, std::vector<int16_t>(none.pcm.size(), 0));
}

// Found by the frame audio fuzzer: a request over several periods, one of
// them spread (its frames recorded more than its total), failed with the
// read failure of a later period none of whose frames could be read, its
// sound cut there; that period is silence and the request goes on.
TEST_F(DvFrameAudio, PeriodThatCannotBeReadInALongRequestIsSilence) {
  ASSERT_EQ(frame.Describe(false, 90, 48000), DVAVI_OK);
  std::vector<uint32_t> reported(90);
  for (uint32_t f = 0; f < 90; ++f) reported[f] = Ntsc48Count(f) + (f < 30 && f % 7 == 3 ? 2 : 0);
  engine.SetAudioScript([&](uint32_t f, uint32_t) { return Answer{0, reported[f], 0, -1}; });
  for (uint32_t f = 30; f < 60; ++f) frame.stored.failing.insert(f);
  const Read r = ReadAudio(frame, 0, 3 * 48048);
  EXPECT_EQ(r.result, DVAVI_W_AUDIOSILENCE);
  ASSERT_EQ(r.pcm.size(), size_t{3} * 48048 * kChannels);
  const std::vector<int16_t> all = ExpectedStream(PeriodCounts(reported, 30, 48048, 0), reported,
                                                  std::vector<bool>(90, false));
  EXPECT_EQ(Slice(r.pcm, 48048, 48048), std::vector<int16_t>(48048 * kChannels, 0));
  EXPECT_EQ(Slice(r.pcm, 2 * 48048, 48048), Slice(all, 2 * 48048, 48048));
  // A request none of whose frames can be read still fails.
  EXPECT_EQ(ReadAudio(frame, 48048 + 100, 1000).result, DVAVI_E_READ);
}

TEST_F(DvFrameAudio, ReleasedBuffersForgetTheCachedFrame) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  ASSERT_EQ(ReadAudio(frame, 0, 100).result, DVAVI_OK);
  frame.dv.ReleaseAudioBuffers();
  const uint32_t reads = frame.stored.reads;
  const uint32_t counted = engine.CallCount(Op::GetFrameSampleCount);
  const uint32_t decodes = engine.CallCount(Op::DecodeAudio);
  const Read again = ReadAudio(frame, 50, 100);
  EXPECT_EQ(again.result, DVAVI_OK);
  EXPECT_EQ(again.pcm, Slice(ExpectedStream({1920}, {1920}, {false}), 50, 100));
  EXPECT_EQ(frame.stored.reads, reads + 1) << "frame 0 is read and decoded again";
  EXPECT_EQ(engine.CallCount(Op::DecodeAudio), decodes + 1);
  EXPECT_EQ(engine.CallCount(Op::GetFrameSampleCount), counted) << "the count tables stay";
}

TEST_F(DvFrameAudio, SecondStreamIsDecodedWithItsOwnNumber) {
  ASSERT_EQ(frame.Describe(true, 4, 48000, 2), DVAVI_OK);
  const Read r = ReadAudio(frame, 1919, 2, -1, 1);
  EXPECT_EQ(r.result, DVAVI_OK);
  const std::vector<int16_t> expected = {ScriptedDvEngine::PcmValue(0, 1919, 0, 1),
                                         ScriptedDvEngine::PcmValue(0, 1919, 1, 1),
                                         ScriptedDvEngine::PcmValue(1, 0, 0, 1), ScriptedDvEngine::PcmValue(1, 0, 1, 1)};
  EXPECT_EQ(r.pcm, expected);
  for (const auto& call : engine.Calls(Op::GetFrameSampleCount)) EXPECT_EQ(call.stream, 1u) << "stream 0 untouched";
  for (const auto& call : engine.Calls(Op::DecodeAudio)) EXPECT_EQ(call.stream, 1u);
  EXPECT_EQ(frame.Counts(1)[0], 1920);
}

// --- Preparation -------------------------------------------------------------

TEST_F(DvFrameAudio, DescriptionRefusesMoreThanFourStreamsAndTooManyFrames) {
  const auto refusesAudio = [&](uint32_t stream) {
    std::vector<int16_t> buffer(8, 0x5A5A);
    uint32_t count = 2, size = 16;
    return frame.dv.ReadDvAudio(0, &count, buffer.data(), &size, 2, stream) == DVAVI_E_AUDIOFORMAT &&
           buffer == std::vector<int16_t>(8, 0x5A5A);
  };
  ASSERT_EQ(frame.Describe(true, 10, 48000, 2), DVAVI_OK);
  EXPECT_EQ(frame.Describe(true, 10, 48000, 5), DVAVI_E_FAIL);
  EXPECT_EQ(frame.dv.AudioStreamCount(), 2u) << "the tables of the last description stay";
  EXPECT_FALSE(frame.dv.IsDescribed());
  EXPECT_TRUE(refusesAudio(0));
  EXPECT_TRUE(refusesAudio(1));
  EXPECT_EQ(frame.dv.DescribeWithFrameAudio(qel::test::DescribedStream(true, INT64_C(0x80000000), 48000), 48000),
            DVAVI_E_NOMEMORY);
  EXPECT_EQ(frame.dv.AudioStreamCount(), 2u);
  EXPECT_FALSE(frame.dv.IsDescribed());
  EXPECT_TRUE(refusesAudio(0));
  // A good description serves again.
  ASSERT_EQ(frame.Describe(true, 10, 48000, 2), DVAVI_OK);
  EXPECT_EQ(ReadAudio(frame, 0, 10, -1, 1).result, DVAVI_OK);
}

TEST_F(DvFrameAudio, DescriptionGivesFreshTablesAndKeepsTheCache) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  ASSERT_EQ(ReadAudio(frame, 0, 100).result, DVAVI_OK);
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  // Frame 0 is counted again, its kept PCM serves the request.
  const uint32_t decodes = engine.CallCount(Op::DecodeAudio);
  const Read r = ReadAudio(frame, 50, 10);
  EXPECT_EQ(r.result, DVAVI_OK);
  EXPECT_EQ(r.pcm[0], ScriptedDvEngine::PcmValue(0, 50, 0, 0));
  EXPECT_EQ(engine.CallCount(Op::GetFrameSampleCount, 0), 2u);
  EXPECT_EQ(engine.CallCount(Op::DecodeAudio), decodes);
}

// --- Bounds --------------------------------------------------------------------

TEST_F(DvFrameAudio, InconsistentCountsAreBoundedToThePcmBuffer) {
  // Counts that overfill a period (remainder negative), counts of 0
  // (remainder the whole period) and one beyond the PCM buffer.
  struct Case {
    const char* what;
    std::function<uint32_t(uint32_t)> reported;
    int64_t lastFrameCount;
  };
  const Case cases[] = {
      {"periods overfilled", [](uint32_t) { return 2100u; }, 0},
      {"frames of 0 samples", [](uint32_t) { return 0u; }, CDvFrame::AUDIO_PCM_SAMPLES},
      {"a frame beyond the buffer", [](uint32_t f) { return f == 3 ? 40000u : 1920u; },
       48000 - 23 * 1920 - CDvFrame::AUDIO_PCM_SAMPLES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvFrameFixture dv;
    dv.engine.SetAudioScript([&](uint32_t f, uint32_t) { return Answer{0, c.reported(f), 0, -1}; });
    ASSERT_EQ(dv.Describe(true, 50, 48000), DVAVI_OK);
    ASSERT_TRUE(dv.CountAllFrames(0));
    const std::vector<int64_t> counts = dv.Counts(0);
    for (int64_t f = 0; f < 50; ++f) EXPECT_LE(counts[f], CDvFrame::AUDIO_PCM_SAMPLES);
    EXPECT_EQ(counts[24], c.lastFrameCount);
    // Copies from such frames stay inside the PCM buffers (AddressSanitizer)
    // and the destination; the codec's partial answer for the frame beyond
    // the buffer makes it silent.
    for (int64_t start : {int64_t{0}, int64_t{1920 * 24}, int64_t{47000}, int64_t{60000}}) {
      const Read r = ReadAudio(dv, start, 6000);
      EXPECT_TRUE(r.result == DVAVI_OK || r.result == DVAVI_W_ENDOFSTREAM || r.result == DVAVI_W_AUDIOSILENCE)
          << std::hex << r.result;
    }
  }
}

TEST_F(DvFrameAudio, CopyStopsAtTheRoomOfTheDestination) {
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  const std::vector<int16_t> all = ExpectedStream(std::vector<int64_t>(10, 1920), std::vector<uint32_t>(10, 1920),
                                                  std::vector<bool>(10, false));
  for (int64_t room : {0, 1, 19, 20, 21, 1940, 3000}) {
    const Read r = ReadAudio(frame, 1900, 5000, room);
    EXPECT_EQ(r.result, DVAVI_OK);
    EXPECT_EQ(r.pcm, Slice(all, 1900, room)) << "room " << room;
  }
}

TEST_F(DvFrameAudio, RequestsTheStreamCannotServeTouchNothing) {
  struct Case {
    const char* what;
    int64_t start;
    uint32_t channels, stream;
    uint32_t result;
  };
  const Case cases[] = {
      {"stream not prepared", 0, 2, 1, DVAVI_E_AUDIOFORMAT},
      {"stream 4", 0, 2, 4, DVAVI_E_AUDIOFORMAT},
      {"stream 0xFFFFFFFF", 0, 2, 0xFFFFFFFFu, DVAVI_E_AUDIOFORMAT},
      {"channels other than the stream's", 0, 1, 0, DVAVI_E_AUDIOFORMAT},
      {"no channels", 0, 0, 0, DVAVI_E_AUDIOFORMAT},
      {"negative start", -1, 2, 0, DVAVI_E_FAIL},
      {"most negative start", INT64_MIN, 2, 0, DVAVI_E_FAIL},
  };
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> buffer(400, 0x5A5A);
    uint32_t count = 100;
    uint32_t size = 400;
    EXPECT_EQ(frame.dv.ReadDvAudio(c.start, &count, buffer.data(), &size, c.channels, c.stream), c.result);
    EXPECT_EQ(size, 400u);
    EXPECT_EQ(buffer, std::vector<int16_t>(400, 0x5A5A));
  }
  int64_t pos = 0, found = 0;
  EXPECT_EQ(frame.dv.LocateAudioFrame(-5, &pos, &found, 0), DVAVI_E_FAIL);
  EXPECT_EQ(frame.dv.LocateAudioFrame(0, &pos, &found, 7), DVAVI_E_FAIL);
}

TEST_F(DvFrameAudio, SampleRateWithoutPeriodFiguresIsRefusedWithoutDividing) {
  // First preparation at 22050 Hz: no figures at all.
  ASSERT_EQ(frame.Describe(true, 10, 22050), DVAVI_OK);
  std::vector<int16_t> buffer(8);
  uint32_t count = 2, size = 16;
  int64_t pos = 0, found = 0;
  EXPECT_EQ(frame.dv.ReadDvAudio(0, &count, buffer.data(), &size, 2, 0), DVAVI_E_AUDIOFORMAT);
  EXPECT_EQ(frame.dv.LocateAudioFrame(100, &pos, &found, 0), DVAVI_E_FAIL);
  // After a 48 kHz description the old figures stay (AudioPeriod::For),
  // but they are not the new rate's and are not used.
  ASSERT_EQ(frame.Describe(true, 10, 48000), DVAVI_OK);
  ASSERT_EQ(frame.Describe(true, 10, 22050), DVAVI_OK);
  EXPECT_EQ(frame.dv.ReadDvAudio(0, &count, buffer.data(), &size, 2, 0), DVAVI_E_AUDIOFORMAT);
  EXPECT_EQ(frame.dv.LocateAudioFrame(100, &pos, &found, 0), DVAVI_E_FAIL);
  EXPECT_EQ(engine.CallCount(Op::GetFrameSampleCount), 0u);
}

TEST_F(DvFrameAudio, HugePositionsAndCountsDoNotOverflow) {
  ASSERT_EQ(frame.Describe(false, 700, 44100), DVAVI_OK);
  for (int64_t start : {INT64_MAX, INT64_MAX - 5, INT64_C(1) << 62, INT64_C(441441) * 1000000}) {
    std::vector<int16_t> buffer(16, 0x5A5A);
    uint32_t count = 0xFFFFFFFFu, size = 32;
    EXPECT_EQ(frame.dv.ReadDvAudio(start, &count, buffer.data(), &size, 2, 0), DVAVI_W_ENDOFSTREAM) << start;
    EXPECT_EQ(size, 0u);
  }
  // A request of the largest count from inside the file stops at the room.
  const Read r = ReadAudio(frame, 441440, 0xFFFFFFFFu, 8);
  EXPECT_EQ(r.result, DVAVI_OK);
  EXPECT_EQ(r.pcm.size(), 16u);
}

}  // namespace

namespace {

// A damaged 525/60 frame at 48 kHz is silence of its own count: its source
// pack's when that survived, else its place in the 1600/1602 run (not the
// nominal 1601), so the samples of the frames after it keep their places.
TEST(DvFrameAudioSilence, DamagedNtscFrameIsSilenceOfItsOwnCount) {
  DvFrameFixture frame;
  ScriptedDvEngine& engine = frame.engine;
  constexpr uint32_t kFrames = 12;
  ASSERT_EQ(frame.Describe(false, kFrames, 48000), DVAVI_OK);
  std::vector<bool> silent(kFrames, false);
  std::vector<uint32_t> counts(kFrames);
  for (uint32_t f = 0; f < kFrames; ++f) {
    counts[f] = Ntsc48Count(f);
    Answer answer{0, counts[f], 0, -1};
    if (f == 5 || f == 7) answer = Answer{ScriptedDvEngine::kNoAudio, 0, ScriptedDvEngine::kNoAudio, 0};  // no AAUX
    if (f == 9) answer.decodeResult = ScriptedDvEngine::kNotDv;  // its source pack still counts it
    silent[f] = f == 5 || f == 7 || f == 9;
    engine.SetAudioFor(f, 0, answer);
  }
  std::vector<int64_t> wide(counts.begin(), counts.end());
  const std::vector<int16_t> all = ExpectedStream(wide, counts, silent);
  const uint32_t total = static_cast<uint32_t>(all.size() / kChannels);
  const Read whole = ReadAudio(frame, 0, total);
  EXPECT_EQ(whole.result, DVAVI_W_AUDIOSILENCE);
  EXPECT_EQ(whole.pcm, all);
  const std::vector<int64_t> placed = frame.Counts(0);
  EXPECT_EQ(placed[5], 1600);
  EXPECT_EQ(placed[7], 1602);

  // A fresh object that walks to a later sample counts the damaged frames
  // the same way.
  DvFrameFixture cold;
  ScriptedDvEngine& engine2 = cold.engine;
  ASSERT_EQ(cold.Describe(false, kFrames, 48000), DVAVI_OK);
  for (uint32_t f = 0; f < kFrames; ++f) {
    Answer answer{0, counts[f], 0, -1};
    if (f == 5 || f == 7) answer = Answer{ScriptedDvEngine::kNoAudio, 0, ScriptedDvEngine::kNoAudio, 0};
    engine2.SetAudioFor(f, 0, answer);
  }
  const Read tail = ReadAudio(cold, total - 1000, 1000);
  EXPECT_EQ(tail.result, DVAVI_OK);
  EXPECT_EQ(tail.pcm, Slice(all, total - 1000, 1000));
}

// A frame that could not be read was counted as its silence (1602 after a
// 1600 at 525/60 48 kHz) and kept that count when it read again later, so
// every frame after it in its period began at the wrong sample; and the
// silence kept for it served a request in it again without a read.
TEST(DvFrameAudioSilence, TransientReadErrorDoesNotKeepTheStandInCount) {
  DvFrameFixture frame;
  constexpr uint32_t kFrames = 40;
  ASSERT_EQ(frame.Describe(false, kFrames, 48000), DVAVI_OK);
  // The run starts again at frame 1: 1600, 1600, 1602, 1602, 1602, 1600, ...
  std::vector<uint32_t> reported(kFrames);
  for (uint32_t f = 0; f < kFrames; ++f) reported[f] = f == 1 ? 1600u : Ntsc48Count(f);
  reported[29] += 2;  // the period's frames hold its total: the frames are copied as placed
  frame.engine.SetAudioScript([&](uint32_t f, uint32_t) { return Answer{0, reported[f], 0, -1}; });
  const std::vector<int16_t> all =
      ExpectedStream(PeriodCounts(reported, 30, 48048, 0), reported, std::vector<bool>(kFrames, false));
  const uint32_t total = static_cast<uint32_t>(all.size() / kChannels);

  frame.stored.failing.insert(1);
  EXPECT_EQ(ReadAudio(frame, 0, 6000).result, DVAVI_W_AUDIOSILENCE);  // frames 0 to 3
  EXPECT_EQ(ReadAudio(frame, 0, total).result, DVAVI_W_AUDIOSILENCE);  // past the period's last frame
  EXPECT_EQ(ReadAudio(frame, 1600 + 10, 10).result, DVAVI_E_READ);  // only frame 1
  frame.stored.failing.clear();

  const Read inOne = ReadAudio(frame, 1600 + 10, 10);
  EXPECT_EQ(inOne.result, DVAVI_OK);
  EXPECT_EQ(inOne.pcm, Slice(all, 1600 + 10, 10));
  const Read third = ReadAudio(frame, 1600 + 1600 + 1602, 10);
  EXPECT_EQ(third.result, DVAVI_OK);
  ASSERT_FALSE(third.pcm.empty());
  EXPECT_EQ(third.pcm[0], ScriptedDvEngine::PcmValue(3, 0, 0, 0));
  const Read whole = ReadAudio(frame, 0, total);
  EXPECT_EQ(whole.result, DVAVI_OK);
  EXPECT_EQ(whole.pcm, all);
  EXPECT_EQ(frame.Counts(0), PeriodCounts(reported, 30, 48048, 0));
}

// A frame that could not be read had its guessed count (1602) stored where
// the silence rule of a later frame took it as counted: frame 5, which
// carries no audio, was then counted as the run's 1600 for good, so once
// frame 4 read (a 1600 that restarts the run) every frame after frame 5 in
// its period began two samples early. Whether the copy or the walk met the
// unreadable frame first, the stream after it reads is the stream of a
// file that never failed.
TEST(DvFrameAudioSilence, CountDerivedFromAGuessIsCountedAgainOnceTheGuessedFrameReads) {
  constexpr uint32_t kFrames = 40;
  // 1600, 1602, 1602, 1602, then the run again from frame 4; frame 5 has no
  // AAUX, so it is silence of its place in the run (1602, after frame 4).
  std::vector<uint32_t> reported(kFrames);
  for (uint32_t f = 0; f < kFrames; ++f) reported[f] = f < 4 ? Ntsc48Count(f) : Ntsc48Count(f - 4);
  reported[29] += 2;  // the period's frames hold its total: the frames are copied as placed
  std::vector<bool> silent(kFrames, false);
  silent[5] = true;
  std::vector<uint32_t> decoded = reported;
  decoded[5] = 0;
  const std::vector<int64_t> counts = PeriodCounts(reported, 30, 48048, 0);
  const std::vector<int16_t> all = ExpectedStream(counts, decoded, silent);
  const int64_t total = static_cast<int64_t>(all.size() / kChannels);
  int64_t frame12 = 0;  // its first sample
  for (int f = 0; f < 12; ++f) frame12 += counts[f];

  struct Case {
    const char* what;
    std::function<void(DvFrameFixture&)> meetFailure;
  };
  const Case cases[] = {
      {"the copy met it", [&](DvFrameFixture& dv) {
         EXPECT_EQ(ReadAudio(dv, 0, static_cast<uint32_t>(total)).result, DVAVI_W_AUDIOSILENCE);
       }},
      {"the walk met it", [&](DvFrameFixture& dv) {
         int64_t pos = 0, found = 0;
         (void)dv.dv.LocateAudioFrame(frame12 + 10, &pos, &found, 0);
         EXPECT_EQ(found, 12);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DvFrameFixture frame;
    ASSERT_EQ(frame.Describe(false, kFrames, 48000), DVAVI_OK);
    for (uint32_t f = 0; f < kFrames; ++f) {
      frame.engine.SetAudioFor(f, 0, silent[f] ? Answer{ScriptedDvEngine::kNoAudio, 0, ScriptedDvEngine::kNoAudio, 0}
                                               : Answer{0, reported[f], 0, -1});
    }
    frame.stored.failing.insert(4);
    c.meetFailure(frame);
    frame.stored.failing.clear();

    const Read inTwelve = ReadAudio(frame, frame12 + 10, 100);
    EXPECT_EQ(inTwelve.result, DVAVI_OK);
    EXPECT_EQ(inTwelve.pcm, Slice(all, frame12 + 10, 100));
    EXPECT_EQ(frame.Counts(0), counts);
    const Read whole = ReadAudio(frame, 0, static_cast<uint32_t>(total));
    EXPECT_EQ(whole.result, DVAVI_W_AUDIOSILENCE);
    EXPECT_EQ(whole.pcm, all);
  }
}

}  // namespace
