// StreamCaps.h - the caps of the demuxer's source pads, from the
// recording's description: decoded pictures in the formats the codec
// writes (its planar layout as I420 or Y41B, and packed formats), the
// stored frames, and 16-bit sound.
#ifndef QEL_GST_STREAM_CAPS_H
#define QEL_GST_STREAM_CAPS_H

#include <gst/gst.h>

#include <cstdint>

#include "RecordingSession.h"

namespace qel::gst {

// A picture format of the codec as a GStreamer video format: the
// DVVIDEO_FORMAT_ code and the DVVIDEO_FLAG_ bits that give its rows.
struct PICTURE_FORMAT {
  const char* name;  // GStreamer's name of the format
  uint32_t code;
  uint32_t flags;
};

// The formats a recording's pictures can be delivered in, the native
// planar one first (I420 for 4:2:0, Y41B for 4:1:1); false for an unknown
// name.
[[nodiscard]] bool PictureFormatNamed(const char* name, const VIDEO_DESCRIPTION& video, PICTURE_FORMAT* format);

// Pixel aspect ratio of the DV picture (ITU-R BT.601 sampling as DV
// players show it): 625/50 16:15 (4:3) or 64:45 (16:9), 525/60 8:9 or 32:27.
void PixelAspect(const VIDEO_DESCRIPTION& video, int* numerator, int* denominator);

// Every picture format, in the order of preference; fieldOrder a
// DVFACTS_FIELDS_ value of the first frame.
GstCaps* DecodedVideoCaps(const VIDEO_DESCRIPTION& video, uint8_t fieldOrder);
GstCaps* StoredVideoCaps(const VIDEO_DESCRIPTION& video);
GstCaps* SoundCaps(const AUDIO_DESCRIPTION& audio);

}  // namespace qel::gst

#endif  // QEL_GST_STREAM_CAPS_H
