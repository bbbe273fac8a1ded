// The plan of an audio request and its three sources of samples.
#include "decoder/AudioSources.h"

#include "dv/SilentFrameCount.h"
#include "dv/WideArithmetic.h"

namespace qel::decoder {

namespace {

constexpr uint32_t kDeliveredBitsPerSample = 16;  // the only sample size delivered

// The frame of the single-frame mode: start x frameRate / sampleRate /
// frameScale, each division truncated. False when no rate or scale gives
// one (*refusal DVAVI_E_AUDIOFORMAT) or the frame lies beyond any file
// (DVAVI_E_READ).
bool SingleFrameOf(int64_t start, const DV_FRAME_INFO& dvInfo, uint32_t sampleRate, uint64_t* frame,
                   uint32_t* refusal) {
  if (sampleRate == 0 || dvInfo.frameScale == 0) {
    *refusal = DVAVI_E_AUDIOFORMAT;
    return false;
  }
  uint64_t scaled = 0;
  if (!qel::MulDiv64(static_cast<uint64_t>(start), dvInfo.frameRate, sampleRate, &scaled) ||
      scaled / dvInfo.frameScale > 0xFFFFFFFFu) {
    *refusal = DVAVI_E_READ;
    return false;
  }
  *frame = scaled / dvInfo.frameScale;
  return true;
}

}  // namespace

AudioRequestPlan PlanAudioRequest(const AudioSourceFormat& audio, const DV_FRAME_INFO& dvInfo,
                                  uint32_t preparedStreams, int64_t start, uint32_t count, bool hasBuffer,
                                  uint32_t size, uint32_t channels, uint32_t stream) {
  AudioRequestPlan plan;
  // The stored format of the audio asked for: the stream's own inside the
  // DV frames, the separate stream's otherwise.
  uint32_t sourceChannels = audio.storedChannels;
  plan.source = audio.stored;
  if (audio.inFrames) {
    if (stream >= preparedStreams || stream >= CDvFrame::MAX_AUDIO_STREAMS) {
      plan.refusal = DVAVI_E_AUDIOFORMAT;
      return plan;
    }
    const DV_AUDIO_INFO& a = dvInfo.audio[stream];
    sourceChannels = a.channels;
    plan.source = {a.channels, a.channelMask, a.sampleRate, kDeliveredBitsPerSample};
  } else if (audio.separateBitsPerSample != kDeliveredBitsPerSample) {
    plan.refusal = DVAVI_E_AUDIOFORMAT;
    return plan;
  }
  if (channels == 0 || sourceChannels == 0 || sourceChannels > CDvFrame::MAX_AUDIO_CHANNELS) {
    plan.refusal = DVAVI_E_AUDIOFORMAT;
    return plan;
  }
  // One stored channel to two, or any count to one.
  plan.convert = channels != sourceChannels;
  if (plan.convert && channels != 1 && !(sourceChannels == 1 && channels == 2)) {
    plan.refusal = DVAVI_E_AUDIOFORMAT;
    return plan;
  }
  if (start < 0) {
    plan.refusal = DVAVI_E_FAIL;
    return plan;
  }
  plan.sourceBytes = sourceChannels * 2u;
  plan.outBytes = channels * 2u;
  plan.room = hasBuffer ? size : 0u;
  plan.wanted = count < plan.room / plan.outBytes ? count : plan.room / plan.outBytes;
  return plan;
}

GatheredAudio GatherExactFrameAudio(CDvFrame& frames, int64_t start, uint32_t wanted, void* target, uint32_t room,
                                    uint32_t channels, uint32_t stream) {
  GatheredAudio gathered;
  uint32_t bytes = room;
  gathered.result = frames.ReadDvAudio(start, &wanted, target, &bytes, channels, stream);
  if (IsAudioFailure(gathered.result)) return gathered;
  gathered.bytes = bytes;
  gathered.samples = bytes / (channels * 2u);
  return gathered;
}

GatheredAudio GatherSingleFrameAudio(dv::IStoredFrames& frames, IQelDvEngine& engine,
                                     const dv::DvStreamFormat& format, QelMemory& frameBuffer,
                                     const QEL_AUCONV_PARAM& source, int64_t start, uint32_t wanted,
                                     uint32_t stream, void* target) {
  GatheredAudio gathered;
  void* frame = nullptr;
  if (!frameBuffer.Initialize(&frame, format.frameSize, 16)) {
    gathered.result = DVAVI_E_NOMEMORY;
    return gathered;
  }
  uint64_t frameNumber = 0;
  if (!SingleFrameOf(start, format.dvInfo, source.sampleRate, &frameNumber, &gathered.result)) return gathered;
  QelMemory::Set(frame, 0, format.frameSize);
  if (dv::ReadStoredFrame(frames, static_cast<int64_t>(frameNumber), frame, format.frameSize) != 0) {
    gathered.result = DVAVI_E_READ;
    return gathered;
  }
  uint32_t decoded = wanted;  // the room, in samples
  const uint8_t* bytes = static_cast<const uint8_t*>(frame);
  gathered.result = engine.DecodeAudio(bytes, static_cast<int16_t*>(target), &decoded, format.is625_50, stream,
                                       source.channels, source.sampleRate);
  if (IsAudioFailure(gathered.result) && gathered.result != DVENGINE_E_ARGUMENT) {
    // The frame's audio cannot be decoded: silence of its own count.
    dv::StoredFrameCounts earlier(frames, engine, format, stream);
    decoded = dv::SilentFrameCount(engine, format, stream, static_cast<int64_t>(frameNumber), bytes, earlier);
    if (decoded > wanted) decoded = wanted;
    QelMemory::Set(target, 0, decoded * source.channels * 2u);
    gathered.result = DVAVI_W_AUDIOSILENCE;
  }
  if (IsAudioFailure(gathered.result) || decoded > wanted) decoded = 0;
  gathered.countsDelivered = true;
  gathered.samples = decoded;
  gathered.bytes = decoded * source.channels * 2u;
  return gathered;
}

GatheredAudio GatherSeparateStreamAudio(dv::IStoredPcm& pcm, int64_t start, uint32_t wanted, uint32_t sourceBytes,
                                        void* target) {
  GatheredAudio gathered;
  // A start beyond the stream reads nothing: its byte position might not
  // even fit 64 bits.
  uint64_t read = wanted;
  if (static_cast<uint64_t>(start) > pcm.SampleCount()) {
    read = 0;
  } else if (!pcm.Read(static_cast<uint64_t>(start), &read, target)) {
    gathered.result = DVAVI_E_READ;
    return gathered;
  }
  if (read > wanted) read = wanted;
  if (read < wanted) gathered.result = DVAVI_W_ENDOFSTREAM;
  gathered.countsDelivered = true;
  gathered.samples = static_cast<uint32_t>(read);
  gathered.bytes = gathered.samples * sourceBytes;
  return gathered;
}

}  // namespace qel::decoder
