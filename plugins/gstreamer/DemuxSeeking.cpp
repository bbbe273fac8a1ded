// Seeking and the queries of qeldvavidemux's source pads.
#include <algorithm>

#include "DemuxState.h"

// Turns a seek in time into a range of whole frames for the streaming task, and answers position,
// duration and seekability for the source pads. A seek stops the task, rewrites the shared
// DemuxState under the sink pad's stream lock and restarts the task, which sends the new segment
// before its next frame. Queries copy position and duration under the object lock alone, so they
// need not wait for a frame in progress.
#define GST_CAT_DEFAULT qeldvavidemux_debug

namespace qel::gst::demux {
namespace {

// A seek in time. Every DV frame is a key frame, so an accurate seek and a
// key-unit one both start at the frame that holds the time asked for; the
// segment starts there.
gboolean HandleSeek(GstQelDvAviDemux* self, GstEvent* event) {
  DemuxState& st = *self->state;
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType startType, stopType;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
  if (format != GST_FORMAT_TIME || rate <= 0.0) {
    GST_DEBUG_OBJECT(self, "only forward seeks in time");
    return FALSE;
  }
  const guint32 seqnum = gst_event_get_seqnum(event);
  const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  if (flush) {
    // Must come before the pause below: pausing waits for the task's current turn to end, and
    // flush-start makes a push that blocks downstream return.
    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    PushToAll(st, flushStart);
  }
  gst_pad_pause_task(self->sinkpad);
  GST_PAD_STREAM_LOCK(self->sinkpad);
  if (!st.session) {  // push mode before the whole recording came
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return FALSE;
  }
  const VIDEO_DESCRIPTION& v = st.session->Video();
  GstSegment segment = st.segment;
  gboolean update = FALSE;
  gst_segment_do_seek(&segment, rate, format, flags, startType, start, stopType, stop, &update);

  const int64_t first = std::min<int64_t>(FrameAt(v, segment.start), v.frameCount);
  // The last frame is exclusive: at 25 frames/s a stop of 2 s asks FrameAt for 1.999999999 s, gets
  // 49 and gives 50. A stop of 0 is taken apart because stop - 1 would wrap round in the unsigned
  // time.
  int64_t last = v.frameCount;
  if (GST_CLOCK_TIME_IS_VALID(segment.stop)) {
    last = segment.stop == 0 ? 0 : std::min<int64_t>(FrameAt(v, segment.stop - 1) + 1, v.frameCount);
  }
  // The segment begins where the frame's picture or its sound does,
  // whichever is earlier, so nothing of the frame is clipped.
  GstClockTime begin = TimeOfFrame(v, first);
  for (size_t i = 0; i < st.audioCount; ++i) {
    // -1 makes PushFrameSound ask the session for the first sample of the new frame; clearing
    // ended lets a stream that had run out sound again.
    st.audio[i].nextSample = -1;
    st.audio[i].ended = false;
    const int64_t sample = st.session->FirstSample(first, i);
    if (sample >= 0) begin = std::min(begin, TimeOfSample(st.audio[i].description, sample));
  }
  segment.start = begin;
  segment.time = begin;
  segment.position = begin;
  if (flush) {
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    PushToAll(st, flushStop);
    // Forgets the flushing results the pads returned meanwhile; they would otherwise count in the
    // next combined result.
    gst_flow_combiner_reset(st.combiner);
  }
  GST_OBJECT_LOCK(self);
  st.segment = segment;
  st.position = begin;
  GST_OBJECT_UNLOCK(self);
  st.nextFrame = first;
  // A stop at or before the start gives an empty range, so DemuxLoop goes straight to its end
  // handling.
  st.stopFrame = std::max(first, last);
  st.needSegment = true;
  st.seqnum = seqnum;
  // The first frame after the seek then counts as a recording start: its tags go out again and its
  // buffer is marked discontinuous.
  st.havePrevious = false;
  if (flags & GST_SEEK_FLAG_SEGMENT) {
    GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, begin);
    gst_message_set_seqnum(message, seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
  }
  GST_DEBUG_OBJECT(self, "seek to frame %" G_GINT64_FORMAT " up to %" G_GINT64_FORMAT, first, st.stopFrame);
  // The task takes the same stream lock, so its first turn waits until the unlock below.
  StartTask(self);
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  return TRUE;
}

}  // namespace

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    const gboolean done = HandleSeek(self, event);
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(parent);
  DemuxState& st = *self->state;
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      GST_OBJECT_LOCK(self);
      const GstClockTime position = st.position;
      GST_OBJECT_UNLOCK(self);
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(position));
      return TRUE;
    }
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, nullptr);
      GST_OBJECT_LOCK(self);
      const GstClockTime duration = st.duration;
      GST_OBJECT_UNLOCK(self);
      if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(duration)) return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(duration));
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      GST_OBJECT_LOCK(self);
      const GstClockTime duration = st.duration;
      GST_OBJECT_UNLOCK(self);
      const bool known = GST_CLOCK_TIME_IS_VALID(duration);
      // Until OpenRecording has set the duration the answer is not seekable, with -1 as the
      // unknown end.
      gst_query_set_seeking(query, GST_FORMAT_TIME, known, 0, known ? static_cast<gint64>(duration) : -1);
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

}  // namespace qel::gst::demux
