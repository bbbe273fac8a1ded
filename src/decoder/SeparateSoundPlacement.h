// SeparateSoundPlacement.h - where the samples of each frame begin in a PCM
// stream stored beside the frames (a type-2 file), for a host that cuts such
// a recording at frames. A period of frames (dv::AudioPeriod::ForAnyRate)
// holds the stream's samples of that time; inside it each frame takes what
// its own audio packs say (AF_SIZE, at most the frame sample limit) when it
// records sound at the stream's rate, else its even share. So the sound of
// frames [a, b) is samples [first(a), first(b)), and cuts at frames lose
// nothing and repeat nothing; nothing here bounds a frame's start by its
// period's end, since frames that say more than their share take it.
#ifndef QEL_DECODER_SEPARATESOUNDPLACEMENT_H
#define QEL_DECODER_SEPARATESOUNDPLACEMENT_H

#include <cstdint>

#include "dv/AudioPeriod.h"
#include "dv/CDvFrame.h"
#include "QelDvEngine.h"

namespace qel::decoder {

struct SeparateSoundPlacement {
  dv::AudioPeriod period;      // ForAnyRate of the stream's rate
  uint32_t sampleRate = 0;     // the stream's
  uint32_t maxFrameSamples = 0;
  bool frameCounts = false;    // the frames carry sound of their own: their counts are read
};

// The last frame placed in a stream and its first sample, so that a frame
// after it in the same period reads only the frames between them (a writer
// asks frame by frame). Forgotten with the description that it was made on.
struct PlacedFrame {
  uint32_t stream = 0;
  int64_t frame = -1;  // none
  int64_t firstSample = 0;
};

// The first sample of `frame` (0 to the frame count of the described
// frames) in `stream`; false when a frame before it in its period cannot be
// read or memory is short. *known is the last frame placed, and becomes
// this one.
[[nodiscard]] bool LocateSeparateFrameStart(CDvFrame& frames, IQelDvEngine& engine,
                                            const SeparateSoundPlacement& placement, uint32_t stream,
                                            int64_t frame, PlacedFrame* known, int64_t* firstSample);

}  // namespace qel::decoder

#endif  // QEL_DECODER_SEPARATESOUNDPLACEMENT_H
