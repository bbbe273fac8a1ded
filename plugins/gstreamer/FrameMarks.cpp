// Time code, recording starts, tags and damage of the demuxer's frames.
#include "FrameMarks.h"

#include <gst/tag/tag.h>
#include <gst/video/video.h>

#include <cstdio>

namespace qel::gst {
namespace {

// A recording time that moves on by more than this from one frame to the
// next is a new recording (a frame lasts 1/25 or 1/30 s; the clock may
// tick between two frames).
constexpr int64_t kLargestClockStep = 2;

// Days since 1 January of year 1, which is day 0, in the Gregorian calendar: for 1 March 2000 the
// full years give 730119, the months 59 and the leap day 1, so 730179. A month outside 1 to 12
// counts as January, which keeps the table index in range; the day is taken as it comes.
int64_t DayNumber(int year, int month, int day) {
  static constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int64_t y = year - 1;
  const int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  const int m = month >= 1 && month <= 12 ? month : 1;
  return days + kDaysBeforeMonth[m - 1] + (leap && m > 2 ? 1 : 0) + day - 1;
}

bool HasTime(const DV_FRAME_FACTS& f) { return (f.present & DVFACTS_RECORDING_TIME) != 0; }

const char* ContainerName(uint32_t kind) {
  switch (kind) {
    case DVAVI_RECORDING_AVI_TYPE1: return "AVI (type-1 DV)";
    case DVAVI_RECORDING_AVI_TYPE2: return "AVI (type-2 DV)";
    case DVAVI_RECORDING_RAW_DV: return "raw DV";
    default: return "DV";
  }
}

// "48000 Hz 16-bit 2 ch locked"; the half of the frame that carries the
// stream gives the locking: 12-bit sound keeps one stream in each half.
void AudioModeText(const AUDIO_DESCRIPTION& audio, const DV_FRAME_FACTS& facts, bool soundInFrames, char* text,
                   size_t room) {
  if (!soundInFrames) {
    std::snprintf(text, room, "%u Hz 16-bit %u ch PCM stream", audio.sampleRate, audio.channels);
    return;
  }
  const DV_AUDIO_BLOCK_FACTS& half = facts.audio[audio.bitsPerSample == 12 && audio.index == 1 ? 1 : 0];
  // With no sound present in that half the text ends after the channels and claims neither locked
  // nor unlocked.
  const char* locking = half.state != DVFACTS_AUDIO_PRESENT ? "" : half.locked ? " locked" : " unlocked";
  std::snprintf(text, room, "%u Hz %u-bit %u ch%s", audio.sampleRate, audio.bitsPerSample, audio.channels, locking);
}

}  // namespace

// Must run before RecordingTags puts kAudioModeTag in a list, as GStreamer does not take tags that
// were never registered.
void RegisterTags() {
  gst_tag_register_static(kAudioModeTag, GST_TAG_FLAG_META, G_TYPE_STRING, "audio mode",
                          "how the sound was recorded: rate, bits, channels, locked or unlocked to the video clock",
                          gst_tag_merge_use_first);
}

void AddTimeCode(GstBuffer* buffer, const DV_FRAME_FACTS& facts, const VIDEO_DESCRIPTION& video) {
  if ((facts.present & DVFACTS_TIMECODE) == 0) return;
  const DV_TIMECODE& t = facts.timecode;
  int flags = GST_VIDEO_TIME_CODE_FLAGS_INTERLACED;
  // Drop-frame counting belongs to the 525-line system, so the flag is ignored for 625/50 frames.
  if (t.dropFrame && !video.is625_50) flags |= GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME;
  GstVideoTimeCode code;
  gst_video_time_code_init(&code, static_cast<guint>(video.frameRate), static_cast<guint>(video.frameScale), nullptr,
                           static_cast<GstVideoTimeCodeFlags>(flags), t.hours, t.minutes, t.seconds, t.frames, 0);
  // An impossible code is left off the buffer: frame 25 at 25 frames/s, for example, or 00:01:00
  // frame 0 with drop-frame, a number that way of counting skips.
  if (gst_video_time_code_is_valid(&code)) gst_buffer_add_video_time_code_meta(buffer, &code);
  gst_video_time_code_clear(&code);
}

// Serves for differences: from 31 December 23:59:59 to 1 January 00:00:00 it gives 1, where the
// clock alone would seem to jump back.
int64_t RecordingSeconds(const DV_RECORDING_TIME& when) {
  return DayNumber(when.year, when.month, when.day) * 86400 + when.hours * 3600 + when.minutes * 60 + when.seconds;
}

// Asks the start flag first, then the recorded clock. A step of 2 s goes on, while 3 s or -1 s is
// a new recording; where either frame lacks a time, only the flag can tell. A null previous, at
// the start or after a seek, counts as a start.
bool StartsRecording(const DV_FRAME_FACTS* previous, const DV_FRAME_FACTS& frame) {
  if (previous == nullptr) return true;
  // The flag may stay set over several frames; only the first of them counts.
  if (frame.recordingStart && !previous->recordingStart) return true;
  if (HasTime(frame) && HasTime(*previous)) {
    const int64_t step = RecordingSeconds(frame.recorded) - RecordingSeconds(previous->recorded);
    return step < 0 || step > kLargestClockStep;
  }
  return false;
}

// Builds the tags of one pad; a null audio means the video pad. The caller owns the list, and
// PushRecordingTags hands it on to the tag event.
GstTagList* RecordingTags(uint32_t kind, const DV_FRAME_FACTS& facts, const AUDIO_DESCRIPTION* audio,
                          bool soundInFrames) {
  GstTagList* tags = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, ContainerName(kind), nullptr);
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
  if (audio == nullptr) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_VIDEO_CODEC, "DV", nullptr);
  } else {
    char mode[96];
    AudioModeText(*audio, facts, soundInFrames, mode, sizeof mode);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC,
                     soundInFrames ? "DV audio" : "Uncompressed 16-bit PCM audio", kAudioModeTag, mode, nullptr);
  }
  if (HasTime(facts)) {
    const DV_RECORDING_TIME& r = facts.recorded;
    GstDateTime* when = gst_date_time_new(0.0f, r.year, r.month, r.day, r.hours, r.minutes, r.seconds);
    // gst_date_time_new gives null for fields out of range, and the date tag is then left out.
    if (when) {
      gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, when, nullptr);
      gst_date_time_unref(when);
    }
  }
  return tags;
}

// A frame whose facts could not be read counts as damaged whatever the counters say.
bool HasDamage(uint32_t factsResult, const DV_FRAME_FACTS& facts) {
  return factsResult != DVENGINE_OK || facts.videoBlocksFlagged + facts.videoBlocksLost > 0 ||
         facts.audio[0].errorSamples + facts.audio[1].errorSamples > 0;
}

GstStructure* DamageStructure(int64_t frame, GstClockTime timestamp, uint32_t factsResult,
                              const DV_FRAME_FACTS& facts, const DV_FRAME_DAMAGE& damage) {
  GstStructure* s = gst_structure_new(
      kDamageMessageName, "frame", G_TYPE_UINT64, static_cast<guint64>(frame), "timestamp", G_TYPE_UINT64,
      static_cast<guint64>(timestamp), "dv", G_TYPE_BOOLEAN, factsResult == DVENGINE_OK, "video-blocks", G_TYPE_UINT,
      facts.videoBlocks, "video-blocks-flagged", G_TYPE_UINT, facts.videoBlocksFlagged, "video-blocks-lost",
      G_TYPE_UINT, facts.videoBlocksLost, "audio-error-samples", G_TYPE_UINT,
      facts.audio[0].errorSamples + facts.audio[1].errorSamples, nullptr);
  GValue flagged = G_VALUE_INIT, lost = G_VALUE_INIT, audio = G_VALUE_INIT, item = G_VALUE_INIT;
  gst_value_array_init(&flagged, damage.sequences);
  gst_value_array_init(&lost, damage.sequences);
  gst_value_array_init(&audio, damage.sequences);
  g_value_init(&item, G_TYPE_UINT);
  // Keeps the loop inside the fixed tables, whatever count the record holds.
  const uint32_t sequences = damage.sequences <= DVFACTS_MAX_SEQUENCES ? damage.sequences : DVFACTS_MAX_SEQUENCES;
  for (uint32_t q = 0; q < sequences; ++q) {
    // Adds up the counts of every status value but 0: with 130, 3 and 2 for the values 0, 1 and 2
    // the sum is 5.
    uint32_t withSta = 0;
    for (uint32_t v = 1; v < DVFACTS_STA_VALUES; ++v) withSta += damage.sta[q][v];
    g_value_set_uint(&item, withSta);
    gst_value_array_append_value(&flagged, &item);
    g_value_set_uint(&item, damage.videoLost[q]);
    gst_value_array_append_value(&lost, &item);
    g_value_set_uint(&item, damage.audioErrorBlocks[q]);
    gst_value_array_append_value(&audio, &item);
  }
  // take_value moves the arrays into the structure, so only item is left to unset. Entry q of the
  // three lists belongs to the same sequence.
  gst_structure_take_value(s, "sequence-flagged", &flagged);
  gst_structure_take_value(s, "sequence-lost", &lost);
  gst_structure_take_value(s, "sequence-audio-error-blocks", &audio);
  g_value_unset(&item);
  return s;
}

}  // namespace qel::gst
