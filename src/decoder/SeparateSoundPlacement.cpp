// SeparateSoundPlacement.cpp - see SeparateSoundPlacement.h.
#include "decoder/SeparateSoundPlacement.h"

#include <algorithm>

#include "QelDvAviDecode.h"
#include "QelDvFrameFacts.h"
#include "QelUtility.h"

namespace qel::decoder {

namespace {

// The samples frame `frame` takes: its own count when it records sound at
// the stream's rate in its first half, else its even share.
bool CountOf(CDvFrame& frames, IQelDvEngine& engine, const SeparateSoundPlacement& placement, int64_t frame,
             void* buffer, int64_t* count) {
  *count = placement.period.EvenFirstSampleOf(frame + 1) - placement.period.EvenFirstSampleOf(frame);
  if (!placement.frameCounts) return true;
  if (frames.ReadWholeFrame(frame, buffer) != DVAVI_OK) return false;
  // A frame the codec refuses leaves "nothing known": its even share.
  DV_FRAME_FACTS facts{};
  (void)engine.GetFrameFacts(static_cast<const uint8_t*>(buffer), frames.Stream().frameSize, &facts, sizeof facts);
  const DV_AUDIO_BLOCK_FACTS& audio = facts.audio[0];
  if (audio.state == DVFACTS_AUDIO_PRESENT && audio.samples > 0 && audio.sampleRate == placement.sampleRate) {
    *count = std::min<int64_t>(audio.samples, int64_t{placement.maxFrameSamples});
  }
  return true;
}

}  // namespace

bool LocateSeparateFrameStart(CDvFrame& frames, IQelDvEngine& engine, const SeparateSoundPlacement& placement,
                              uint32_t stream, int64_t frame, PlacedFrame* known, int64_t* firstSample) {
  int64_t f = placement.period.FirstFrameOfPeriod(frame);
  int64_t start = placement.period.FirstSampleOfPeriodAt(f);
  if (known->stream == stream && known->frame >= f && known->frame <= frame) {
    f = known->frame;
    start = known->firstSample;
  }
  QelMemory memory;
  void* buffer = nullptr;
  if (placement.frameCounts && f < frame && !memory.Initialize(&buffer, frames.Stream().frameSize, 16)) return false;
  for (; f < frame; ++f) {
    int64_t count = 0;
    if (!CountOf(frames, engine, placement, f, buffer, &count)) return false;
    start += count;
  }
  *known = {stream, frame, start};
  *firstSample = start;
  return true;
}

}  // namespace qel::decoder
