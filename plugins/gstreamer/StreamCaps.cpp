// Caps of the demuxer's source pads.
#include "StreamCaps.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <cstring>

namespace qel::gst {
namespace {

// Rows top-down in every format: the codec's bottom-up ones are flipped.
constexpr PICTURE_FORMAT kPackedFormats[] = {
    {"YUY2", DVVIDEO_FORMAT_YUY2, 0},
    {"UYVY", DVVIDEO_FORMAT_UYVY, 0},
    {"RGB", DVVIDEO_FORMAT_RGB24, 0},
    {"BGR", DVVIDEO_FORMAT_BGR24, DVVIDEO_FLAG_FLIP},
    {"BGRA", DVVIDEO_FORMAT_BGRA32, DVVIDEO_FLAG_FLIP},
    {"GRAY8", DVVIDEO_FORMAT_GREY8, 0},
};

// Turns the recording's description into caps for the source pads, and format names into the
// codec's codes and flags. DecodedVideoCaps offers the native planar format and then the packed
// ones, each built by FormatCaps; PictureFormatNamed looks names up among the same formats.
// PixelAspect serves decoded and stored pictures alike. Both planar layouts share one codec code,
// so the chroma decides only the GStreamer name.
PICTURE_FORMAT NativeFormat(const VIDEO_DESCRIPTION& video) {
  return {video.chroma == DVENGINE_CHROMA_411 ? "Y41B" : "I420", DVVIDEO_FORMAT_PLANAR, 0};
}

GstVideoFieldOrder FieldOrder(uint8_t fieldOrder) {
  switch (fieldOrder) {
    case DVFACTS_FIELDS_BOTTOM_FIRST: return GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
    case DVFACTS_FIELDS_TOP_FIRST: return GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
    default: return GST_VIDEO_FIELD_ORDER_UNKNOWN;
  }
}

// The caps of one format; null when GStreamer's layout of it is not the
// codec's (row strides and plane offsets must agree byte for byte).
GstCaps* FormatCaps(const VIDEO_DESCRIPTION& video, const PICTURE_FORMAT& format, uint8_t fieldOrder) {
  GstVideoInfo info;
  gst_video_info_init(&info);
  const GstVideoFormat gstFormat = gst_video_format_from_string(format.name);
  if (!gst_video_info_set_interlaced_format(&info, gstFormat, GST_VIDEO_INTERLACE_MODE_INTERLEAVED, video.width,
                                            video.height)) {
    return nullptr;
  }
  // The total size stands for the layout. At 720x576, I420 takes 720 x 576 x 3/2 = 622080 bytes in
  // GStreamer, and the codec must state the same number or the format is not offered.
  if (GST_VIDEO_INFO_SIZE(&info) != DvVideoPictureSize(format.code, format.flags, video.is625_50)) return nullptr;
  // Setting the format initializes the whole info, so rate, aspect and field order have to follow
  // it.
  info.fps_n = static_cast<gint>(video.frameRate);
  info.fps_d = static_cast<gint>(video.frameScale);
  PixelAspect(video, &info.par_n, &info.par_d);
  GST_VIDEO_INFO_FIELD_ORDER(&info) = FieldOrder(fieldOrder);
  return gst_video_info_to_caps(&info);
}

}  // namespace

// The native name depends on the recording: "I420" is refused for 4:1:1 and "Y41B" for 4:2:0.
// *format is written only when the result is true.
bool PictureFormatNamed(const char* name, const VIDEO_DESCRIPTION& video, PICTURE_FORMAT* format) {
  if (name == nullptr) return false;
  const PICTURE_FORMAT native = NativeFormat(video);
  if (std::strcmp(name, native.name) == 0) {
    *format = native;
    return true;
  }
  for (const PICTURE_FORMAT& f : kPackedFormats) {
    if (std::strcmp(name, f.name) == 0) {
      *format = f;
      return true;
    }
  }
  return false;
}

// Any aspect other than 16:9 counts as 4:3. For wide 625/50, 720 x 64/45 = 1024 square pixels
// against 576 rows, which is 16:9; for 4:3 525/60, 720 x 8/9 = 640 against 480.
void PixelAspect(const VIDEO_DESCRIPTION& video, int* numerator, int* denominator) {
  const bool wide = video.aspect == DVENGINE_ASPECT_16_9;
  if (video.is625_50) {
    *numerator = wide ? 64 : 16;
    *denominator = wide ? 45 : 15;
  } else {
    *numerator = wide ? 32 : 8;
    *denominator = wide ? 27 : 9;
  }
}

// gst_caps_append takes over each structure's caps, so only the returned caps are the caller's to
// release. Formats for which FormatCaps gives null are left out.
GstCaps* DecodedVideoCaps(const VIDEO_DESCRIPTION& video, uint8_t fieldOrder) {
  GstCaps* caps = gst_caps_new_empty();
  if (GstCaps* native = FormatCaps(video, NativeFormat(video), fieldOrder)) gst_caps_append(caps, native);
  for (const PICTURE_FORMAT& f : kPackedFormats) {
    if (GstCaps* packed = FormatCaps(video, f, fieldOrder)) gst_caps_append(caps, packed);
  }
  return caps;
}

GstCaps* StoredVideoCaps(const VIDEO_DESCRIPTION& video) {
  int parN = 1, parD = 1;
  PixelAspect(video, &parN, &parD);
  // The casts matter in this variable argument list: each value must have the type its GType
  // names, and the closing nullptr ends the list.
  return gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, "width", G_TYPE_INT,
                             static_cast<gint>(video.width), "height", G_TYPE_INT, static_cast<gint>(video.height),
                             "framerate", GST_TYPE_FRACTION, static_cast<gint>(video.frameRate),
                             static_cast<gint>(video.frameScale), "pixel-aspect-ratio", GST_TYPE_FRACTION, parN, parD,
                             nullptr);
}

// The format is S16LE even where bitsPerSample is 12, matching the two bytes per sample that
// CRecordingSession::Sound counts with.
GstCaps* SoundCaps(const AUDIO_DESCRIPTION& audio) {
  GstAudioInfo info;
  gst_audio_info_init(&info);
  // Channel positions as the stored mask would give them are unknown to
  // the description beyond the count; GStreamer's defaults for 1 and 2
  // channels, none above.
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, static_cast<gint>(audio.sampleRate),
                            static_cast<gint>(audio.channels), nullptr);
  return gst_audio_info_to_caps(&info);
}

}  // namespace qel::gst
