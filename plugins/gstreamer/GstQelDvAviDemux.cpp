// The element qeldvavidemux.
//
// Scheduling: where upstream can be pulled from at any position (filesrc,
// a seekable queue2), the sink pad works in pull mode and the library
// reads the recording through gst_pad_pull_range; otherwise the pushed
// buffers are collected (kept, not copied) until upstream's end of stream
// and the recording is opened on them, so an AVI whose index lies at its
// end reads the same either way. Either way one task on the sink pad
// pushes frame after frame: the picture or stored frame on video_0, then
// the sound of the same frame on each audio pad.
//
// What the parts share, and their threads: DemuxState.h.
#include "GstQelDvAviDemux.h"

#include "DemuxState.h"

// Defines the element type with its pad templates and properties, the sink pad's callbacks and the
// state changes. Activation of the sink pad chooses the mode: in pull mode the task starts at
// once, in push mode SinkChain fills the collected source and the end-of-stream event starts the
// task. The callbacks share one DemuxState, allocated in init and deleted in Finalize. ResetState
// returns it to its starting values on the way up to PAUSED and again on the way back to READY, so
// one element can read several recordings in turn.
GST_DEBUG_CATEGORY(qeldvavidemux_debug);
#define GST_CAT_DEFAULT qeldvavidemux_debug

using qel::gst::demux::AudioPad;
using qel::gst::demux::DemuxState;

// Also defines gst_qel_dv_avi_demux_parent_class, through which ChangeState and Finalize chain up.
G_DEFINE_TYPE(GstQelDvAviDemux, gst_qel_dv_avi_demux, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(qeldvavidemux, "qeldvavidemux", GST_RANK_SECONDARY, GST_TYPE_QEL_DV_AVI_DEMUX);

// Raw DV is taken with systemstream=true only, while video_0 gives DV with systemstream=false, so
// the stored frames this element puts out do not match its own sink pad.
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-msvideo; video/x-dv, systemstream = (boolean) true"));

// Must cover whatever StreamCaps.cpp builds for this pad: a format added to its list belongs here
// too.
static GstStaticPadTemplate video_template = GST_STATIC_PAD_TEMPLATE(
    "video_0", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format = (string) { I420, Y41B, YUY2, UYVY, RGB, BGR, BGRA, GRAY8 }, "
                    "width = (int) 720, height = (int) { 480, 576 }, framerate = (fraction) { 25/1, 30000/1001 }; "
                    "video/x-dv, systemstream = (boolean) false, width = (int) 720, height = (int) { 480, 576 }, "
                    "framerate = (fraction) { 25/1, 30000/1001 }"));

static GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                                            "rate = (int) [ 1, MAX ], channels = (int) [ 1, 8 ]"));

namespace {

// GObject property ids begin at 1, so PROP_0 only holds the place of zero.
enum {
  PROP_0,
  PROP_DECODE,
  PROP_THREADS,
  PROP_DAMAGE_MESSAGES,
};

GstQelDvAviDemux* DemuxOf(GstObject* parent) { return GST_QEL_DV_AVI_DEMUX(parent); }

// Owns `buffer` on both paths: it is released here or its reference passes to the collected
// source. GST_FLOW_EOS tells upstream to stop sending.
GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  GstQelDvAviDemux* self = DemuxOf(parent);
  if (self->state->session) {  // the recording is open: nothing more belongs to it
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  self->state->collected.Append(buffer);
  return GST_FLOW_OK;
}

// Owns `event` and releases it without calling the default handler, which would forward it to the
// source pads. Once a session exists or opening has failed, a further end of stream starts
// nothing.
gboolean SinkEvent(GstPad*, GstObject* parent, GstEvent* event) {
  GstQelDvAviDemux* self = DemuxOf(parent);
  // The demuxer makes its own stream: upstream's segment (in bytes), caps,
  // tags and flushes stay here.
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !self->state->session && !self->state->openFailed) {
    GST_DEBUG_OBJECT(self, "%" G_GUINT64_FORMAT " bytes collected", self->state->collected.Size());
    qel::gst::demux::StartTask(self);
  }
  gst_event_unref(event);
  return TRUE;
}

gboolean SinkActivate(GstPad* sinkpad, GstObject*) {
  GstQuery* query = gst_query_new_scheduling();
  bool pull = false;
  if (gst_pad_peer_query(sinkpad, query)) {
    // Pull mode alone is not enough: the library reads at any position, so upstream must be
    // seekable as well. An unanswered query leaves `pull` false, and the data is then collected in
    // push mode.
    pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  }
  gst_query_unref(query);
  return gst_pad_activate_mode(sinkpad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

// Called for both activation and deactivation. Stopping the task also waits for its function to
// return, so no frame is being worked on once the pad is inactive. On activation pullMode is set
// before the task starts.
gboolean SinkActivateMode(GstPad* sinkpad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstQelDvAviDemux* self = DemuxOf(parent);
  if (!active) return gst_pad_stop_task(sinkpad);
  self->state->pullMode = mode == GST_PAD_MODE_PULL;
  if (self->state->pullMode) qel::gst::demux::StartTask(self);
  return TRUE;
}

// Needs the task stopped, since it frees what the task works with. ChangeState calls it only where
// the sink pad is inactive.
void ResetState(GstQelDvAviDemux* self) {
  DemuxState& st = *self->state;
  // Comes before videoPad and the audio entries are cleared, as the pads are found through the
  // state.
  qel::gst::demux::ForEachSourcePad(st, [self](GstPad* pad) { gst_element_remove_pad(GST_ELEMENT(self), pad); });
  if (st.combiner) gst_flow_combiner_free(st.combiner);
  st.combiner = nullptr;
  // The session goes before the two byte sources, because its decoder was opened on one of them
  // and the source must outlive it.
  st.session.reset();
  st.pulled.reset();
  st.collected.Clear();
  st.openFailed = false;
  st.videoPad = nullptr;
  for (AudioPad& a : st.audio) a = AudioPad();
  st.audioCount = 0;
  st.picture = {"", 0, 0};
  st.pictureSize = 0;
  gst_segment_init(&st.segment, GST_FORMAT_TIME);
  st.needSegment = true;
  st.seqnum = 0;
  st.nextFrame = 0;
  st.stopFrame = 0;
  st.havePrevious = false;
  st.fieldOrder = DVFACTS_FIELDS_UNKNOWN;
  // Unlike the fields above, position and duration are written under the object lock.
  GST_OBJECT_LOCK(self);
  st.position = 0;
  st.duration = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(self);
}

// The parent's change_state activates the pads on the way up, which may already start the task, so
// the reset comes before it. On the way down the parent deactivates the pads and so stops the
// task, and the reset comes after.
GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ResetState(self);
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_qel_dv_avi_demux_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) ResetState(self);
  return ret;
}

// The object lock keeps a change by an application thread apart from GetProperty on another.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_DECODE: self->decode = g_value_get_boolean(value); break;
    case PROP_THREADS: self->threads = g_value_get_boolean(value); break;
    case PROP_DAMAGE_MESSAGES: self->damageMessages = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_DECODE: g_value_set_boolean(value, self->decode); break;
    case PROP_THREADS: g_value_set_boolean(value, self->threads); break;
    case PROP_DAMAGE_MESSAGES: g_value_set_boolean(value, self->damageMessages); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

// The combiner is a plain pointer that has to be freed by hand before the state; after a
// ResetState it is null. The parent's finalize comes last, as it ends the life of the instance
// itself.
void Finalize(GObject* object) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(object);
  if (self->state->combiner) gst_flow_combiner_free(self->state->combiner);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(gst_qel_dv_avi_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_qel_dv_avi_demux_class_init(GstQelDvAviDemuxClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  // Static strings lets GObject keep pointers to the literals instead of copying them;
  // mutable-ready tells applications to set these properties in READY or below.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
  g_object_class_install_property(
      object, PROP_DECODE,
      g_param_spec_boolean("decode", "Decode",
                           "Decoded pictures (video/x-raw) on video_0, or the stored DV frames byte for byte "
                           "(video/x-dv, systemstream=false)",
                           TRUE, flags));
  g_object_class_install_property(
      object, PROP_THREADS,
      g_param_spec_boolean("threads", "Threads",
                           "Decode each picture's DIF sequences on several threads (one per processor)", FALSE,
                           flags));
  g_object_class_install_property(
      object, PROP_DAMAGE_MESSAGES,
      g_param_spec_boolean("damage-messages", "Damage messages",
                           "Post an element message (qeldvavi-frame-damage) for every frame with damage", TRUE,
                           flags));
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &video_template);
  gst_element_class_add_static_pad_template(element, &audio_template);
  gst_element_class_set_static_metadata(
      element, "DV AVI and raw DV demuxer and decoder", "Codec/Demuxer",
      "Reads DV recordings in type-1 and type-2 AVI files and raw DV streams: pictures or stored frames with their "
      "time codes, and the sound exact to the sample",
      "QelDvAviEngine");
  element->change_state = ChangeState;
  GST_DEBUG_CATEGORY_INIT(qeldvavidemux_debug, "qeldvavidemux", 0, "DV AVI and raw DV demuxer");
}

// Runs for each new instance. The state comes first, since the pad callbacks use it without a null
// check.
static void gst_qel_dv_avi_demux_init(GstQelDvAviDemux* self) {
  self->state = new DemuxState();
  gst_segment_init(&self->state->segment, GST_FORMAT_TIME);
  // These three must agree with the defaults given to the property specs in class_init.
  self->decode = TRUE;
  self->threads = FALSE;
  self->damageMessages = TRUE;
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sinkpad, SinkActivate);
  gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
  gst_pad_set_chain_function(self->sinkpad, SinkChain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  // The element takes over the pad's floating reference, so self->sinkpad is a borrowed pointer
  // and is not released in Finalize.
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}
