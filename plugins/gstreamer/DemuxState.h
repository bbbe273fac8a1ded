// DemuxState.h - what one qeldvavidemux element works with, and the parts
// of the element that share it: the streaming (DemuxStreaming.cpp: the
// recording's opening, the source pads, the task that pushes frame after
// frame), seeking and queries (DemuxSeeking.cpp), and the element itself
// (GstQelDvAviDemux.cpp: the sink pad, state changes, properties).
//
// Threads: the task, and a seek from an application thread, which stops
// the task and holds the sink pad's stream lock while it changes the
// state; queries read the position and duration under the object lock.
#ifndef QEL_GST_DEMUX_STATE_H
#define QEL_GST_DEMUX_STATE_H

#include <gst/base/gstflowcombiner.h>
#include <gst/gst.h>

#include <cstdint>
#include <memory>

#include "GstQelDvAviDemux.h"
#include "QelDvFrameFacts.h"
#include "RecordingSession.h"
#include "StreamCaps.h"
#include "UpstreamByteSource.h"

GST_DEBUG_CATEGORY_EXTERN(qeldvavidemux_debug);

namespace qel::gst::demux {

constexpr size_t kMaxAudioPads = 4;

// One audio pad and where its sound stands.
struct AudioPad {
  GstPad* pad = nullptr;
  AUDIO_DESCRIPTION description;
  int64_t nextSample = -1;  // the first sample of the next frame; -1 unknown (after a seek)
  bool ended = false;       // the stream's end was delivered
};

// Everything the task works with. Made with the element, emptied at
// PAUSED to READY.
struct DemuxState {
  bool pullMode = false;
  std::unique_ptr<qel::gst::CPulledSource> pulled;
  qel::gst::CCollectedSource collected;
  std::unique_ptr<qel::gst::CRecordingSession> session;
  bool openFailed = false;

  GstPad* videoPad = nullptr;
  AudioPad audio[kMaxAudioPads];
  size_t audioCount = 0;
  GstFlowCombiner* combiner = nullptr;
  qel::gst::PICTURE_FORMAT picture{"", 0, 0};
  uint32_t pictureSize = 0;

  GstSegment segment;
  bool needSegment = true;
  guint32 seqnum = 0;
  int64_t nextFrame = 0;
  int64_t stopFrame = 0;  // exclusive
  // The facts of the frame before the next one, for the recording rule;
  // none after the start and after a seek.
  DV_FRAME_FACTS previous{};
  bool havePrevious = false;
  uint8_t fieldOrder = DVFACTS_FIELDS_UNKNOWN;

  // Read by queries under the object lock.
  GstClockTime position = 0;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
};

// Start of frame f, rounded up to the nanosecond, so that FrameAt of it is f
// again and every time before the next frame's start maps to f.
inline GstClockTime TimeOfFrame(const VIDEO_DESCRIPTION& v, int64_t frame) {
  return gst_util_uint64_scale_ceil(static_cast<guint64>(frame), GST_SECOND * v.frameScale, v.frameRate);
}

inline int64_t FrameAt(const VIDEO_DESCRIPTION& v, GstClockTime time) {
  return static_cast<int64_t>(gst_util_uint64_scale(time, v.frameRate, GST_SECOND * v.frameScale));
}

inline GstClockTime TimeOfSample(const AUDIO_DESCRIPTION& a, int64_t sample) {
  return gst_util_uint64_scale_ceil(static_cast<guint64>(sample), GST_SECOND, a.sampleRate);
}

template <typename Each>
void ForEachSourcePad(DemuxState& st, Each each) {
  if (st.videoPad) each(st.videoPad);
  for (size_t i = 0; i < st.audioCount; ++i) each(st.audio[i].pad);
}

// Pushes `event` on every source pad; takes it over.
void PushToAll(DemuxState& st, GstEvent* event);

// DemuxStreaming.cpp: starts (or restarts) the task on the sink pad.
void StartTask(GstQelDvAviDemux* self);

// DemuxSeeking.cpp: the source pads' event and query functions.
gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query);

}  // namespace qel::gst::demux

struct _GstQelDvAviDemux {
  GstElement parent;
  GstPad* sinkpad;
  gboolean decode;
  gboolean threads;
  gboolean damageMessages;
  qel::gst::demux::DemuxState* state;
};

#endif  // QEL_GST_DEMUX_STATE_H
