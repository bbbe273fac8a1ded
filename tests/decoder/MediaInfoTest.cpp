// Media information against built files and the scripted codec: the
// record's fields and their arithmetic, the decoder members it prepares,
// the failures that hand out no record, and what an undescribed decoder
// answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "decoder/BuiltDecoder.h"

namespace {

using namespace qel::test;
using Op = ScriptedDvEngine::Op;

// Holds one description for the length of a test. The destructor hands it back even when an ASSERT
// leaves the test early, and also when Describe gave null. Declare it after its BuiltDecoder, so
// that it is destroyed while the decoder still exists. A copy would release the same record twice.
struct Record {
  explicit Record(BuiltDecoder& d) : decoder(d), info(d.Describe()) {}
  ~Record() { decoder->ReleaseMediaInfo(info); }
  BuiltDecoder& decoder;
  QEL_MEDIA_INFO* info;
};

TEST(MediaInfo, Type2PalWithStereoPcm) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(25), ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  Record r(d);
  ASSERT_NE(r.info, nullptr);
  EXPECT_EQ(r.info->durationMs, 1000u);
  // Bytes x frames per second x 8 / frames: 25 frames at 25 a second last one second, so the rate
  // is simply the file's size in bits, headers and sound included.
  EXPECT_EQ(r.info->bitRate, static_cast<uint32_t>(d.build.fileSize * 25 * 8 / 25));
  ASSERT_EQ(r.info->videoStreams.size(), 1u);
  const QEL_VIDEO_INFO& v = *r.info->videoStreams[0];
  EXPECT_EQ(v.streamId, 1u);
  EXPECT_EQ(v.durationMs, 1000u);
  EXPECT_EQ(v.videoParam1, 720u);
  EXPECT_EQ(v.videoParam2, 576u);
  EXPECT_EQ(v.videoParam3, 1u);
  EXPECT_EQ(v.videoParam4, 0u);
  // The stream's rate comes from the frame size alone: 144000 bytes x 8 x 25 = 28800000, below the
  // rate of the whole file.
  EXPECT_EQ(v.bitRate, 28800000u);
  EXPECT_EQ(v.frameRate, 25u);
  EXPECT_EQ(v.frameScale, 1u);
  EXPECT_EQ(v.is625_50, 1u);
  EXPECT_EQ(v.frameCount, 25);
  EXPECT_EQ(v.reserved, 0);

  ASSERT_EQ(r.info->audioStreams.size(), 1u);
  const QEL_AUDIO_INFO& a = *r.info->audioStreams[0];
  EXPECT_EQ(a.streamId, 0u);
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.bitsPerSample, 16u);
  // 48000 samples x 2 channels x 16 bits = 1536000.
  EXPECT_EQ(a.bitRate, 1536000u);
  EXPECT_EQ(a.channelMask, 3u);
  EXPECT_EQ(a.sampleCount, static_cast<int64_t>(d.build.audioBytes / 4));
  // Dividing by 4 first gives samples per channel. The milliseconds are then truncated, not
  // rounded.
  EXPECT_EQ(a.durationMs, static_cast<uint32_t>(d.build.audioBytes / 4 * 1000 / 48000));

  // Stored frames and the stereo stream as described (the state itself is
  // MediaDescriptionTest's): whole frames of the system, four bytes a sample.
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625 + 16, 0xEE);
  // Frames count from 0, so 24 is the last of the 25.
  EXPECT_EQ(d->GetRawFrame(24, frame.data()), DVAVI_OK);
  EXPECT_EQ(frame[DVENGINE_FRAME_SIZE_625], 0xEE) << "a frame of the system, no more";
  uint32_t count = 10, size = 40;
  int16_t pcm[20] = {};
  EXPECT_EQ(d->GetAudio(0, &count, pcm, &size, 2, 0, 1), DVAVI_OK);
  EXPECT_EQ(size, 40u);
  // A separate stream has no per-stream state of audio inside frames: the
  // exact switch does not matter.
  count = 10;
  // GetAudio takes its count and size through pointers and may change them, so both are set again
  // before the next request. This one names stream 3 although the record lists a single stream,
  // and is still served.
  size = 40;
  EXPECT_EQ(d->GetAudio(0, &count, pcm, &size, 2, 3, 0), DVAVI_OK);
  // One stored frame read: frame 0, in a buffer of the larger frame size.
  const auto calls = d.engine.Calls(Op::GetFrameInfo);
  // Must stay an ASSERT: with an empty list the next line would index past its end.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 0u);
}

TEST(MediaInfo, Ntsc30000Over1001) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(33, DvSystem::System525_60), ScriptedDvEngine::MakeFrameInfo(false, 0, 0, 0)));
  Record r(d);
  ASSERT_NE(r.info, nullptr);
  // 33 x 1001000 / 30000 = 1101.1, truncated to 1101 ms.
  EXPECT_EQ(r.info->durationMs, 33u * 1001000u / 30000u);
  // 120000 bytes x 8 x 30000 / 1001 = 28771228.77, truncated.
  EXPECT_EQ(r.info->videoStreams[0]->bitRate, 28771228u);
  EXPECT_EQ(r.info->videoStreams[0]->is625_50, 0u);
  EXPECT_EQ(r.info->bitRate, static_cast<uint32_t>(d.build.fileSize * 30000 * 8 / (1001 * 33)));
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625, 0xEE);
  EXPECT_EQ(d->GetRawFrame(0, frame.data()), DVAVI_OK);
  // The buffer has the larger 625/50 size, so the first byte behind a 525/60 frame is still inside
  // it and shows an overrun.
  EXPECT_EQ(frame[DVENGINE_FRAME_SIZE_525], 0xEE) << "a 525/60 frame, no more";
}

TEST(MediaInfo, WaveFormatsGiveTheirChannelMasks) {
  struct Case {
    const char* what;
    uint16_t tag, channels;
    // The mask written into the file's format, as opposed to the one expected in the record below.
    uint32_t strfSize, mask;
    uint32_t expectedMask;
  };
  // The plain PCM cases store no mask, so 1 and 3 follow from the channel count, and six channels
  // give 0 rather than a guessed layout. The extensible case has four mask bits for two channels:
  // the stored mask is passed on as it is, not matched against the count.
  const Case cases[] = {
      {"PCM mono", 1, 1, 16, 0, 1},
      {"PCM stereo", 1, 2, 16, 0, 3},
      {"PCM six channels", 1, 6, 16, 0, 0},
      {"extensible", 0xFFFE, 2, 40, 0x33, 0x33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AviLayout l = Type2Layout(4);
    l.audioFormat.formatTag = c.tag;
    l.audioFormat.channels = c.channels;
    l.audioFormat.strfSize = c.strfSize;
    // An extensible format is the 18-byte base structure plus 22 further bytes, 40 in all.
    l.audioFormat.cbSize = c.strfSize == 40 ? 22 : 0;
    l.audioFormat.channelMask = c.mask;
    // One chunk per video frame: 48000 / 25 = 1920 samples of two bytes for each channel, so 7680
    // bytes in stereo.
    l.audioChunkSizes = std::vector<uint32_t>(4, 1920u * 2u * c.channels);
    BuiltDecoder d;
    ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
    Record r(d);
    ASSERT_NE(r.info, nullptr);
    ASSERT_EQ(r.info->audioStreams.size(), 1u);
    EXPECT_EQ(r.info->audioStreams[0]->channelMask, c.expectedMask);
    EXPECT_EQ(r.info->audioStreams[0]->channels, c.channels);
    // A sample here covers all channels at once, so the count is 7680 for mono and six channels
    // alike.
    EXPECT_EQ(r.info->audioStreams[0]->sampleCount, 4 * 1920);
  }
}

TEST(MediaInfo, FileWithoutAudio) {
  AviLayout l = Type2Layout(4);
  l.hasAudio = false;
  BuiltDecoder d;
  // The codec reports a stereo stream inside the frames, but the type 2 layout has no audio
  // stream. The record must follow the file and list none.
  ASSERT_TRUE(d.Open(l, ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 32000)));
  Record r(d);
  ASSERT_NE(r.info, nullptr);
  EXPECT_TRUE(r.info->audioStreams.empty());
  uint32_t count = 10, size = 40;
  int16_t pcm[20] = {};
  EXPECT_EQ(d->GetAudio(0, &count, pcm, &size, 2, 0, 1), DVAVI_E_AUDIOFORMAT) << "no stored channels";
}

TEST(MediaInfo, Type1WithTwoStreamsPreparesBoth) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type1Layout(30), ScriptedDvEngine::MakeFrameInfo(true, 2, 2, 32000)));
  Record r(d);
  ASSERT_NE(r.info, nullptr);
  ASSERT_EQ(r.info->audioStreams.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const QEL_AUDIO_INFO& a = *r.info->audioStreams[i];
    EXPECT_EQ(a.streamId, i);
    // 32000 / 25 = 1280 samples a frame. 30 frames make 38400 samples, which last 1200 ms.
    EXPECT_EQ(a.sampleCount, 1280 * 30);
    EXPECT_EQ(a.durationMs, 1200u);
    EXPECT_EQ(a.sampleRate, 32000u);
    // Both streams prepared: the exact path serves each across the end of
    // the first 25-frame period of 32000 samples.
    std::vector<int16_t> pcm(4);
    uint32_t count = 2, size = 8;
    // Sample 31999 is 24 x 1280 + 1279, the last of frame 24, so a request for two samples has to
    // take the second from frame 25.
    EXPECT_EQ(d->GetAudio(31999, &count, pcm.data(), &size, 2, i, 1), DVAVI_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(pcm[0], ScriptedDvEngine::PcmValue(24, 1279, 0, i));
    // Channels are interleaved: index 2 is the first channel of the second sample.
    EXPECT_EQ(pcm[2], ScriptedDvEngine::PcmValue(25, 0, 0, i));
  }
}

TEST(MediaInfo, Type1WithoutAudioStreams) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type1Layout(4), ScriptedDvEngine::MakeFrameInfo(true, 0, 2, 48000)));
  Record r(d);
  ASSERT_NE(r.info, nullptr);
  EXPECT_TRUE(r.info->audioStreams.empty());
  // Audio inside the frames, but nothing to deliver: no stream is prepared.
  uint32_t count = 10, size = 40;
  int16_t pcm[20] = {};
  EXPECT_EQ(d->GetAudio(0, &count, pcm, &size, 2, 0, 1), DVAVI_E_AUDIOFORMAT);
}

TEST(MediaInfo, FailedDescriptionsHandOutNoRecordAndLeaveTheDecoderUndescribed) {
  struct Case {
    const char* what;
    uint32_t streams;
    uint32_t infoResult;
    bool closeHandle;
  };
  const Case cases[] = {
      {"frame 0 unreadable", 1, 0, true},
      {"codec rejects frame 0", 1, ScriptedDvEngine::kNotDv, false},
      {"five audio streams", 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltDecoder d;
    DV_FRAME_INFO info = ScriptedDvEngine::MakeFrameInfo(true, 4, 2, 48000);
    // The fixture fills in four streams, and only the count is changed afterwards, so the
    // five-stream case differs from a good description in that number alone.
    info.audioStreamCount = c.streams;
    ASSERT_TRUE(d.Open(Type1Layout(4), info));
    // Open succeeded with this same frame information. The scripted result set here is the one
    // Describe meets.
    d.engine.SetFrameInfo(info, c.infoResult);
    if (c.closeHandle) d->CloseFileHandle();
    QEL_MEDIA_INFO* record = d.Describe();
    EXPECT_EQ(record, nullptr);
    std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
    if (c.closeHandle) {
      // Reopened so that the refusal below comes from the missing description and not from the
      // closed file.
      EXPECT_EQ(d->OpenFileHandle(), DVAVI_OK);
    }
    EXPECT_EQ(d->GetRawFrame(0, frame.data()), DVAVI_E_FAIL) << "undescribed";
  }
}

TEST(MediaInfo, RequestsBeforeOrAfterAFailedDescriptionTouchNoBuffer) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type1Layout(4), ScriptedDvEngine::MakeFrameInfo(true, 1, 2, 48000)));
  // Runs the same set of requests in both undescribed states. All of them share one buffer, size
  // and count, so a write by any of them shows in the checks at the end.
  const auto refusesAll = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<uint8_t> buffer(DVENGINE_FRAME_SIZE_625, 0xEE);
    uint32_t size = DVENGINE_FRAME_SIZE_625, format = 7, count = 100;
    EXPECT_EQ(d->GetVideoFrame(0, buffer.data(), &size, &format, 0), DVAVI_E_FAIL);
    format = 1;
    EXPECT_EQ(d->GetVideoFrame(0, buffer.data(), &size, &format, 0), DVAVI_E_FAIL);
    EXPECT_EQ(d->GetRawFrame(0, buffer.data()), DVAVI_E_FAIL);
    EXPECT_EQ(d->QueryFirstFrame(1, 2), DVAVI_E_FAIL);
    // Mode 1 is the exact path and mode 0 the single-frame one. Both must refuse before they look
    // at the stream.
    for (uint32_t mode : {0u, 1u}) {
      EXPECT_EQ(d->GetAudio(0, &count, buffer.data(), &size, 2, 0, mode), DVAVI_E_FAIL);
    }
    EXPECT_EQ(size, DVENGINE_FRAME_SIZE_625);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(DVENGINE_FRAME_SIZE_625, 0xEE));
    // The counts are unsigned, so a sum of 0 means that none of the three operations ran.
    // GetFrameInfo is left out because describing calls it.
    EXPECT_EQ(d.engine.CallCount(Op::DecodeVideo) + d.engine.CallCount(Op::DecodeAudio) +
                  d.engine.CallCount(Op::QueryFrame),
              0u);
  };
  refusesAll("before GetMediaInfo");
  ASSERT_TRUE(d.DescribeOk());
  d->CloseFileHandle();
  // The decoder was described just before, so this failure also has to drop the earlier
  // description rather than leave it in use.
  EXPECT_FALSE(d.DescribeOk());
  ASSERT_EQ(d->OpenFileHandle(), DVAVI_OK);
  refusesAll("after a failed GetMediaInfo");
  // The failed state is not final: the same decoder can be described again and then serves frames.
  ASSERT_TRUE(d.DescribeOk());
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  EXPECT_EQ(d->GetRawFrame(0, frame.data()), DVAVI_OK);
}

TEST(MediaInfo, ZeroRatesGiveZeroDurationsAndRates) {
  struct Case {
    const char* what;
    uint32_t frameRate, frameScale, sampleRate;
    bool fileRates;        // durationMs and the file's bit rate are nonzero
    bool videoBitRate;     // the video stream's bit rate is nonzero
    uint32_t audioMs;      // the audio stream's duration
    uint32_t singleFrame;  // GetAudio's single-frame mode at sample 96000
  };
  const Case cases[] = {
      {"frame rate 0", 0, 1, 48000, false, false, 160, DVAVI_OK},
      {"frame scale 0", 25, 0, 48000, false, false, 160, DVAVI_E_AUDIOFORMAT},
      {"sample rate 0", 25, 1, 0, true, true, 0, DVAVI_E_AUDIOFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DV_FRAME_INFO info = ScriptedDvEngine::MakeFrameInfo(true, 1, 2, c.sampleRate);
    info.frameRate = c.frameRate;
    info.frameScale = c.frameScale;
    // Set by hand so that every case has the same 1920 samples a frame, even with sample rate 0.
    // The audio duration needs no frame rate: 4 x 1920 / 48000 = 160 ms.
    info.audio[0].samplesPerFrame = 1920;
    BuiltDecoder d;
    ASSERT_TRUE(d.Open(Type1Layout(4), info));
    Record r(d);
    ASSERT_NE(r.info, nullptr);
    EXPECT_EQ(r.info->durationMs != 0, c.fileRates);
    EXPECT_EQ(r.info->bitRate != 0, c.fileRates);
    EXPECT_EQ(r.info->videoStreams[0]->bitRate != 0, c.videoBitRate);
    EXPECT_EQ(r.info->audioStreams[0]->durationMs, c.audioMs);
    std::vector<int16_t> pcm(4000);
    uint32_t count = 2000, size = 8000;
    // With frame rate 0 the request starts at sample 5, in the other cases at 96000, so the
    // expected results do not all belong to one position. The buffer holds 2000 stereo samples,
    // more than one frame's 1920.
    EXPECT_EQ(d->GetAudio(c.frameRate == 0 ? 5 : 96000, &count, pcm.data(), &size, 2, 0, 0), c.singleFrame);
  }
}

TEST(MediaInfo, Type1SampleCountIsTheFramesRealTotalNotTheNominalOne) {
  // 525/60 frames hold 1600 or 1602 samples at 48 kHz and the codec's
  // nominal count per frame is a whole number: the record counts by the
  // period rule, so a host that reads up to sampleCount loses nothing.
  struct Case {
    uint32_t frames;
    uint32_t rate;
    // The truncated average: 48000 x 1001 / 30000 = 1601.6 becomes 1601. Multiplied by 300 frames
    // it gives 480300, 180 samples short of the real 480480.
    uint32_t nominal;
    int64_t expected;
  } cases[] = {
      {300, 48000, 1601, 480480},          // ten periods of 48048
      {300, 44100, 1471, 441441},          // ten periods, the tenth one sample longer
      {31, 48000, 1601, 48048 + 1601},     // a period and the first frame's share
      {35, 32000, 1067, 32032 + 5338},     // 5 x 32032 / 30 of the second period, truncated
      {10, 48000, 1601, 16016},            // the fixture's 1600, 1602, 1602, 1602, 1602, ...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate);
    DV_FRAME_INFO info = ScriptedDvEngine::MakeFrameInfo(false, 1, 2, c.rate);
    // Replaces the fixture's own figure, so that a count built from the nominal value would miss
    // the expected total.
    info.audio[0].samplesPerFrame = c.nominal;
    BuiltDecoder d;
    ASSERT_TRUE(d.Open(Type1Layout(c.frames, DvSystem::System525_60), info));
    Record r(d);
    ASSERT_NE(r.info, nullptr);
    EXPECT_EQ(r.info->audioStreams[0]->sampleCount, c.expected);
  }
}

TEST(MediaInfo, RecordsAreIndependentAndReleasingNullIsHarmless) {
  BuiltDecoder d;
  ASSERT_TRUE(d.Open(Type2Layout(4), ScriptedDvEngine::MakeFrameInfo(true, 0, 0, 0)));
  QEL_MEDIA_INFO* first = d.Describe();
  QEL_MEDIA_INFO* second = d.Describe();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  d->ReleaseMediaInfo(first);
  // Read after the first record is gone: this would touch released memory if the two shared their
  // stream entries.
  EXPECT_EQ(second->videoStreams[0]->frameCount, 4);
  d->ReleaseMediaInfo(second);
  // Record relies on this when a description fails, as its destructor does not test for null.
  d->ReleaseMediaInfo(nullptr);
}

}  // namespace
