// The element qeldvavidemux in pipelines (pull mode from filesrc, push mode
// through a GstHarness), held to what the fixtures are: their frames' bytes,
// ffmpeg's extraction of their sound, the library's own pictures and the
// frames' time codes as dvavi reads them.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::test;

const fs::path kData = QEL_TEST_DATA_DIR;

// Googletest calls SetUp once, before the first test. The variables must be set before gst_init,
// because GStreamer reads them while it builds its plugin registry during initialisation.
class GStreamerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The plugin of this build, not one installed.
    g_setenv("GST_PLUGIN_PATH", QEL_GST_PLUGIN_DIR, TRUE);
    // A registry file in the build directory keeps the tests off the user's own plugin cache: they
    // neither read it nor change it.
    g_setenv("GST_REGISTRY", QEL_TEST_BINARY_DIR "/gst-test-registry.bin", TRUE);
    // The registry is made in this process: a plugin scanner, uninstrumented,
    // could not load a sanitizer build of the plugin.
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(nullptr, nullptr);
  }
};
// This initializer runs before main, so the environment is registered by the time the tests start.
// Googletest takes ownership of the object and deletes it, so nothing here may free it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GStreamerEnvironment);

// What one source pad of the demuxer pushed, in order.
struct PadItem {
  // One of the two pointers is set and the other stays null. The item has no destructor of its
  // own: the reference it carries is dropped by PadRecord.
  GstBuffer* buffer = nullptr;  // a buffer, or
  GstEvent* event = nullptr;    // a tag, segment or end-of-stream event
};

// Owns one reference on each recorded buffer and event and one on the caps. Use it by reference: a
// copy would hold the same pointers without references of its own, and both destructors would
// release them.
struct PadRecord {
  std::vector<PadItem> items;
  GstCaps* caps = nullptr;

  ~PadRecord() {
    for (PadItem& i : items) {
      if (i.buffer) gst_buffer_unref(i.buffer);
      if (i.event) gst_event_unref(i.event);
    }
    if (caps) gst_caps_unref(caps);
  }
  // Buffers after the last segment event (the one of the latest seek).
  std::vector<GstBuffer*> BuffersOfLastSegment() const {
    // With the items segment, buffer, buffer, segment, buffer, this ends at 4 and only the last
    // buffer is returned. Without a segment event it stays 0 and all buffers count. The pointers
    // returned are borrowed and live as long as the record.
    size_t from = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].event && GST_EVENT_TYPE(items[i].event) == GST_EVENT_SEGMENT) from = i + 1;
    }
    std::vector<GstBuffer*> out;
    for (size_t i = from; i < items.size(); ++i) {
      if (items[i].buffer) out.push_back(items[i].buffer);
    }
    return out;
  }
  // Joins the payloads of the last segment only, so that what was pushed for preroll before a seek
  // does not mix with what came after it.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (GstBuffer* b : BuffersOfLastSegment()) {
      // The old size is the write offset. It is taken before the resize and data() after it,
      // because growing the vector may move its storage.
      const size_t at = out.size();
      out.resize(at + gst_buffer_get_size(b));
      gst_buffer_extract(b, 0, out.data() + at, gst_buffer_get_size(b));
    }
    return out;
  }
};

// filesrc ! qeldvavidemux, each pad through a queue (and a caps filter
// when asked) to a fakesink; every buffer and event the demuxer pushes is
// recorded at its pad.
class DemuxPipeline {
 public:
  // Only filesrc and the demuxer are linked here. The demuxer has no source pads yet, so PadAdded
  // builds each branch later. The signals are connected while the pipeline has not been started,
  // so no pad can appear unnoticed.
  DemuxPipeline(const fs::path& file, const std::string& properties, const std::string& videoCaps = "") {
    const std::string description =
        "filesrc location=\"" + file.string() + "\" ! qeldvavidemux name=d " + properties;
    GError* error = nullptr;
    m_pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    m_videoCaps = videoCaps;
    // The lookup returns a new reference, dropped again once the signals are connected. The
    // pipeline keeps the element alive.
    GstElement* demux = gst_bin_get_by_name(GST_BIN(m_pipeline), "d");
    g_signal_connect(demux, "pad-added", G_CALLBACK(&DemuxPipeline::PadAdded), this);
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(&DemuxPipeline::NoMorePads), this);
    gst_object_unref(demux);
  }
  ~DemuxPipeline() {
    // Going to NULL stops the streaming threads. It has to come first, since Probe and PadAdded
    // use this object's map and mutex from those threads.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    for (GstMessage* m : m_messages) gst_message_unref(m);
  }

  GstElement* Pipeline() const { return m_pipeline; }

  // Plays to the end; false on an error message (ADD_FAILURE with it).
  bool RunToEnd() {
    // The result of the state change is not looked at: a failure while starting or streaming
    // arrives as an error message on the bus, and WaitFor turns it into a test failure.
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    return WaitFor(GST_MESSAGE_EOS);
  }
  // To PAUSED, prerolled: the pipeline reaches PAUSED before the demuxer
  // has made its pads, so the wait is for them and then for their sinks.
  bool Pause() {
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    {
      std::unique_lock<std::mutex> hold(m_lock);
      // The predicate also covers the signal having come before the wait began. After 60 seconds
      // without it the wait gives up and the caller sees false.
      if (!m_padsDone.wait_for(hold, std::chrono::seconds(60), [this] { return m_noMorePads; })) return false;
    }
    // The change to PAUSED completes asynchronously, once each fakesink holds its first buffer.
    // This call blocks until then, so queries and seeks that follow meet a prerolled pipeline.
    return gst_element_get_state(m_pipeline, nullptr, nullptr, 60 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  }
  // Takes messages off the bus in order until the wanted one, an error or the timeout. Others are
  // passed over but kept for ElementMessages. The pipeline posts end-of-stream only after all its
  // sinks have reached it, so both sound and picture are complete on success.
  bool WaitFor(GstMessageType wanted) {
    GstBus* bus = gst_element_get_bus(m_pipeline);
    bool ok = false;
    for (;;) {
      // A generous bound only against a hang: the runs take milliseconds.
      GstMessage* m = gst_bus_timed_pop(bus, 60 * GST_SECOND);
      if (!m) {
        ADD_FAILURE() << "no end of stream";
        break;
      }
      const GstMessageType type = GST_MESSAGE_TYPE(m);
      // The popped message belongs to the caller. Storing it hands that reference to m_messages,
      // which the destructor releases, so there is no unref on any path out of the loop.
      m_messages.push_back(m);
      if (type == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        ADD_FAILURE() << "error: " << error->message;
        g_error_free(error);
        break;
      }
      if (type == wanted) {
        ok = true;
        break;
      }
    }
    gst_object_unref(bus);
    return ok;
  }

  // A name not seen before gets an empty record, which shows up in the tests as null caps or no
  // buffers, and also raises PadCount. The lock covers the lookup alone, so read the record after
  // the stream has ended. Map entries do not move when others are added.
  const PadRecord& Pad(const std::string& name) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pads[name];
  }
  // Counts pads as PadAdded entered them, even those that pushed nothing. It is exact as long as
  // Pad has not been asked for a name that does not exist.
  size_t PadCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pads.size();
  }
  // The element messages of the given name, in order.
  std::vector<const GstStructure*> ElementMessages(const char* name) const {
    std::vector<const GstStructure*> out;
    for (GstMessage* m : m_messages) {
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT && gst_message_has_name(m, name)) {
        out.push_back(gst_message_get_structure(m));
      }
    }
    return out;
  }

 private:
  // Runs in the streaming thread for each buffer and downstream event at the demuxer's own pad,
  // ahead of the queue, so the record shows the demuxer's order and not the sinks'. The lock is
  // needed because the test thread reads the same map.
  static GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<DemuxPipeline*>(data);
    gchar* name = gst_pad_get_name(pad);
    std::lock_guard<std::mutex> hold(self->m_lock);
    PadRecord& record = self->m_pads[name];
    g_free(name);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      // The probe only lends the buffer, so a reference is added to keep it after the sink has let
      // go. The extra reference also makes the buffer read-only for elements downstream.
      record.items.push_back({gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)), nullptr});
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
      if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        // Later caps replace earlier ones, so the record ends with the caps in force at the end of
        // the stream. Caps are kept apart from the items and so do not appear in their order.
        if (record.caps) gst_caps_unref(record.caps);
        record.caps = gst_caps_ref(caps);
      } else if (GST_EVENT_TYPE(event) == GST_EVENT_TAG || GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT ||
                 GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        record.items.push_back({nullptr, gst_event_ref(event)});
      }
    }
    return GST_PAD_PROBE_OK;
  }

  static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<DemuxPipeline*>(data);
    {
      gchar* name = gst_pad_get_name(pad);
      std::lock_guard<std::mutex> hold(self->m_lock);
      // Indexing creates the empty record, so a pad is counted even if it never pushes. The
      // surrounding block gives the lock back before the branch is built, because Probe takes the
      // same mutex and it is not recursive.
      self->m_pads[name];
      g_free(name);
    }
    // The probe goes on before the pad is linked, so that the first caps, segment and buffer are
    // recorded as well.
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &DemuxPipeline::Probe, self, nullptr);
    const bool video = g_str_has_prefix(GST_PAD_NAME(pad), "video");
    // Zero means no limit. Each queue gives its sink a thread of its own, and without limits a
    // full queue on one pad cannot block the demuxer while the other sink still waits for its
    // first buffer to preroll.
    std::string branch = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! ";
    // The filter narrows what the peer accepts to one format, so the demuxer has to negotiate that
    // format. Sound branches never get it.
    if (video && !self->m_videoCaps.empty()) branch += "capsfilter caps=\"" + self->m_videoCaps + "\" ! ";
    // Without clock synchronisation the sink takes buffers as fast as they come, not at playing
    // speed.
    branch += "fakesink sync=false";
    // TRUE exposes the queue's unlinked input as a ghost pad of the bin, named sink, which is
    // fetched below for the link.
    GstElement* bin = gst_parse_bin_from_description(branch.c_str(), TRUE, nullptr);
    gst_bin_add(GST_BIN(self->m_pipeline), bin);
    // A new bin starts in the NULL state, even inside a running pipeline, and would refuse data.
    // It must catch up with its parent before buffers arrive.
    gst_element_sync_state_with_parent(bin);
    GstPad* sink = gst_element_get_static_pad(bin, "sink");
    EXPECT_EQ(gst_pad_link(pad, sink), GST_PAD_LINK_OK);
    gst_object_unref(sink);
  }

  static void NoMorePads(GstElement*, gpointer data) {
    auto* self = static_cast<DemuxPipeline*>(data);
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_noMorePads = true;
    self->m_padsDone.notify_all();
  }

  GstElement* m_pipeline = nullptr;
  std::string m_videoCaps;
  // Guards m_pads and m_noMorePads, which streaming threads write. m_messages needs no lock, as
  // only the test's thread touches it.
  std::mutex m_lock;
  std::condition_variable m_padsDone;
  bool m_noMorePads = false;
  std::map<std::string, PadRecord> m_pads;
  std::vector<GstMessage*> m_messages;
};

// The library's own answers, for comparison.
struct Library {
  explicit Library(const fs::path& path) {
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    // The checks here do not stop the test, so d may stay null after a failed open. The code below
    // and the destructor test for that.
    EXPECT_EQ(QelCreateDvAviDecode(&d, Wide(path).c_str(), mode), DVAVI_OK);
    QEL_MEDIA_INFO* info = nullptr;
    if (d) {
      EXPECT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
    }
    if (info) {
      // The values are copied out before the information block is handed back to the library,
      // since its pointers must not be used after that.
      frames = info->videoStreams[0]->frameCount;
      is625_50 = info->videoStreams[0]->is625_50 != 0;
      d->ReleaseMediaInfo(info);
    }
  }
  ~Library() {
    if (d) d->Release();
  }
  std::vector<uint8_t> Picture(int64_t frame, uint32_t format, uint32_t flags) {
    // The buffer has the full size the library computes for this format, so comparing it with a
    // GStreamer buffer also catches a difference in size or row padding.
    std::vector<uint8_t> out(DvVideoPictureSize(format, flags, is625_50));
    unsigned int size = static_cast<unsigned int>(out.size());
    unsigned int code = format;
    EXPECT_EQ(d->GetVideoFrame(frame, out.data(), &size, &code, flags), DVAVI_OK);
    return out;
  }
  int64_t FirstSample(int64_t frame) {
    QEL_RECORDING_FACTS facts;
    EXPECT_EQ(d->GetRecordingFacts(frame, 0, &facts), DVAVI_OK);
    return facts.firstSample;
  }
  CQelDvAviDecode* d = nullptr;
  int64_t frames = 0;
  bool is625_50 = false;
};

// The count is clamped to what is there, so callers may pass the whole size to mean "to the end":
// 10 bytes from 7 with count 10 give 3 bytes. A start at or past the end gives an empty vector,
// and that check keeps the subtraction from wrapping.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  if (from >= bytes.size()) return {};
  count = std::min(count, bytes.size() - from);
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

GstClockTime FrameTime(int64_t frame, int rate, int scale) {
  return gst_util_uint64_scale_ceil(static_cast<guint64>(frame), GST_SECOND * scale, rate);
}

// A type-1 AVI of the frames of a raw DV fixture.
fs::path WrapAsType1(TempDir& dir, const std::vector<uint8_t>& dv, bool is625_50) {
  // Frames are cut at this size, and a remainder shorter than one frame is left out by the
  // division below.
  const uint32_t size = DvStoredFrameSize(is625_50);
  AviLayout layout;
  layout.kind = AviKind::Type1;
  layout.system = is625_50 ? DvSystem::System625_50 : DvSystem::System525_60;
  layout.frameCount = static_cast<uint32_t>(dv.size() / size);
  // The bytes are captured by reference, not copied. That holds because the builder calls this
  // while writing, inside this function, when the caller's vector still exists.
  layout.frameData = [&dv, size](uint32_t f) {
    const auto begin = dv.begin() + static_cast<std::ptrdiff_t>(f) * size;
    return std::vector<uint8_t>(begin, begin + size);
  };
  const fs::path path = dir.File("type1.avi");
  EXPECT_TRUE(AviBuilder(layout).WriteToFile(Wide(path), nullptr));
  return path;
}

// ---------------------------------------------------------------------------
// Whole recordings: caps, buffers, times, the sound against ffmpeg's
// extraction and the stored frames against the file's bytes.
struct Recording {
  const char* name;  // tests/data/<name>.dv and <name>.s16le
  bool is625_50;
  const char* nativeFormat;
  // Pixel aspect ratio, which turns 720 stored columns into the display width: 16/15 gives 768 by
  // 576 and 8/9 gives 640 by 480, both 4:3, while 64/45 gives 1024 by 576, which is 16:9.
  int parN, parD;
  int rate;
  bool type1;  // read through a type-1 AVI of the same frames
};

class WholeRecording : public ::testing::TestWithParam<Recording> {};

// Runs each input twice, once decoded and once with decode=false, in separate pipelines. The
// reference bytes come from the raw fixture even when the input is the AVI, so container bytes
// leaking into the output would show.
TEST_P(WholeRecording, CapsTimesStoredFramesAndSoundAreTheRecordings) {
  const Recording r = GetParam();
  TempDir dir("qel-gst");
  const std::vector<uint8_t> dv = ReadBytes(kData / (std::string(r.name) + ".dv"));
  const std::vector<uint8_t> pcm = ReadBytes(kData / (std::string(r.name) + ".s16le"));
  // A missing fixture must stop the test here: with no bytes the frame count would be 0 and the
  // indexing below would have nothing to point at.
  ASSERT_FALSE(dv.empty());
  const fs::path input = r.type1 ? WrapAsType1(dir, dv, r.is625_50) : kData / (std::string(r.name) + ".dv");
  const int fpsN = r.is625_50 ? 25 : 30000, fpsD = r.is625_50 ? 1 : 1001;
  const size_t frameSize = DvStoredFrameSize(r.is625_50);
  const int64_t frames = static_cast<int64_t>(dv.size() / frameSize);

  // Decoded: the native planar format, every frame, times from the frame number.
  {
    DemuxPipeline p(input, "");
    ASSERT_TRUE(p.RunToEnd());
    const PadRecord& video = p.Pad("video_0");
    ASSERT_NE(video.caps, nullptr);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, video.caps));
    EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), r.nativeFormat);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 720);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), r.is625_50 ? 576 : 480);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), fpsN);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), fpsD);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_N(&info), r.parN);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_D(&info), r.parD);
    const std::vector<GstBuffer*> pictures = video.BuffersOfLastSegment();
    ASSERT_EQ(static_cast<int64_t>(pictures.size()), frames);
    EXPECT_EQ(GST_BUFFER_PTS(pictures.front()), 0u);
    EXPECT_EQ(GST_BUFFER_PTS(pictures.back()), FrameTime(frames - 1, fpsN, fpsD));
    // Start plus duration must meet the next frame's start, so rounding leaves no gap. In the
    // 525-line case frames 0 and 1 last 33366667 ns and frame 2 lasts 33366666 ns, which brings
    // frame 3 to exactly 100100000.
    EXPECT_EQ(GST_BUFFER_PTS(pictures.back()) + GST_BUFFER_DURATION(pictures.back()), FrameTime(frames, fpsN, fpsD));
    Library library(input);
    EXPECT_EQ(Slice(video.Bytes(), 0, gst_buffer_get_size(pictures[0])),
              library.Picture(0, DVVIDEO_FORMAT_PLANAR, 0));

    const PadRecord& audio = p.Pad("audio_0");
    ASSERT_NE(audio.caps, nullptr);
    GstStructure* s = gst_caps_get_structure(audio.caps, 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "S16LE");
    EXPECT_STREQ(gst_structure_get_string(s, "layout"), "interleaved");
    int rate = 0, channels = 0;
    EXPECT_TRUE(gst_structure_get_int(s, "rate", &rate));
    EXPECT_TRUE(gst_structure_get_int(s, "channels", &channels));
    EXPECT_EQ(rate, r.rate);
    EXPECT_EQ(channels, 2);
    // Two channels of 16 bits make 4 bytes per sample, interleaved as in the extracted file, so
    // the streams can be compared without conversion. No sample may be missing, doubled or added
    // at a frame boundary.
    EXPECT_EQ(audio.Bytes(), pcm);
    // Each frame's sound begins at the sample the library places it.
    const std::vector<GstBuffer*> sound = audio.BuffersOfLastSegment();
    ASSERT_GE(sound.size(), 2u);
    // The second buffer is checked because the first starts at 0 under almost any rule. At 48000
    // Hz a 525-line frame spans 1601.6 samples on average, so frames carry different counts and
    // the position is asked of the library, not multiplied out.
    EXPECT_EQ(static_cast<int64_t>(GST_BUFFER_OFFSET(sound[1])), library.FirstSample(1));
    // The time of a sound buffer follows from its sample offset, not from its frame number. For
    // 1920 samples at 48000 Hz that is 40 ms.
    EXPECT_EQ(GST_BUFFER_PTS(sound[1]), gst_util_uint64_scale_ceil(GST_BUFFER_OFFSET(sound[1]), GST_SECOND, r.rate));
  }
  // Stored: the frames byte for byte.
  {
    DemuxPipeline p(input, "decode=false");
    ASSERT_TRUE(p.RunToEnd());
    const PadRecord& video = p.Pad("video_0");
    ASSERT_NE(video.caps, nullptr);
    GstStructure* s = gst_caps_get_structure(video.caps, 0);
    EXPECT_TRUE(gst_structure_has_name(s, "video/x-dv"));
    // Starts as TRUE, the opposite of what is expected, so that a field that could not be read is
    // not taken for the right answer.
    gboolean systemStream = TRUE;
    EXPECT_TRUE(gst_structure_get_boolean(s, "systemstream", &systemStream));
    EXPECT_FALSE(systemStream);
    EXPECT_EQ(video.Bytes(), dv);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WholeRecording,
    ::testing::Values(Recording{"pal-420-48k", true, "I420", 16, 15, 48000, false},
                      Recording{"ntsc-411-48k", false, "Y41B", 8, 9, 48000, false},
                      Recording{"pal-411-169-44k1", true, "Y41B", 64, 45, 44100, false},
                      Recording{"ntsc-411-48k", false, "Y41B", 8, 9, 48000, true}),
    [](const ::testing::TestParamInfo<Recording>& info) {
      // Googletest allows only letters, digits and underscores in these names and wants them
      // unique. The suffix keeps the two runs of ntsc-411-48k apart.
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name + (info.param.type1 ? "_type1_avi" : "_raw_dv");
    });

// ---------------------------------------------------------------------------
// Packed formats on request: the library's pictures, top-down.
struct Packed {
  const char* format;
  uint32_t code;
  // Passed to the library when the comparison picture is fetched, not to the element. The two BGR
  // orders need the flip because the library delivers them bottom-up, while GStreamer buffers are
  // top-down.
  uint32_t flags;
};

class PackedFormat : public ::testing::TestWithParam<Packed> {};

TEST_P(PackedFormat, IsTheLibrarysPictureTopDown) {
  const Packed f = GetParam();
  const fs::path input = kData / "pal-420-48k.dv";
  DemuxPipeline p(input, "", std::string("video/x-raw,format=") + f.format);
  ASSERT_TRUE(p.RunToEnd());
  const PadRecord& video = p.Pad("video_0");
  ASSERT_NE(video.caps, nullptr);
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(video.caps, 0), "format"), f.format);
  const std::vector<GstBuffer*> pictures = video.BuffersOfLastSegment();
  ASSERT_EQ(pictures.size(), 6u);
  Library library(input);
  // A picture from the middle of the six is compared, so a demuxer that repeated the first one
  // would fail.
  std::vector<uint8_t> got(gst_buffer_get_size(pictures[3]));
  gst_buffer_extract(pictures[3], 0, got.data(), got.size());
  EXPECT_EQ(got, library.Picture(3, f.code, f.flags));
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedFormat,
                         ::testing::Values(Packed{"YUY2", DVVIDEO_FORMAT_YUY2, 0}, Packed{"UYVY", DVVIDEO_FORMAT_UYVY, 0},
                                           Packed{"RGB", DVVIDEO_FORMAT_RGB24, 0},
                                           Packed{"BGR", DVVIDEO_FORMAT_BGR24, DVVIDEO_FLAG_FLIP},
                                           Packed{"BGRA", DVVIDEO_FORMAT_BGRA32, DVVIDEO_FLAG_FLIP},
                                           Packed{"GRAY8", DVVIDEO_FORMAT_GREY8, 0}),
                         [](const ::testing::TestParamInfo<Packed>& info) { return std::string(info.param.format); });

// BGR's rows are the RGB picture's rows with each pixel's bytes reversed:
// the flip of the bottom-up DIB order is right, not just consistent.
TEST(PackedFormatRows, BgrIsRgbReversedPixelByPixel) {
  const fs::path input = kData / "ntsc-411-48k.dv";
  DemuxPipeline bgr(input, "", "video/x-raw,format=BGR"), rgb(input, "", "video/x-raw,format=RGB");
  ASSERT_TRUE(bgr.RunToEnd());
  ASSERT_TRUE(rgb.RunToEnd());
  const std::vector<uint8_t> b = bgr.Pad("video_0").Bytes(), r = rgb.Pad("video_0").Bytes();
  ASSERT_EQ(b.size(), r.size());
  ASSERT_FALSE(b.empty());
  size_t mismatches = 0;
  // A row is 720 times 3, or 2160 bytes, a multiple of 4, so GStreamer adds no row padding and
  // steps of 3 stay on pixel boundaries through the whole buffer. Mismatches are counted so that a
  // failure gives one message, not thousands.
  for (size_t i = 0; i + 2 < b.size(); i += 3) {
    if (b[i] != r[i + 2] || b[i + 1] != r[i + 1] || b[i + 2] != r[i]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// threads=true decodes each picture on several threads: the same pictures.
TEST(ThreadsProperty, GivesTheSamePictures) {
  const fs::path input = kData / "ntsc-411-48k.dv";
  DemuxPipeline one(input, ""), many(input, "threads=true");
  ASSERT_TRUE(one.RunToEnd());
  ASSERT_TRUE(many.RunToEnd());
  // Without this, two pipelines that produced nothing would compare as equal.
  EXPECT_FALSE(one.Pad("video_0").Bytes().empty());
  EXPECT_EQ(many.Pad("video_0").Bytes(), one.Pad("video_0").Bytes());
}

// ---------------------------------------------------------------------------
// Time codes: a GstVideoTimeCodeMeta on every picture, as the frames carry
// them (the real camcorder's are drop-frame, 00:00:02;17 on).
TEST(TimeCodeMeta, EveryPictureCarriesItsFramesTimeCode) {
  DemuxPipeline p(kData / "footage" / "sony_good_quality.dv", "");
  ASSERT_TRUE(p.RunToEnd());
  const std::vector<GstBuffer*> pictures = p.Pad("video_0").BuffersOfLastSegment();
  ASSERT_EQ(pictures.size(), 5u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    GstVideoTimeCodeMeta* meta = gst_buffer_get_video_time_code_meta(pictures[i]);
    ASSERT_NE(meta, nullptr) << "frame " << i;
    EXPECT_EQ(meta->tc.hours, 0u);
    EXPECT_EQ(meta->tc.minutes, 0u);
    EXPECT_EQ(meta->tc.seconds, 2u);
    // Frames run from 17 to 21, below 30, so the seconds stay at 2 for all five pictures and no
    // number is skipped by drop-frame counting.
    EXPECT_EQ(meta->tc.frames, 17u + i);
    EXPECT_TRUE(meta->tc.config.flags & GST_VIDEO_TIME_CODE_FLAGS_DROP_FRAME);
    EXPECT_EQ(meta->tc.config.fps_n, 30000u);
    EXPECT_EQ(meta->tc.config.fps_d, 1001u);
  }
  // Its second stereo pair says "no information": one sound stream.
  EXPECT_EQ(p.PadCount(), 2u);
}

// ---------------------------------------------------------------------------
// A recording start: DISCONT on its first picture and the recording's date
// in a tag before it; the frames in between carry neither.
TEST(RecordingStart, ClockJumpMarksDiscontAndNewDateTag) {
  DemuxPipeline p(kData / "ntsc-scenes.dv", "");
  ASSERT_TRUE(p.RunToEnd());
  const PadRecord& video = p.Pad("video_0");
  std::vector<int64_t> discont;
  std::vector<std::string> dates;  // each tag's date, with the frame it came before
  int64_t frame = 0;
  // Walks the raw items and not just the buffers, because the position of each tag between the
  // pictures is what is tested. The frame counter holds the pictures seen so far, so at a tag it
  // is the index of the picture that follows.
  for (const PadItem& item : video.items) {
    if (item.buffer) {
      if (GST_BUFFER_FLAG_IS_SET(item.buffer, GST_BUFFER_FLAG_DISCONT)) discont.push_back(frame);
      ++frame;
    } else if (GST_EVENT_TYPE(item.event) == GST_EVENT_TAG) {
      GstTagList* tags = nullptr;
      // The list is lent by the event and must not be freed, whereas the date and the strings read
      // from it are new and are released here.
      gst_event_parse_tag(item.event, &tags);
      GstDateTime* when = nullptr;
      if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when)) {
        gchar* text = gst_date_time_to_iso8601_string(when);
        dates.push_back(std::to_string(frame) + " " + text);
        g_free(text);
        gst_date_time_unref(when);
      }
      gchar* container = nullptr;
      EXPECT_TRUE(gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container));
      EXPECT_STREQ(container, "raw DV");
      g_free(container);
    }
  }
  // Frame 0 is marked because it begins the stream. Frame 16 is marked because the recorded clock
  // jumps by an hour there, from 10:20:30 to 11:20:30.
  EXPECT_EQ(discont, (std::vector<int64_t>{0, 16}));
  EXPECT_EQ(dates, (std::vector<std::string>{"0 2024-05-17T10:20:30Z", "16 2024-05-17T11:20:30Z"}));
}

// The sound pads tell how the sound was recorded.
TEST(RecordingTags, AudioModeOfTheCamcorder) {
  DemuxPipeline p(kData / "footage" / "sony_good_quality.dv", "");
  ASSERT_TRUE(p.RunToEnd());
  std::string mode;
  for (const PadItem& item : p.Pad("audio_0").items) {
    if (item.event && GST_EVENT_TYPE(item.event) == GST_EVENT_TAG) {
      GstTagList* tags = nullptr;
      gst_event_parse_tag(item.event, &tags);
      gchar* text = nullptr;
      // The last tag that has the mode wins. If none has it, the string stays empty and the
      // comparison fails. The pointer is then null, which g_free accepts.
      if (gst_tag_list_get_string(tags, "qeldvavi-audio-mode", &text)) mode = text;
      g_free(text);
    }
  }
  EXPECT_EQ(mode, "32000 Hz 12-bit 2 ch unlocked");
}

// ---------------------------------------------------------------------------
// Damage: a message for the clogged-head frame with the deck's STA counts,
// none for the good recording.
TEST(DamageMessage, ClogGivesFlaggedBlocksPerSequence) {
  DemuxPipeline clog(kData / "footage" / "sony_head_clog.dv", "");
  ASSERT_TRUE(clog.RunToEnd());
  const std::vector<const GstStructure*> messages = clog.ElementMessages("qeldvavi-frame-damage");
  ASSERT_EQ(messages.size(), 1u);
  const GstStructure* s = messages[0];
  guint flagged = 0, lost = 0, blocks = 0, errors = 0;
  // Starts at a value other than the expected 0, so a missing field cannot pass for frame 0.
  guint64 frame = 99;
  EXPECT_TRUE(gst_structure_get_uint64(s, "frame", &frame));
  EXPECT_TRUE(gst_structure_get_uint(s, "video-blocks", &blocks));
  EXPECT_TRUE(gst_structure_get_uint(s, "video-blocks-flagged", &flagged));
  EXPECT_TRUE(gst_structure_get_uint(s, "video-blocks-lost", &lost));
  EXPECT_TRUE(gst_structure_get_uint(s, "audio-error-samples", &errors));
  EXPECT_EQ(frame, 0u);
  // A 525-line frame has 10 sequences of 135 video blocks each, which makes 1350.
  EXPECT_EQ(blocks, 1350u);
  EXPECT_EQ(flagged, 810u);
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(errors, 0u);
  const GValue* perSequence = gst_structure_get_value(s, "sequence-flagged");
  ASSERT_NE(perSequence, nullptr);
  ASSERT_EQ(gst_value_array_get_size(perSequence), 10u);
  guint sum = 0;
  for (guint q = 0; q < 10; ++q) sum += g_value_get_uint(gst_value_array_get_value(perSequence, q));
  // The breakdown must add up to the total, so a block counted in two sequences or in none would
  // show.
  EXPECT_EQ(sum, flagged);

  DemuxPipeline good(kData / "footage" / "sony_good_quality.dv", "");
  ASSERT_TRUE(good.RunToEnd());
  EXPECT_TRUE(good.ElementMessages("qeldvavi-frame-damage").empty());
}

// ---------------------------------------------------------------------------
// Seeking: accurate and key-unit alike land on the frame that holds the
// time, and the sound on that frame's first sample, with its samples.
struct Seek {
  const char* name;
  GstSeekFlags flags;
  int64_t frame;        // the frame asked for
  GstClockTime offset;  // into that frame
};

class SeekInTime : public ::testing::TestWithParam<Seek> {};

TEST_P(SeekInTime, LandsOnTheFrameAndItsFirstSample) {
  const Seek k = GetParam();
  const fs::path input = kData / "ntsc-411-48k.dv";
  const std::vector<uint8_t> dv = ReadBytes(input), pcm = ReadBytes(kData / "ntsc-411-48k.s16le");
  Library library(input);
  // For frame 3 this is 100.1 ms plus 20 ms. Frame 4 begins at about 133.5 ms, so the target lies
  // well inside frame 3.
  const GstClockTime target = FrameTime(k.frame, 30000, 1001) + k.offset;

  DemuxPipeline p(input, "decode=false");
  // The duration query and the seek need the pads and their sinks in place, so the pipeline is
  // prerolled before either.
  ASSERT_TRUE(p.Pause());
  gint64 duration = 0;
  ASSERT_TRUE(gst_element_query_duration(p.Pipeline(), GST_FORMAT_TIME, &duration));
  EXPECT_EQ(static_cast<GstClockTime>(duration), FrameTime(10, 30000, 1001));
  // The flush discards what is queued downstream, but the buffers pushed for preroll remain in the
  // record. The new segment event separates them from those the seek produced.
  ASSERT_TRUE(gst_element_seek_simple(p.Pipeline(), GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | k.flags), target));
  ASSERT_TRUE(p.RunToEnd());
  // The demuxer's position: the last frame it pushed.
  GstElement* demux = gst_bin_get_by_name(GST_BIN(p.Pipeline()), "d");
  GstPad* pad = gst_element_get_static_pad(demux, "video_0");
  gint64 position = -1;
  EXPECT_TRUE(gst_pad_query_position(pad, GST_FORMAT_TIME, &position));
  // The position is the start of the last frame, 9, and not the end of the recording, which is one
  // frame later.
  EXPECT_EQ(static_cast<GstClockTime>(position), FrameTime(9, 30000, 1001));
  gst_object_unref(pad);
  gst_object_unref(demux);

  const std::vector<GstBuffer*> frames = p.Pad("video_0").BuffersOfLastSegment();
  ASSERT_EQ(static_cast<int64_t>(frames.size()), 10 - k.frame);
  EXPECT_EQ(GST_BUFFER_OFFSET(frames[0]), static_cast<guint64>(k.frame));
  EXPECT_EQ(GST_BUFFER_PTS(frames[0]), FrameTime(k.frame, 30000, 1001));
  EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(frames[0], GST_BUFFER_FLAG_DISCONT));
  // A stored 525-line frame has 120000 bytes, so a seek to frame 3 must give the file from byte
  // 360000 to its end. Slice clamps the oversized count.
  EXPECT_EQ(p.Pad("video_0").Bytes(), Slice(dv, static_cast<size_t>(k.frame) * 120000, dv.size()));

  const std::vector<GstBuffer*> sound = p.Pad("audio_0").BuffersOfLastSegment();
  ASSERT_FALSE(sound.empty());
  const int64_t first = library.FirstSample(k.frame);
  EXPECT_EQ(static_cast<int64_t>(GST_BUFFER_OFFSET(sound[0])), first);
  // The sample index becomes a byte offset at 4 bytes per stereo sample. Sound that started at the
  // target time inside the frame would fail here.
  EXPECT_EQ(p.Pad("audio_0").Bytes(), Slice(pcm, static_cast<size_t>(first) * 4, pcm.size()));
}

// DV frames are coded without reference to others, so a key-unit seek has no earlier frame to fall
// back to. The case on frame 7's start checks that a boundary belongs to the frame that begins
// there, and the last one aims 1 ns into frame 0.
INSTANTIATE_TEST_SUITE_P(Flags, SeekInTime,
                         ::testing::Values(Seek{"accurate_mid_frame", GST_SEEK_FLAG_ACCURATE, 3, 20 * GST_MSECOND},
                                           Seek{"key_unit_mid_frame", GST_SEEK_FLAG_KEY_UNIT, 3, 20 * GST_MSECOND},
                                           Seek{"accurate_on_frame_start", GST_SEEK_FLAG_ACCURATE, 7, 0},
                                           Seek{"to_frame_zero", GST_SEEK_FLAG_NONE, 0, 1}),
                         [](const ::testing::TestParamInfo<Seek>& info) { return std::string(info.param.name); });

// A seek with a stop ends the stream at the frame that holds the stop.
TEST(SeekRange, StopsAfterTheFrameHoldingTheStop) {
  const fs::path input = kData / "pal-420-48k.dv";
  DemuxPipeline p(input, "decode=false");
  ASSERT_TRUE(p.Pause());
  // At 25 frames a second a frame lasts 40 ms, so the start falls exactly on frame 1 and the stop
  // inside frame 3.
  ASSERT_TRUE(gst_element_seek(p.Pipeline(), 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                               static_cast<gint64>(40 * GST_MSECOND), GST_SEEK_TYPE_SET,
                               static_cast<gint64>(130 * GST_MSECOND)));
  ASSERT_TRUE(p.RunToEnd());
  const std::vector<GstBuffer*> frames = p.Pad("video_0").BuffersOfLastSegment();
  ASSERT_EQ(frames.size(), 3u);  // frames 1, 2 and 3 (120 to 160 ms holds 130 ms)
  EXPECT_EQ(GST_BUFFER_OFFSET(frames.front()), 1u);
  EXPECT_EQ(GST_BUFFER_OFFSET(frames.back()), 3u);
  // Each 40 ms frame holds 1920 samples at 48000 Hz, so three frames of 4-byte samples make 23040
  // bytes. The sound ends with the last picture, not at 130 ms.
  EXPECT_EQ(p.Pad("audio_0").Bytes().size(), 3u * 1920 * 4);
}

// ---------------------------------------------------------------------------
// A type-2 AVI: its separate PCM stream on audio_0, as the library gives it.
TEST(Type2Avi, SeparateSoundIsTheLibrarys) {
  const fs::path input = kData / "pal-type2.avi";
  DemuxPipeline p(input, "");
  ASSERT_TRUE(p.RunToEnd());
  EXPECT_EQ(p.Pad("video_0").BuffersOfLastSegment().size(), 4u);
  Library library(input);
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(library.d->GetMediaInfo(&info), DVAVI_OK);
  const int64_t samples = info->audioStreams[0]->sampleCount;
  library.d->ReleaseMediaInfo(info);
  std::vector<uint8_t> expected(static_cast<size_t>(samples) * 4);
  unsigned int count = static_cast<unsigned int>(samples), size = static_cast<unsigned int>(expected.size());
  ASSERT_EQ(library.d->GetAudio(0, &count, expected.data(), &size, 2, 0, 1), DVAVI_OK);
  // Trimmed to the byte count left in size by the call, so unused space at the end is not
  // compared.
  expected.resize(size);
  EXPECT_EQ(p.Pad("audio_0").Bytes(), expected);
}

// ---------------------------------------------------------------------------
// Push mode (upstream cannot seek): a harness pushes the file in small
// buffers; the recording opens at the end of the stream and comes out as
// in pull mode.
struct HarnessPads {
  GstHarness* video = nullptr;
  GstHarness* audio = nullptr;
};

// Attaches the new pad to the waiting harness, whose queue then collects its buffers. Any pad
// whose name does not begin with video goes to the sound harness.
void HarnessPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* pads = static_cast<HarnessPads*>(data);
  GstHarness* h = g_str_has_prefix(GST_PAD_NAME(pad), "video") ? pads->video : pads->audio;
  gst_harness_add_element_src_pad(h, pad);
}

TEST(PushMode, HarnessFedInPiecesGivesEveryFrameAndSample) {
  const std::vector<uint8_t> dv = ReadBytes(kData / "pal-420-48k.dv");
  const std::vector<uint8_t> pcm = ReadBytes(kData / "pal-420-48k.s16le");
  ASSERT_FALSE(dv.empty());
  // Only the sink pad is named, because the source pads do not exist until the recording is open.
  // The two harnesses below wrap the same element, with no pad attached yet.
  GstHarness* h = gst_harness_new_with_padnames("qeldvavidemux", "sink", nullptr);
  HarnessPads pads;
  pads.video = gst_harness_new_with_element(h->element, nullptr, nullptr);
  pads.audio = gst_harness_new_with_element(h->element, nullptr, nullptr);
  // Must be connected before the first push, and only after both harnesses exist, because the
  // callback reads their pointers from the structure.
  g_signal_connect(h->element, "pad-added", G_CALLBACK(HarnessPadAdded), &pads);
  gst_harness_set_src_caps_str(h, "video/x-dv, systemstream=(boolean)true");
  gst_harness_play(h);
  // Pieces of 4096 bytes do not line up with frames, so the element has to join them itself. The
  // last piece is whatever remains. Each push hands the buffer over to the harness.
  for (size_t at = 0; at < dv.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, dv.size() - at);
    GstBuffer* b = gst_buffer_new_memdup(dv.data() + at, n);
    ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
  }
  // End-of-stream is what makes the element open the gathered bytes, so pictures and sound are
  // pulled only after it.
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));

  std::vector<uint8_t> sound;
  for (int f = 0; f < 6; ++f) {
    GstBuffer* picture = gst_harness_pull(pads.video);
    ASSERT_NE(picture, nullptr) << "frame " << f;
    EXPECT_EQ(GST_BUFFER_PTS(picture), FrameTime(f, 25, 1));
    EXPECT_EQ(GST_BUFFER_DURATION(picture), 40 * GST_MSECOND);
    EXPECT_NE(gst_buffer_get_video_time_code_meta(picture), nullptr);
    // I420 has one full-size luma plane and two chroma planes of a quarter size each, hence 720 by
    // 576 times 3/2, or 622080 bytes.
    EXPECT_EQ(gst_buffer_get_size(picture), 720u * 576 * 3 / 2);
    gst_buffer_unref(picture);
    GstBuffer* samples = gst_harness_pull(pads.audio);
    ASSERT_NE(samples, nullptr);
    const size_t at = sound.size();
    sound.resize(at + gst_buffer_get_size(samples));
    gst_buffer_extract(samples, 0, sound.data() + at, gst_buffer_get_size(samples));
    gst_buffer_unref(samples);
  }
  EXPECT_EQ(sound, pcm);
  GstCaps* caps = gst_pad_get_current_caps(pads.video->sinkpad);
  ASSERT_NE(caps, nullptr);
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "I420");
  gst_caps_unref(caps);
  // The two harnesses that only borrow the element go first, and the one that created it goes
  // last.
  gst_harness_teardown(pads.audio);
  gst_harness_teardown(pads.video);
  gst_harness_teardown(h);
}

// Bytes that are no DV recording end in an error, not in a stream.
TEST(NotDv, IsAnErrorMessage) {
  TempDir dir("qel-gst");
  const fs::path junk = dir.File("junk.dv");
  // 400000 bytes are more than three 525-line frames, so the input is long enough to hold a
  // recording and must be refused for its content.
  ASSERT_TRUE(WriteBytes(junk, std::vector<uint8_t>(400000, 0x3C)));
  DemuxPipeline p(junk, "");
  // RunToEnd is not used, because WaitFor reports an error message as a test failure and here the
  // error is the expected result.
  gst_element_set_state(p.Pipeline(), GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p.Pipeline());
  // End-of-stream is waited for as well, so that input wrongly accepted fails at once instead of
  // after the full minute.
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                             static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
  gst_message_unref(m);
  gst_object_unref(bus);
  // No pad may have been added before the error. The count is reliable here because Pad, which
  // would create an entry, has not been called.
  EXPECT_EQ(p.PadCount(), 0u);
}

}  // namespace
