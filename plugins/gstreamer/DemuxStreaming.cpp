// The streaming of qeldvavidemux: the recording opened on its byte source,
// the source pads made and their caps negotiated, then one frame per turn
// of the task on the sink pad: the picture or stored frame on video_0 with
// its time code, recording start and damage, then the frame's sound on
// each audio pad.
#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "DemuxState.h"
#include "FrameMarks.h"

// Runs the demuxer as turns of DemuxLoop on the sink pad's task. The first turn opens the
// recording and makes and negotiates the pads; each turn then sends a pending segment and pushes
// one frame, picture before sound, until stopFrame, where sound tails and an end event close the
// run. nextFrame, stopFrame, needSegment and each pad's nextSample carry the place between turns,
// and a seek rewrites them while the task is paused. Buffer push results go through one flow
// combiner, so one unlinked pad does not stop the others.
#define GST_CAT_DEFAULT qeldvavidemux_debug

namespace qel::gst::demux {
namespace {

GstPad* MakeSourcePad(GstQelDvAviDemux* self, const char* templateName, const char* name, guint groupId);

// The caps of the video pad from what downstream accepts, in the order of
// our preference (the native planar format first); false when it accepts
// none.
bool NegotiateVideo(GstQelDvAviDemux* self) {
  DemuxState& st = *self->state;
  const VIDEO_DESCRIPTION& v = st.session->Video();
  GstCaps* ours = self->decode ? qel::gst::DecodedVideoCaps(v, st.fieldOrder) : qel::gst::StoredVideoCaps(v);
  // A pad without a peer gets the filter back, here ours, so negotiation also succeeds before
  // anything is linked.
  GstCaps* peer = gst_pad_peer_query_caps(st.videoPad, ours);
  GstCaps* caps = gst_caps_intersect_full(ours, peer, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(peer);
  gst_caps_unref(ours);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    return false;
  }
  caps = gst_caps_fixate(caps);
  if (self->decode) {
    const char* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
    if (!qel::gst::PictureFormatNamed(name, v, &st.picture)) {
      gst_caps_unref(caps);
      return false;
    }
    st.pictureSize = DvVideoPictureSize(st.picture.code, st.picture.flags, v.is625_50);
  } else {
    st.pictureSize = DVENGINE_FRAME_SIZE_625;  // room for a frame of either system
  }
  GST_DEBUG_OBJECT(self, "video caps %" GST_PTR_FORMAT, caps);
  GstCaps* current = gst_pad_get_current_caps(st.videoPad);
  // Equal caps are not set again, so a reconfigure that changes nothing sends no new caps event
  // downstream.
  const bool same = current && gst_caps_is_equal(current, caps);
  if (current) gst_caps_unref(current);
  const bool set = same || gst_pad_set_caps(st.videoPad, caps);
  gst_caps_unref(caps);
  return set;
}

// Opens the session on the pulled source or, in push mode, on the collected bytes, then makes the
// pads. DemuxLoop calls it while there is no session; each false return has posted its error, and
// DemuxLoop then sets openFailed so that it is not tried again. A failed negotiation returns with
// the session and the pads already in place.
bool OpenRecording(GstQelDvAviDemux* self) {
  DemuxState& st = *self->state;
  qel::recording::IByteSource* source = &st.collected;
  if (st.pullMode) {
    st.pulled.reset(new qel::gst::CPulledSource(self->sinkpad));
    if (!st.pulled->Measure()) {
      GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("Upstream does not tell the size of the recording."), (nullptr));
      return false;
    }
    source = st.pulled.get();
  }
  // Held locally until Open succeeds, because DemuxLoop and HandleSeek take a non-null st.session
  // for an open recording.
  std::unique_ptr<qel::gst::CRecordingSession> session(new qel::gst::CRecordingSession());
  const uint32_t result = session->Open(*source);
  if (result != DVAVI_OK) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This is no DV recording the library can read."),
                      ("open: result 0x%08x", result));
    return false;
  }
  st.session = std::move(session);
  const VIDEO_DESCRIPTION& v = st.session->Video();
  GST_OBJECT_LOCK(self);
  // The end of the last frame: 300 frames at 30000/1001 give 10.01 s. Written under the object
  // lock because queries read it from other threads.
  st.duration = TimeOfFrame(v, v.frameCount);
  GST_OBJECT_UNLOCK(self);
  // The first frame is read ahead because the decoded caps need its field order before any frame
  // is pushed; if its facts cannot be had, the order stays as it was.
  if (st.session->ReadForFacts(0)) {
    DV_FRAME_FACTS facts;
    if (st.session->Facts(st.session->HeldFrame(), st.session->HeldFrameSize(), &facts) == DVENGINE_OK) {
      st.fieldOrder = facts.fieldOrder;
    }
  }
  gst_segment_init(&st.segment, GST_FORMAT_TIME);
  st.segment.duration = st.duration;
  st.nextFrame = 0;
  st.stopFrame = v.frameCount;
  st.needSegment = true;

  // The pads: stream-start first, then added (downstream links them), then
  // their caps from what downstream accepts.
  st.combiner = gst_flow_combiner_new();
  const guint groupId = gst_util_group_id_next();
  st.videoPad = MakeSourcePad(self, "video_0", "video_0", groupId);
  const std::vector<AUDIO_DESCRIPTION>& audio = st.session->Audio();
  st.audioCount = std::min(audio.size(), kMaxAudioPads);
  for (size_t i = 0; i < st.audioCount; ++i) {
    gchar* name = g_strdup_printf("audio_%u", static_cast<unsigned>(i));
    st.audio[i].description = audio[i];
    st.audio[i].pad = MakeSourcePad(self, "audio_%u", name, groupId);
    g_free(name);
  }
  gst_pad_check_reconfigure(st.videoPad);  // a new pad is marked; its caps come now
  if (!NegotiateVideo(self)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes none of the picture formats."), (nullptr));
    return false;
  }
  for (size_t i = 0; i < st.audioCount; ++i) {
    GstCaps* caps = qel::gst::SoundCaps(st.audio[i].description);
    gst_pad_set_caps(st.audio[i].pad, caps);
    gst_caps_unref(caps);
  }
  gst_element_no_more_pads(GST_ELEMENT(self));
  return true;
}

// In a type-2 AVI the sound is a stream of its own beside the frames; the other kinds carry it
// inside the DV frames.
bool SoundInFrames(const DemuxState& st) { return st.session->Kind() != DVAVI_RECORDING_AVI_TYPE2; }

void PushRecordingTags(DemuxState& st, const DV_FRAME_FACTS& facts) {
  gst_pad_push_event(st.videoPad, gst_event_new_tag(qel::gst::RecordingTags(st.session->Kind(), facts, nullptr, false)));
  for (size_t i = 0; i < st.audioCount; ++i) {
    gst_pad_push_event(st.audio[i].pad, gst_event_new_tag(qel::gst::RecordingTags(
                                            st.session->Kind(), facts, &st.audio[i].description, SoundInFrames(st))));
  }
}

// The combined result is not-linked only when every pad is unlinked, and end of stream only when
// each pad is at its end or unlinked; an error or flushing comes through at once. A recording with
// just its sound linked therefore plays on.
GstFlowReturn Combine(DemuxState& st, GstPad* pad, GstFlowReturn ret) {
  return gst_flow_combiner_update_pad_flow(st.combiner, pad, ret);
}

// The sound of stream `a` from its next sample to `end` (exclusive) as one
// buffer; a failed read gives silence of that length (a GAP buffer), so the
// stream keeps its time.
GstFlowReturn PushSound(GstQelDvAviDemux* self, AudioPad& a, int64_t start, int64_t end, bool discont,
                        bool* endOfStream) {
  DemuxState& st = *self->state;
  const AUDIO_DESCRIPTION& d = a.description;
  // At most one second goes into a buffer: at 48000 Hz a tail of 60000 samples, if read in full,
  // takes two calls, 48000 and then 12000.
  const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(end - start, d.sampleRate));
  const gsize bytesPerSample = d.channels * 2u;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * bytesPerSample, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  uint32_t delivered = 0;
  const uint32_t result = st.session->Sound(static_cast<size_t>(&a - st.audio), start, count, map.data, &delivered);
  *endOfStream = result == DVAVI_W_ENDOFSTREAM || (qel::gst::CameWithData(result) && delivered == 0);
  if (!qel::gst::CameWithData(result)) {
    GST_WARNING_OBJECT(self, "sound at sample %" G_GINT64_FORMAT ": result 0x%08x, silence instead", start, result);
    std::fill(map.data, map.data + map.size, 0);
    delivered = count;
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_GAP);
  }
  gst_buffer_unmap(buffer, &map);
  // Nothing delivered is no error: nextSample stays put, which the callers' loops read as no
  // progress.
  if (delivered == 0) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  }
  gst_buffer_set_size(buffer, delivered * bytesPerSample);
  GST_BUFFER_PTS(buffer) = TimeOfSample(d, start);
  // Taken between two rounded times instead of from the count, so that a buffer ends exactly where
  // the next one begins.
  GST_BUFFER_DURATION(buffer) = TimeOfSample(d, start + delivered) - GST_BUFFER_PTS(buffer);
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(start);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(start + delivered);
  if (discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  a.nextSample = start + delivered;
  return Combine(st, a.pad, gst_pad_push(a.pad, buffer));
}

// After the last frame: the sound the streams hold beyond the frames'
// share, up to where the library finds their end (a second past the stated
// count at most), as `dvavi audio` reads it.
GstFlowReturn PushSoundTails(GstQelDvAviDemux* self) {
  DemuxState& st = *self->state;
  GstFlowReturn ret = GST_FLOW_OK;
  for (size_t i = 0; i < st.audioCount; ++i) {
    AudioPad& a = st.audio[i];
    const int64_t limit = a.description.sampleCount + a.description.sampleRate;
    // nextSample is still -1 after a seek straight to the end, with no frame pushed since; there
    // is then no known place for a tail to go on from.
    while (!a.ended && a.nextSample >= 0 && a.nextSample < limit) {
      bool endOfStream = false;
      const int64_t before = a.nextSample;
      ret = PushSound(self, a, a.nextSample, limit, false, &endOfStream);
      if (ret != GST_FLOW_OK && ret != GST_FLOW_NOT_LINKED) return ret;
      if (endOfStream || a.nextSample == before) a.ended = true;
    }
    a.ended = true;
  }
  return ret;
}

// The sound of `frame` on every audio pad.
GstFlowReturn PushFrameSound(GstQelDvAviDemux* self, int64_t frame, bool discont) {
  DemuxState& st = *self->state;
  GstFlowReturn ret = GST_FLOW_OK;
  for (size_t i = 0; i < st.audioCount; ++i) {
    AudioPad& a = st.audio[i];
    if (a.ended) continue;
    // Goes on where the last frame's share ended; after a seek, when nextSample is -1, the session
    // names the frame's first sample.
    int64_t start = a.nextSample >= 0 ? a.nextSample : st.session->FirstSample(frame, i);
    // The share ends where the next frame's begins, so its length can vary: 48000 Hz at 30000/1001
    // frames/s averages 1601.6 samples a frame.
    const int64_t end = st.session->FirstSample(frame + 1, i);
    if (start < 0 || end < 0) {
      a.nextSample = end;  // nothing known of this frame's sound
      continue;
    }
    bool endOfStream = false;
    while (start < end && !endOfStream) {
      ret = PushSound(self, a, start, end, discont, &endOfStream);
      if (ret != GST_FLOW_OK && ret != GST_FLOW_NOT_LINKED) return ret;
      if (a.nextSample <= start) break;
      start = a.nextSample;
      discont = false;
    }
    if (endOfStream) a.ended = true;
    a.nextSample = end;
  }
  return ret;
}

void PostDamage(GstQelDvAviDemux* self, int64_t frame, GstClockTime pts, const uint8_t* bytes, uint32_t size,
                uint32_t factsResult, const DV_FRAME_FACTS& facts) {
  DV_FRAME_DAMAGE damage;
  // Without bytes, or when the library gives no damage, a fresh record replaces whatever was
  // there, so nothing half filled in reaches the message.
  if (bytes == nullptr || self->state->session->Damage(bytes, size, &damage) != DVENGINE_OK) damage = DV_FRAME_DAMAGE();
  GstStructure* s = qel::gst::DamageStructure(frame, pts, factsResult, facts, damage);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// One frame: its picture or stored bytes on video_0, then its sound.
GstFlowReturn PushFrame(GstQelDvAviDemux* self) {
  DemuxState& st = *self->state;
  const VIDEO_DESCRIPTION& v = st.session->Video();
  const int64_t frame = st.nextFrame;
  const GstClockTime pts = TimeOfFrame(v, frame);
  // The difference of two rounded starts: at 30000/1001 frames 0 and 1 last 33366667 ns and frame
  // 2 lasts 33366666 ns, so frames abut without drift.
  const GstClockTime duration = TimeOfFrame(v, frame + 1) - pts;

  if (gst_pad_check_reconfigure(st.videoPad) && !NegotiateVideo(self)) {
    // The check above cleared the mark; setting it again makes the next attempt negotiate instead
    // of pushing with the old caps.
    gst_pad_mark_reconfigure(st.videoPad);
    return GST_FLOW_NOT_NEGOTIATED;
  }

  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, st.pictureSize, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  uint32_t result = DVAVI_OK;
  uint32_t size = st.pictureSize;
  const uint8_t* factsBytes = nullptr;
  uint32_t factsSize = 0;
  if (self->decode) {
    const uint32_t flags = st.picture.flags | (self->threads ? DVVIDEO_FLAG_THREADS : 0u);
    // The frame is read once, for its facts and its picture; one the codec
    // cannot decode (no DV, the other system, cut short) goes to the
    // decoder, which puts the picture of a decodable frame before it in
    // its place.
    result = DVAVI_E_FRAMEREAD;
    if (st.session->ReadForFacts(frame)) {
      factsBytes = st.session->HeldFrame();
      factsSize = st.session->HeldFrameSize();
      result = st.session->DecodeHeld(st.picture.code, flags, map.data, st.pictureSize);
    }
    if (!qel::gst::CameWithData(result)) {
      result = st.session->Picture(frame, st.picture.code, flags, map.data, st.pictureSize);
    }
  } else {
    result = st.session->Stored(frame, map.data, st.pictureSize, &size);
    factsBytes = map.data;
    factsSize = size;
  }
  // Without frame bytes the facts stay zero and the result is not-DV, which HasDamage counts as
  // damage.
  DV_FRAME_FACTS facts{};
  const uint32_t factsResult =
      factsBytes ? st.session->Facts(factsBytes, factsSize, &facts) : static_cast<uint32_t>(DVENGINE_E_NOTDV);
  const bool damaged = self->damageMessages && qel::gst::HasDamage(factsResult, facts);
  if (damaged) PostDamage(self, frame, pts, factsBytes, factsSize, factsResult, facts);
  // Unmapped only now: in stored mode factsBytes points into the map, and the facts and the damage
  // are read from it.
  gst_buffer_unmap(buffer, &map);

  const bool starts = qel::gst::StartsRecording(st.havePrevious ? &st.previous : nullptr, facts);
  // The tags go ahead of the buffer, so downstream has them when the recording's first frame
  // arrives.
  if (starts) PushRecordingTags(st, facts);
  st.previous = facts;
  st.havePrevious = true;

  GstFlowReturn ret;
  if (!qel::gst::CameWithData(result)) {
    // No picture (the frame cannot be read): a gap in its place.
    GST_WARNING_OBJECT(self, "frame %" G_GINT64_FORMAT ": result 0x%08x, a gap instead", frame, result);
    gst_buffer_unref(buffer);
    gst_pad_push_event(st.videoPad, gst_event_new_gap(pts, duration));
    // Pushing an event gives no flow result, so flushing is read from the pad itself; otherwise
    // the loop would run on through a flush.
    ret = GST_PAD_IS_FLUSHING(st.videoPad) ? GST_FLOW_FLUSHING : GST_FLOW_OK;
  } else {
    gst_buffer_set_size(buffer, size);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(frame);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(frame + 1);
    if (starts) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    if (factsResult == DVENGINE_OK) qel::gst::AddTimeCode(buffer, facts, v);
    ret = Combine(st, st.videoPad, gst_pad_push(st.videoPad, buffer));
  }
  // On any other result the frame's sound is left out and nextFrame stays on this frame.
  if (ret != GST_FLOW_OK) return ret;

  ret = PushFrameSound(self, frame, starts);
  GST_OBJECT_LOCK(self);
  st.position = pts;
  st.segment.position = pts;
  GST_OBJECT_UNLOCK(self);
  st.nextFrame = frame + 1;
  return ret;
}

// Runs before the first frame and again after a seek, as downstream needs the segment before the
// buffers it times. seqnum is 0 until a seek sets it; until then the event keeps the number it was
// made with.
void PushSegment(DemuxState& st) {
  GstEvent* event = gst_event_new_segment(&st.segment);
  if (st.seqnum) gst_event_set_seqnum(event, st.seqnum);
  PushToAll(st, event);
  st.needSegment = false;
}

// One turn of the task, called again and again until it pauses itself. GST_FLOW_OK asks for
// another turn; any other result pauses the task first and is then told downstream. Flushing
// pauses without a word, since a seek starts the task again.
void DemuxLoop(GstPad* sinkpad) {
  GstQelDvAviDemux* self = GST_QEL_DV_AVI_DEMUX(GST_PAD_PARENT(sinkpad));
  DemuxState& st = *self->state;
  GstFlowReturn ret = GST_FLOW_OK;
  if (!st.session) {
    if (st.openFailed || !OpenRecording(self)) {
      st.openFailed = true;
      gst_pad_pause_task(sinkpad);
      // The error is posted; a pad already made hears the end too.
      if (st.videoPad) PushToAll(st, gst_event_new_eos());
      return;
    }
  }
  if (st.needSegment) PushSegment(st);
  if (st.nextFrame < st.stopFrame) {
    ret = PushFrame(self);
  } else {
    // Only a run to the recording's last frame gets the tails; a seek with an earlier stop ends
    // with the sound of its own last frame.
    if (st.stopFrame == st.session->Video().frameCount) ret = PushSoundTails(self);
    if (ret == GST_FLOW_OK || ret == GST_FLOW_NOT_LINKED) ret = GST_FLOW_EOS;
  }
  if (ret == GST_FLOW_OK) return;

  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
  gst_pad_pause_task(sinkpad);
  if (ret == GST_FLOW_EOS) {
    // A segment seek ends with segment-done in place of end of stream, so the application can go
    // on with another seek without flushing. If no stop was set, the duration is reported.
    if (st.segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
      const gint64 stop = GST_CLOCK_TIME_IS_VALID(st.segment.stop) ? st.segment.stop : st.duration;
      GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
      gst_message_set_seqnum(message, st.seqnum);
      gst_element_post_message(GST_ELEMENT(self), message);
      GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
      gst_event_set_seqnum(event, st.seqnum);
      PushToAll(st, event);
    } else {
      GstEvent* event = gst_event_new_eos();
      if (st.seqnum) gst_event_set_seqnum(event, st.seqnum);
      PushToAll(st, event);
    }
  } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
    // Reached for not-linked and for results below end of stream, which are errors; flushing lies
    // between the two and is left out.
    GST_ELEMENT_FLOW_ERROR(self, ret);
    PushToAll(st, gst_event_new_eos());
  }
}

// Makes, activates and adds one source pad; the combiner must exist already. The pad is active
// before stream-start is pushed, since an inactive pad refuses events, and the sticky event then
// waits on it for a peer. templateName is the pattern, such as audio_%u, and name the pad itself,
// such as audio_0. The element owns the pad, so the returned pointer is borrowed.
GstPad* MakeSourcePad(GstQelDvAviDemux* self, const char* templateName, const char* name, guint groupId) {
  GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), templateName);
  GstPad* pad = gst_pad_new_from_template(templ, name);
  gst_pad_set_event_function(pad, SourceEvent);
  gst_pad_set_query_function(pad, SourceQuery);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  gchar* streamId = gst_pad_create_stream_id(pad, GST_ELEMENT(self), name);
  GstEvent* start = gst_event_new_stream_start(streamId);
  gst_event_set_group_id(start, groupId);
  gst_pad_push_event(pad, start);
  g_free(streamId);
  gst_element_add_pad(GST_ELEMENT(self), pad);
  gst_flow_combiner_add_pad(self->state->combiner, pad);
  return pad;
}

}  // namespace

void PushToAll(DemuxState& st, GstEvent* event) {
  // Each push uses up one reference, so every pad gets its own and the caller's is dropped at the
  // end; with no pads the event is simply released.
  ForEachSourcePad(st, [event](GstPad* pad) { gst_pad_push_event(pad, gst_event_ref(event)); });
  gst_event_unref(event);
}

void StartTask(GstQelDvAviDemux* self) {
  // Also resumes a paused task, which is how a seek plays on after the end of the stream.
  gst_pad_start_task(self->sinkpad, reinterpret_cast<GstTaskFunction>(DemuxLoop), self->sinkpad, nullptr);
}

}  // namespace qel::gst::demux
