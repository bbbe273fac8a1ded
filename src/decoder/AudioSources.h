// AudioSources.h - the parts of a GetAudio request: the plan that settles
// the stored format, the conversion and the samples that fit the host's
// room, and one function per source of samples (the exact range of the DV
// frames, the single-frame mode, the separate PCM stream).
//
// A source writes whole samples of the stored format into its target and
// never beyond the room it is given.
#ifndef QEL_DECODER_AUDIO_SOURCES_H
#define QEL_DECODER_AUDIO_SOURCES_H

#include <cstdint>

#include "QelDvAviDecode.h"
#include "decoder/MediaDescription.h"
#include "dv/CDvFrame.h"
#include "dv/StoredFrames.h"

namespace qel::decoder {

// How one request is served, or why it is refused.
struct AudioRequestPlan {
  uint32_t refusal = DVAVI_OK;  // nonzero: the request ends with it, nothing touched
  QEL_AUCONV_PARAM source = {};  // the stored format of the stream asked for
  bool convert = false;          // the host's channel count differs from the stored one
  uint32_t wanted = 0;           // samples asked for that fit the host's room
  uint32_t sourceBytes = 0;      // bytes of one stored sample
  uint32_t outBytes = 0;         // bytes of one delivered sample
  uint32_t room = 0;             // bytes of room in the host's buffer (0 without a buffer)
};

// count and size: the host's values on entry; hasBuffer: the host gave a
// buffer. preparedStreams: the streams inside the frames with count tables.
[[nodiscard]] AudioRequestPlan PlanAudioRequest(const AudioSourceFormat& audio, const DV_FRAME_INFO& dvInfo,
                                                uint32_t preparedStreams, int64_t start, uint32_t count,
                                                bool hasBuffer, uint32_t size, uint32_t channels, uint32_t stream);

// What a source put into its target.
struct GatheredAudio {
  uint32_t result = DVAVI_OK;  // a failure (>= 0x80000000) ends the request with it
  uint32_t samples = 0;        // whole samples now in the target
  uint32_t bytes = 0;          // bytes now in the target
  bool countsDelivered = false;  // the host's count becomes `samples`
};

[[nodiscard]] inline bool IsAudioFailure(uint32_t result) { return result >= 0x80000000u; }

// The exact range [start, start + wanted) of stream `stream` inside the DV
// frames, into target (room bytes). The host's count stays as it was.
[[nodiscard]] GatheredAudio GatherExactFrameAudio(CDvFrame& frames, int64_t start, uint32_t wanted, void* target,
                                                  uint32_t room, uint32_t channels, uint32_t stream);

// Single-frame mode: every sample of stream `stream` of the one frame that
// holds sample `start` (frame = start x frameRate / sampleRate / frameScale,
// each division truncated), at most `wanted` of them, decoded by the codec
// into target. frameBuffer receives the stored frame. A frame whose audio
// the codec cannot decode gives silence of the frame's own count
// (dv/SilentFrameCount.h, with the counts of the stored frames before it)
// and DVAVI_W_AUDIOSILENCE.
[[nodiscard]] GatheredAudio GatherSingleFrameAudio(dv::IStoredFrames& frames, IQelDvEngine& engine,
                                                   const dv::DvStreamFormat& format, QelMemory& frameBuffer,
                                                   const QEL_AUCONV_PARAM& source, int64_t start, uint32_t wanted,
                                                   uint32_t stream, void* target);

// The separate stream: `wanted` samples from `start`, fewer at its end
// (DVAVI_W_ENDOFSTREAM).
[[nodiscard]] GatheredAudio GatherSeparateStreamAudio(dv::IStoredPcm& pcm, int64_t start, uint32_t wanted,
                                                      uint32_t sourceBytes, void* target);

}  // namespace qel::decoder

#endif  // QEL_DECODER_AUDIO_SOURCES_H
