// The media description: frame 0 through the codec, then the video entry,
// then the audio of one of three kinds (a separate stream, audio inside the
// DV frames, none), each its own step.
#include "decoder/MediaDescription.h"

#include <new>
#include <vector>

#include "avi/format/AviFormat.h"
#include "dv/AudioPeriod.h"
#include "dv/CDvFrame.h"
#include "dv/WideArithmetic.h"

namespace qel::decoder {

namespace {

constexpr uint32_t kDeliveredBitsPerSample = 16;

// Milliseconds of `units` at `perSecond` units a second; 0 when the rate
// is 0.
uint32_t DurationMs(uint64_t units, uint64_t perSecond) { return qel::MulDivLow32(units, 1000, perSecond); }

// Appends an entry the vector then owns; false (the entry deleted) when
// memory is short.
template <typename T>
bool Append(std::vector<T*>& list, T* entry) {
  try {
    list.push_back(entry);
    return true;
  } catch (...) {
    delete entry;
    return false;
  }
}

template <typename T>
T* NewEntry() {
  return new (std::nothrow) T();
}

// The stored audio as GetAudio converts from it: `channels` 16-bit samples.
void SetSourceAudio(AudioSourceFormat& audio, uint32_t channels, uint32_t channelMask, uint32_t sampleRate) {
  audio.channels = channels;
  audio.sampleRate = sampleRate;
  audio.stored = {channels, channelMask, sampleRate, kDeliveredBitsPerSample};
  audio.storedChannels = channels;
  audio.storedBytesPerSample = channels * 2u;
}

// The first describable frame through the codec: the system, the frame
// size and the count. A capture may begin on a dropout or on blank tape, so
// when the codec cannot describe frame 0 the next ones are tried, up to
// kDescribableWithin; a file none of whose first frames is DV fails. The
// audio layout comes from the first of those frames of the same system
// whose AAUX the codec reads (blank tape has none), so that the sound of a
// capture that starts on blank tape is not lost.
constexpr uint32_t kDescribableWithin = 300;

// Frame f into `frame` (a cleared buffer of the larger frame size) at the
// stored frame size, as the codec describes it.
bool ReadToDescribe(dv::IStoredFrames& frames, uint32_t f, void* frame) {
  const uint32_t bytes = frames.ChunkBytes() < CDvFrame::FRAME_SIZE_625_50 ? frames.ChunkBytes()
                                                                           : CDvFrame::FRAME_SIZE_625_50;
  return dv::ReadStoredFrame(frames, f, frame, bytes) == DVAVI_OK;
}

// Frames from `first`, up to kDescribableWithin, for the first of the
// system whose AAUX gives streams; its audio layout goes into d.dvInfo.
// False when none has one (or memory is short).
bool FindAudioLayout(dv::IStoredFrames& frames, IQelDvEngine& engine, uint32_t first, dv::DvStreamFormat& d) {
  QelMemory buffer;
  void* frame = nullptr;
  if (!buffer.Initialize(&frame, CDvFrame::FRAME_SIZE_625_50, 16)) return false;
  const uint32_t count = frames.Count();
  const uint32_t tries = count < kDescribableWithin ? count : kDescribableWithin;
  DV_FRAME_INFO info{};
  for (uint32_t f = first; f < tries; ++f) {
    QelMemory::Set(frame, 0, CDvFrame::FRAME_SIZE_625_50);
    if (!ReadToDescribe(frames, f, frame)) continue;
    if (engine.GetFrameInfo(static_cast<const uint8_t*>(frame), &info) != 0) continue;
    if ((info.is625_50 != 0) != (d.dvInfo.is625_50 != 0) || info.audioStreamCount == 0) continue;
    d.dvInfo.audioStreamCount = info.audioStreamCount;
    QelMemory::Copy(d.dvInfo.audio, sizeof(d.dvInfo.audio), info.audio, sizeof(info.audio));
    return true;
  }
  return false;
}

bool DescribeFrames(dv::IStoredFrames& frames, IQelDvEngine& engine, dv::DvStreamFormat& d, uint32_t* described) {
  // Each frame in a buffer of the larger frame size: the codec learns the
  // system from the frame itself.
  QelMemory buffer;
  void* frame = nullptr;
  if (!buffer.Initialize(&frame, CDvFrame::FRAME_SIZE_625_50, 16)) return false;
  if (frames.ChunkBytes() > CDvFrame::FRAME_SIZE_625_50) return false;
  const uint32_t count = frames.Count();
  d.frameCount = count;
  const uint32_t tries = count < kDescribableWithin ? count : kDescribableWithin;
  for (uint32_t f = 0; f < tries; ++f) {
    QelMemory::Set(frame, 0, CDvFrame::FRAME_SIZE_625_50);
    if (!ReadToDescribe(frames, f, frame)) continue;  // a frame lost to the file, as one lost to the tape
    if (engine.GetFrameInfo(static_cast<const uint8_t*>(frame), &d.dvInfo) != 0) continue;
    d.is625_50 = d.dvInfo.is625_50;
    d.frameSize = d.is625_50 ? CDvFrame::FRAME_SIZE_625_50 : CDvFrame::FRAME_SIZE_525_60;
    *described = f;
    return true;
  }
  return false;
}

// Durations, bit rates and the one video entry.
bool DescribeVideo(const dv::IStoredFrames& frames, int64_t fileSize, const dv::DvStreamFormat& d,
                   QEL_MEDIA_INFO& record) {
  const uint64_t count = static_cast<uint64_t>(d.frameCount);
  const uint64_t rate = d.dvInfo.frameRate;
  const uint64_t scale = d.dvInfo.frameScale;
  const uint64_t bytes = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0u;
  // Products of two 32-bit values fit 64 bits; MulDivLow32 takes the rest.
  record.durationMs = DurationMs(scale * count, rate);
  record.bitRate = qel::MulDivLow32(bytes, rate * 8u, scale * count);

  QEL_VIDEO_INFO* video = NewEntry<QEL_VIDEO_INFO>();
  if (!video) return false;
  video->streamId = 1;
  video->durationMs = record.durationMs;
  video->videoParam1 = d.dvInfo.videoParam1;
  video->videoParam2 = d.dvInfo.videoParam2;
  video->bitRate = qel::MulDivLow32(rate * frames.ChunkBytes(), 8, scale);
  video->frameRate = d.dvInfo.frameRate;
  video->frameScale = d.dvInfo.frameScale;
  video->is625_50 = d.dvInfo.is625_50 != 0 ? 1u : 0u;
  video->frameCount = d.frameCount;
  video->videoParam3 = d.dvInfo.videoParam3;
  video->videoParam4 = d.dvInfo.videoParam4;
  video->reserved = 0;
  return Append(record.videoStreams, video);
}

// One entry of a separate PCM stream from its wave format, appended, and
// the format GetAudio converts it from.
bool AppendSeparateStream(const uint8_t* waveFormat, uint64_t samples, uint32_t streamId, AudioSourceFormat& audio,
                          QEL_MEDIA_INFO& record) {
  const avi::AVI_WAVE_FORMAT w = avi::AVI_WAVE_FORMAT::FromBlock(waveFormat);
  QEL_AUDIO_INFO* entry = NewEntry<QEL_AUDIO_INFO>();
  if (!entry) return false;
  entry->streamId = streamId;
  entry->channels = w.nChannels();
  entry->sampleRate = w.nSamplesPerSec();
  entry->bitsPerSample = w.wBitsPerSample();
  entry->bitRate = w.nAvgBytesPerSec() * 8u;
  entry->channelMask = w.SpeakerMask();
  entry->sampleCount = qel::ToSigned64(samples);
  entry->durationMs = DurationMs(static_cast<uint64_t>(entry->sampleCount), entry->sampleRate);
  const uint32_t channels = entry->channels, channelMask = entry->channelMask, sampleRate = entry->sampleRate;
  if (!Append(record.audioStreams, entry)) return false;
  audio.separateBitsPerSample = w.wBitsPerSample();
  SetSourceAudio(audio, channels, channelMask, sampleRate);
  return true;
}

// A separate audio stream (type 2): one entry from its wave format.
bool DescribeSeparateAudio(const StoredAudioFacts& facts, dv::DvStreamFormat& d, AudioSourceFormat& audio,
                           QEL_MEDIA_INFO& record) {
  if (!AppendSeparateStream(facts.waveFormat, facts.separateSamples, 0, audio, record)) return false;
  d.totalAudioSamples = qel::ToSigned64(facts.separateSamples);
  d.dvInfo.audioStreamCount = 1;
  return true;
}

// Audio inside the DV frames (type 1): one entry per stream of frame 0.
// An entry that cannot be allocated ends the list; those before it are
// handed out. The last stream described sets the source audio.
bool DescribeFrameAudio(dv::DvStreamFormat& d, AudioSourceFormat& audio, QEL_MEDIA_INFO& record) {
  audio.inFrames = true;
  if (d.dvInfo.audioStreamCount > CDvFrame::MAX_AUDIO_STREAMS) return false;
  for (uint32_t i = 0; i < d.dvInfo.audioStreamCount; ++i) {
    const DV_AUDIO_INFO& a = d.dvInfo.audio[i];
    QEL_AUDIO_INFO* entry = NewEntry<QEL_AUDIO_INFO>();
    if (!entry) break;
    entry->streamId = i;
    entry->channels = a.channels;
    entry->sampleRate = a.sampleRate;
    entry->bitsPerSample = a.bitsPerSample;
    entry->bitRate = a.bitRate;
    entry->channelMask = a.channelMask;
    // The frames' real total (525/60 frames alternate 1600 and 1602
    // samples at 48 kHz): a nominal count per frame times the frames
    // would cut the end of the sound for a host that trusts it.
    d.totalAudioSamples =
        dv::AudioPeriod::SamplesInFrames(d.is625_50 != 0, a.sampleRate, d.frameCount, a.samplesPerFrame);
    entry->sampleCount = d.totalAudioSamples;
    entry->durationMs = DurationMs(static_cast<uint64_t>(entry->sampleCount), a.sampleRate);
    if (!Append(record.audioStreams, entry)) break;
    d.nominalSamples[i] = a.samplesPerFrame;
    SetSourceAudio(audio, a.channels, a.channelMask, a.sampleRate);
  }
  return true;
}

void DescribeNoAudio(dv::DvStreamFormat& d, AudioSourceFormat& audio) {
  audio.channels = 0;
  d.dvInfo.audioStreamCount = 0;
  audio.sampleRate = 48000;
}

}  // namespace

DescribeOutcome DescribeMedia(dv::IStoredFrames& frames, const StoredAudioFacts& facts, IQelDvEngine& engine,
                              int64_t fileSize, dv::DvStreamFormat& stream, AudioSourceFormat& audio,
                              QEL_MEDIA_INFO& record) {
  uint32_t described = 0;
  if (!DescribeFrames(frames, engine, stream, &described)) return DescribeOutcome::Failed;
  if (!DescribeVideo(frames, fileSize, stream, record)) return DescribeOutcome::Failed;
  audio.channels = 2;
  if (facts.hasSeparateStream) {
    return DescribeSeparateAudio(facts, stream, audio, record) ? DescribeOutcome::Described
                                                               : DescribeOutcome::Failed;
  }
  if (facts.framesCarryAudio) {
    if (stream.dvInfo.audioStreamCount == 0) FindAudioLayout(frames, engine, described + 1, stream);
    return DescribeFrameAudio(stream, audio, record) ? DescribeOutcome::DescribedFrameAudio
                                                     : DescribeOutcome::Failed;
  }
  DescribeNoAudio(stream, audio);
  return DescribeOutcome::Described;
}

uint32_t DescribeFurtherPcm(const StoredAudioFacts& facts, AudioSourceFormat further[kMaxFurtherStreams],
                            QEL_MEDIA_INFO& record) {
  uint32_t described = 0;
  const uint32_t count = facts.furtherStreams < kMaxFurtherStreams ? facts.furtherStreams : kMaxFurtherStreams;
  while (described < count) {
    AudioSourceFormat& audio = further[described];
    audio = AudioSourceFormat();
    if (!AppendSeparateStream(facts.furtherWaveFormats[described], facts.furtherSamples[described], described + 1,
                              audio, record)) {
      break;
    }
    ++described;
  }
  return described;
}

uint32_t CountFrameSoundStreams(dv::IStoredFrames& frames, IQelDvEngine& engine, bool is625_50) {
  dv::DvStreamFormat d;
  d.dvInfo.is625_50 = is625_50 ? 1u : 0u;
  return FindAudioLayout(frames, engine, 0, d) ? d.dvInfo.audioStreamCount : 0u;
}

}  // namespace qel::decoder
