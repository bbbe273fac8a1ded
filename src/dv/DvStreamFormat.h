// DvStreamFormat.h - the DV stream of a file as the codec described its
// first stored frame: the system, the frame size, the frame count and the
// audio the frames carry. Set by the media description, read by the frame,
// audio and scene code.
#ifndef QEL_DV_DV_STREAM_FORMAT_H
#define QEL_DV_DV_STREAM_FORMAT_H

#include <cstdint>

#include "QelDvEngine.h"

namespace qel::dv {

struct DvStreamFormat {
  DV_FRAME_INFO dvInfo = {};  // the codec's description of frame 0
  uint32_t is625_50 = 0;      // nonzero for 625/50; a copy of dvInfo.is625_50
  uint32_t frameSize = 0;     // bytes of one stored frame of the system: 144000 or 120000; 0 until described
  int64_t frameCount = 0;
  int64_t totalAudioSamples = 0;    // of the last audio stream described
  uint32_t nominalSamples[4] = {};  // per stream inside the frames: the codec's samples per frame
};

}  // namespace qel::dv

#endif  // QEL_DV_DV_STREAM_FORMAT_H
