// The codec's count of a frame, the silence rule for undecodable frames and
// the earlier counts read from stored frames.
#include "dv/SilentFrameCount.h"

#include <iterator>

namespace qel::dv {

namespace {

// Frames of the locked 525/60 48 kHz run: one of 1600, then four of 1602.
constexpr int64_t kLockedRunFrames = 5;
constexpr uint32_t kRunStartCount = 1600;
constexpr uint32_t kRunRestCount = 1602;

}  // namespace

// Zero covers three cases alike: the facts cannot be had, the rate is not one of DV's, or it
// equals the stream's own. CountFrameSamples then hands back the codec's refusal unchanged.
uint32_t OtherRecordedRate(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream, const uint8_t* bytes) {
  if (stream >= std::size(format.nominalSamples) || format.frameSize == 0) return 0;
  DV_FRAME_FACTS facts = {};
  if (engine.GetFrameFacts(bytes, format.frameSize, &facts, sizeof facts) != DVENGINE_OK) return 0;
  // The second entry is consulted only when the first is absent. A first entry that is present
  // with an unusable rate yields 0 rather than falling through to the second.
  const uint32_t rate = facts.audio[0].state != DVFACTS_AUDIO_ABSENT ? facts.audio[0].sampleRate
                                                                     : facts.audio[1].sampleRate;
  const bool dvRate = rate == 32000 || rate == 44100 || rate == 48000;
  return dvRate && rate != format.dvInfo.audio[stream].sampleRate ? rate : 0u;
}

uint32_t CountFrameSamples(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream,
                           const uint8_t* bytes, uint32_t* counted, RecordedCount* recorded) {
  const DV_AUDIO_INFO& audio = format.dvInfo.audio[stream];
  uint32_t result =
      engine.GetFrameSampleCount(bytes, counted, format.is625_50, stream, audio.channels, audio.sampleRate);
  uint32_t rate = audio.sampleRate;
  // Only a refusal of the format is worth asking again at another rate; other failures go straight
  // back to the caller.
  if (result == DVENGINE_E_AUDIOFORMAT) {
    const uint32_t other = OtherRecordedRate(engine, format, stream, bytes);
    if (other == 0) return result;
    // The count at the frame's own rate stays apart, since `counted` must be in the stream's
    // samples: 1600 recorded at 48000 Hz for a 32000 Hz stream become (1600 x 32000 + 24000) /
    // 48000 = 1067, while `recorded` keeps 1600 and 48000.
    uint32_t own = 0;
    result = engine.GetFrameSampleCount(bytes, &own, format.is625_50, stream, audio.channels, other);
    if (result != DVENGINE_OK) return result;
    *counted = static_cast<uint32_t>(SamplesAtRate(own, other, audio.sampleRate));
    if (recorded) *recorded = RecordedCount{own, other};
    return result;
  }
  if (result == DVENGINE_OK && recorded) *recorded = RecordedCount{*counted, rate};
  return result;
}

uint32_t SilentFrameCount(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream, int64_t frame,
                          const uint8_t* bytes, IEarlierCounts& earlier) {
  if (stream >= std::size(format.nominalSamples)) return 0;
  uint32_t counted = 0;
  if (bytes && CountFrameSamples(engine, format, stream, bytes, &counted) == 0) {
    return counted;  // the frame's own source pack survived
  }
  if (format.is625_50 == 0 && format.dvInfo.audio[stream].sampleRate == 48000) {
    // Used when no frame looked at holds 1600: frame 7 then has place 7 % 5 = 2 and gets 1602.
    int64_t since = frame % kLockedRunFrames;
    // Going backwards, the nearest 1600 wins, and `back <= frame` keeps the frame number from
    // going below 0. A 1600 three frames back gives place 3, so 1602; one five back gives place 0,
    // so this frame starts a run with 1600.
    for (int64_t back = 1; back <= kLockedRunFrames && back <= frame; ++back) {
      if (earlier.CountOf(frame - back) == kRunStartCount) {
        since = back % kLockedRunFrames;
        break;
      }
    }
    return since == 0 ? kRunStartCount : kRunRestCount;
  }
  return format.nominalSamples[stream];
}

uint32_t StoredFrameCounts::CountOf(int64_t frame) {
  void* buffer = nullptr;
  if (m_format.frameSize == 0 || m_stream >= std::size(m_format.nominalSamples) ||
      !m_buffer.Initialize(&buffer, m_format.frameSize, 16)) {
    return 0;
  }
  // The buffer is a member used again from call to call, so it is cleared lest bytes from before
  // be counted as this frame's.
  QelMemory::Set(buffer, 0, m_format.frameSize);
  if (ReadStoredFrame(m_frames, frame, buffer, m_format.frameSize) != 0) return 0;
  uint32_t counted = 0;
  if (CountFrameSamples(m_engine, m_format, m_stream, static_cast<const uint8_t*>(buffer), &counted) != 0) return 0;
  return counted;
}

}  // namespace qel::dv
