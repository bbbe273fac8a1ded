// The media description as a unit: stored frames in memory, the reader's
// audio facts written by hand and the scripted codec in, the DV stream
// state, the audio source format and the record out. What the record holds
// through the exported interface is MediaInfoTest's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/MediaDescription.h"
#include "support/MemoryFrames.h"
#include "support/ScriptedDvEngine.h"

namespace qel::test {
namespace {

using qel::decoder::AudioSourceFormat;
using qel::decoder::DescribeMedia;
using qel::decoder::DescribeOutcome;
using qel::decoder::StoredAudioFacts;

// Writes the low byte first, so the fields come out little-endian on a host of either byte order:
// 0xFFFE is stored as FE FF.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first and the cast drops the upper 16 bits: 48000 (0xBB80) is stored as 80 BB
// 00 00.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The facts of a separate 48 kHz stream with this wave format.
StoredAudioFacts Separate(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t mask, uint64_t samples) {
  StoredAudioFacts facts;
  facts.hasSeparateStream = true;
  uint8_t* w = facts.waveFormat;
  Put16(w + 0, tag);                                    // wFormatTag
  Put16(w + 2, channels);                               // nChannels
  Put32(w + 4, 48000);                                  // nSamplesPerSec
  // The unsigned factor keeps the whole product in unsigned arithmetic; 16-bit stereo gives
  // 192000, six channels 576000.
  Put32(w + 8, 48000u * channels * bits / 8u);          // nAvgBytesPerSec
  // Bytes of one sample across all channels: 4 for 16-bit stereo, 6 for 24-bit stereo.
  Put16(w + 12, static_cast<uint16_t>(channels * bits / 8u));  // nBlockAlign
  Put16(w + 14, bits);                                  // wBitsPerSample
  // The extensible tag declares the 22 bytes that follow the basic header. The two fields below
  // are written for either tag, but with cbSize 0 they lie outside the declared format.
  Put16(w + 16, tag == 0xFFFE ? 22 : 0);                // cbSize
  Put16(w + 18, bits);                                  // wValidBitsPerSample
  Put32(w + 20, mask);                                  // dwChannelMask
  facts.separateSamples = samples;
  return facts;
}

// Sets the flag alone and gives no wave format or sample count, so the rates and counts the tests
// expect come from the scripted codec description.
StoredAudioFacts InFrames() {
  StoredAudioFacts facts;
  facts.framesCarryAudio = true;
  return facts;
}

// The results of one call as plain values. The record's entries are kept only as counts, because
// Describe deletes the entries before it returns.
struct Described {
  DescribeOutcome outcome;
  qel::dv::DvStreamFormat stream;
  AudioSourceFormat audio;
  uint32_t durationMs, bitRate;
  size_t videoEntries, audioEntries;
};

// Runs DescribeMedia once and copies out what the tests compare, after a failure as well, since
// the state left by a failed call is itself under test.
Described Describe(qel::dv::IStoredFrames& frames, const StoredAudioFacts& facts, ScriptedDvEngine& engine,
                   int64_t fileSize = 1000000) {
  // The empty braces matter: the failure tests read fields such as frameSize that a failed call
  // may never have written.
  Described d{};
  QEL_MEDIA_INFO record;
  d.outcome = DescribeMedia(frames, facts, engine, fileSize, d.stream, d.audio, record);
  d.durationMs = record.durationMs;
  d.bitRate = record.bitRate;
  d.videoEntries = record.videoStreams.size();
  d.audioEntries = record.audioStreams.size();
  // The vectors hold raw pointers and do not delete what they point to, so this helper frees the
  // entries whatever the outcome was.
  for (QEL_VIDEO_INFO* v : record.videoStreams) delete v;
  for (QEL_AUDIO_INFO* a : record.audioStreams) delete a;
  return d;
}

TEST(MediaDescription, SeparateStreamSetsTheStoredFormat) {
  struct Case {
    const char* what;
    uint16_t tag, channels;
    uint32_t mask, expectedMask;
  };
  // Plain PCM gets its mask from the channel count: 1 for mono, 3 for stereo, 0 for six channels.
  // The extensible mask 0x33 has four bits set for two channels, so a mask derived from the count
  // would show up as 3.
  const Case cases[] = {
      {"PCM stereo", 1, 2, 0, 3},
      {"PCM mono", 1, 1, 0, 1},
      {"PCM six channels", 1, 6, 0, 0},
      {"extensible", 0xFFFE, 2, 0x33, 0x33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDvEngine engine;
    // The codec reports no audio at all here, so every audio value checked below has to come from
    // the wave format and the sample count.
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0));
    MemoryFrames frames(25, DVENGINE_FRAME_SIZE_625);
    const Described d = Describe(frames, Separate(c.tag, c.channels, 16, c.mask, 48000), engine);
    ASSERT_EQ(d.outcome, DescribeOutcome::Described);
    EXPECT_EQ(d.stream.frameSize, DVENGINE_FRAME_SIZE_625);
    EXPECT_EQ(d.stream.is625_50, 1u);
    EXPECT_EQ(d.stream.frameCount, 25);
    // The separate stream counts as one stream although the codec's own description said 0.
    EXPECT_EQ(d.stream.dvInfo.audioStreamCount, 1u);
    EXPECT_EQ(d.stream.totalAudioSamples, 48000);
    EXPECT_FALSE(d.audio.inFrames);
    EXPECT_EQ(d.audio.channels, c.channels);
    EXPECT_EQ(d.audio.sampleRate, 48000u);
    EXPECT_EQ(d.audio.storedChannels, c.channels);
    // This size spans all channels of a sample: 2 bytes for mono, 4 for stereo, 12 for six
    // channels.
    EXPECT_EQ(d.audio.storedBytesPerSample, c.channels * 2u);
    EXPECT_EQ(d.audio.stored.channelMask, c.expectedMask);
    EXPECT_EQ(d.audio.stored.bitsPerSample, 16u) << "delivered as 16 bits";
    EXPECT_EQ(d.audio.separateBitsPerSample, 16u);
    EXPECT_EQ(d.audioEntries, 1u);
    // One stored frame read and described: frame 0.
    const auto calls = engine.Calls(ScriptedDvEngine::Op::GetFrameInfo);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 0u);
  }
  // The stored sample size is kept for the requests that refuse it.
  ScriptedDvEngine engine;
  engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0));
  MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625);
  // The 24 must survive as stored; the 16-bit cases above could not tell the file's sample size
  // from the delivered one.
  EXPECT_EQ(Describe(frames, Separate(1, 2, 24, 0, 100), engine).audio.separateBitsPerSample, 24u);
}

TEST(MediaDescription, SystemOfTheCodecsDescriptionSetsTheFrameSize) {
  for (bool is625 : {true, false}) {
    ScriptedDvEngine engine;
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(is625, 0, 0, 0));
    // The chunks' own size does not decide: a 525/60 frame in 144000-byte chunks.
    MemoryFrames frames(10, DVENGINE_FRAME_SIZE_625);
    const Described d = Describe(frames, StoredAudioFacts{}, engine);
    ASSERT_EQ(d.outcome, DescribeOutcome::Described);
    // Both passes use the same chunk size, so only the scripted description can cause the
    // different result.
    EXPECT_EQ(d.stream.frameSize, is625 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525);
    EXPECT_EQ(d.stream.is625_50, is625 ? 1u : 0u);
  }
}

TEST(MediaDescription, NoAudio) {
  ScriptedDvEngine engine;
  // The codec does report a stream, at 32000 Hz, but the facts name no audio. The facts win: no
  // channels, no entry, and a rate of 48000 instead of the codec's.
  engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 32000));
  MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625);
  const Described d = Describe(frames, StoredAudioFacts{}, engine);
  ASSERT_EQ(d.outcome, DescribeOutcome::Described);
  EXPECT_EQ(d.audio.channels, 0u);
  EXPECT_EQ(d.audio.sampleRate, 48000u);
  EXPECT_EQ(d.stream.dvInfo.audioStreamCount, 0u);
  EXPECT_EQ(d.audioEntries, 0u);
}

TEST(MediaDescription, AudioInsideTheFramesAsksForItsTables) {
  ScriptedDvEngine engine;
  engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 2, 2, 32000));
  MemoryFrames frames(30, DVENGINE_FRAME_SIZE_625);
  const Described d = Describe(frames, InFrames(), engine);
  ASSERT_EQ(d.outcome, DescribeOutcome::DescribedFrameAudio);
  EXPECT_TRUE(d.audio.inFrames);
  // 32000 samples a second over 25 frames a second is 1280 a frame.
  EXPECT_EQ(d.stream.nominalSamples[0], 1280u);
  EXPECT_EQ(d.stream.nominalSamples[1], 1280u);
  // The total is that of one stream, 38400 samples; the two streams run side by side and are not
  // added up.
  EXPECT_EQ(d.stream.totalAudioSamples, 1280 * 30);
  EXPECT_EQ(d.audio.stored.sampleRate, 32000u);
  EXPECT_EQ(d.audio.storedChannels, 2u);
  EXPECT_EQ(d.audioEntries, 2u);

  // No stream in the frames: no entry, the audio stays two-channel.
  ScriptedDvEngine silent;
  // The facts still say that the frames carry audio, and that decides the outcome and the two
  // channels. Without that flag, as in NoAudio, the channel count is 0.
  silent.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 0, 2, 48000));
  MemoryFrames four(4, DVENGINE_FRAME_SIZE_625);
  const Described none = Describe(four, InFrames(), silent);
  ASSERT_EQ(none.outcome, DescribeOutcome::DescribedFrameAudio);
  EXPECT_TRUE(none.audio.inFrames);
  EXPECT_EQ(none.audio.channels, 2u);
  EXPECT_EQ(none.audioEntries, 0u);
}

// A failed description keeps what it set before the failure, as the
// decoder's own state did.
TEST(MediaDescription, FailuresLeaveWhatWasSetBefore) {
  {
    SCOPED_TRACE("no frame readable: only the count set");
    ScriptedDvEngine engine;
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 48000));
    // The last argument is the number of leading frames that cannot be read; 4 of 4 leaves nothing
    // to describe.
    MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625, 4);
    const Described d = Describe(frames, InFrames(), engine);
    EXPECT_EQ(d.outcome, DescribeOutcome::Failed);
    EXPECT_EQ(d.stream.frameCount, 4);
    EXPECT_EQ(d.stream.frameSize, 0u);
    EXPECT_EQ(d.videoEntries, 0u);
  }
  {
    SCOPED_TRACE("codec rejects every frame: the count is set, the system not");
    ScriptedDvEngine engine;
    // The description itself is well formed, so it is the returned code that makes the codec's
    // answer count as a rejection.
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 48000), ScriptedDvEngine::kNotDv);
    MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625);
    const Described d = Describe(frames, InFrames(), engine);
    EXPECT_EQ(d.outcome, DescribeOutcome::Failed);
    EXPECT_EQ(d.stream.frameCount, 4);
    EXPECT_EQ(d.stream.frameSize, 0u);
    // A rejected frame is not the end: each of the four is tried once before the description
    // fails.
    EXPECT_EQ(engine.CallCount(ScriptedDvEngine::Op::GetFrameInfo), 4u);
  }
  {
    SCOPED_TRACE("the first readable frame describes the file");
    ScriptedDvEngine engine;
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(false, 0, 0, 0));
    MemoryFrames frames(4, DVENGINE_FRAME_SIZE_525, 2);
    const Described d = Describe(frames, StoredAudioFacts{}, engine);
    EXPECT_EQ(d.outcome, DescribeOutcome::Described);
    EXPECT_EQ(d.stream.frameSize, DVENGINE_FRAME_SIZE_525);
    const auto calls = engine.Calls(ScriptedDvEngine::Op::GetFrameInfo);
    ASSERT_EQ(calls.size(), 1u);
    // Frames 0 and 1 could not be read and never reached the codec; its single call was for frame
    // 2.
    EXPECT_EQ(calls[0].tag, 2u);
  }
  {
    SCOPED_TRACE("five audio streams: the system set, audio inside the frames");
    ScriptedDvEngine engine;
    DV_FRAME_INFO info = ScriptedDvEngine::MakeFrameInfo(true, 4, 2, 48000);
    // Only the count is raised, one past the four streams the description was built with.
    info.audioStreamCount = 5;
    engine.SetFrameInfo(info);
    MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625);
    const Described d = Describe(frames, InFrames(), engine);
    EXPECT_EQ(d.outcome, DescribeOutcome::Failed);
    // The stream count is refused after the system and the place of the audio are set, but before
    // an audio entry is added.
    EXPECT_EQ(d.stream.frameSize, DVENGINE_FRAME_SIZE_625);
    EXPECT_TRUE(d.audio.inFrames);
    EXPECT_EQ(d.audioEntries, 0u);
  }
  {
    SCOPED_TRACE("chunks larger than any DV frame");
    ScriptedDvEngine engine;
    engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0));
    MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625 + 1);
    EXPECT_EQ(Describe(frames, StoredAudioFacts{}, engine).outcome, DescribeOutcome::Failed);
    // One byte over the 625/50 frame size is enough to fail before the codec is asked.
    EXPECT_EQ(engine.CallCount(ScriptedDvEngine::Op::GetFrameInfo), 0u);
  }
}

TEST(MediaDescription, LargestCountsDoNotOverflowTheArithmetic) {
  // The largest values a codec and a file can give: the exact quotients'
  // low 32 bits. 22050 Hz lies outside the period table, so the count is
  // the codec's nominal one times the frames.
  DV_FRAME_INFO info = ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 22050);
  // The duration is 4 x 1000 / 4294967295 ms, which rounds down to 0, so a zero duration is a
  // valid result here.
  info.frameRate = 0xFFFFFFFFu;
  info.frameScale = 1;
  info.audio[0].samplesPerFrame = 0xFFFFFFFFu;
  ScriptedDvEngine engine;
  engine.SetFrameInfo(info);
  MemoryFrames frames(4, DVENGINE_FRAME_SIZE_625);
  const Described d = Describe(frames, InFrames(), engine, INT64_MAX);
  ASSERT_EQ(d.outcome, DescribeOutcome::DescribedFrameAudio);
  EXPECT_EQ(d.durationMs, 0u);  // 4 frames at 0xFFFFFFFF frames a second
  EXPECT_EQ(d.bitRate, 0xFFFFFFFFu);  // INT64_MAX x 0xFFFFFFFF x 8 / 4 does not fit 64 bits
  // The product, 17179869180, needs 64 bits. INT64_C keeps the expected side from wrapping too: in
  // 32 bits it would be 4294967292.
  EXPECT_EQ(d.stream.totalAudioSamples, 4 * INT64_C(0xFFFFFFFF));
}

}  // namespace
}  // namespace qel::test
