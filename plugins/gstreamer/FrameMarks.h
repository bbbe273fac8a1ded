// FrameMarks.h - what the demuxer attaches to a frame beside its bytes,
// from the frame's recording facts: the time code as a GstVideoTimeCodeMeta,
// where a new recording begins, the recording's tags, and the damage as an
// element message.
#ifndef QEL_GST_FRAME_MARKS_H
#define QEL_GST_FRAME_MARKS_H

#include <gst/gst.h>

#include <cstdint>

#include "QelDvFrameFacts.h"
#include "RecordingSession.h"

namespace qel::gst {

// Name of the element message with a frame's damage, and of the tag that
// says how a stream's sound was recorded.
inline constexpr const char* kDamageMessageName = "qeldvavi-frame-damage";
inline constexpr const char* kAudioModeTag = "qeldvavi-audio-mode";

// Registers kAudioModeTag (once, from the plugin's init).
void RegisterTags();

// Adds the frame's time code to buffer; nothing when the frame carries
// none or GStreamer finds it no valid time code at the stream's rate.
void AddTimeCode(GstBuffer* buffer, const DV_FRAME_FACTS& facts, const VIDEO_DESCRIPTION& video);

// The camera's clock in whole seconds on a continuous scale, for
// comparisons only.
int64_t RecordingSeconds(const DV_RECORDING_TIME& when);

// True when `frame` begins a recording after `previous` (null: the first
// frame read since the start or a seek): its control pack's REC ST begins
// (a camera may mark several frames at a start; the first counts), or its
// recording time goes back or leaps ahead by more than a few seconds.
[[nodiscard]] bool StartsRecording(const DV_FRAME_FACTS* previous, const DV_FRAME_FACTS& frame);

// Stream tags of the recording that begins with `facts`: the container,
// the codec, its date and time (GST_TAG_DATE_TIME, the camera's clock given
// as UTC: the packs hold no time zone), and for a sound stream how it was
// recorded. audio: null for the video pad.
GstTagList* RecordingTags(uint32_t kind, const DV_FRAME_FACTS& facts, const AUDIO_DESCRIPTION* audio,
                          bool soundInFrames);

// True when the frame has damage worth a message: no DV, video blocks
// flagged or lost, or sound samples not recorded.
[[nodiscard]] bool HasDamage(uint32_t factsResult, const DV_FRAME_FACTS& facts);

// The message's structure: frame, timestamp, dv, video-blocks,
// video-blocks-flagged, video-blocks-lost, audio-error-samples, and per DIF
// sequence (arrays of uint) sequence-flagged (blocks with an STA of error
// or concealment), sequence-lost, sequence-audio-error-blocks.
GstStructure* DamageStructure(int64_t frame, GstClockTime timestamp, uint32_t factsResult,
                              const DV_FRAME_FACTS& facts, const DV_FRAME_DAMAGE& damage);

}  // namespace qel::gst

#endif  // QEL_GST_FRAME_MARKS_H
