// CDvFrame.h - the DV frames of a file as the decoder serves them: pictures
// and stored frames, and the audio carried inside the frames, with the frame
// buffers and the per-frame sample counts that audio needs. It reads its
// frames from a stored-frame source and decodes them with a codec instance,
// both given to it; the stream comes from the media description (Describe).
//
// Not thread-safe: one request at a time (the host's thread). The scene scan
// takes the system and frame size of Stream() on that thread, before its own
// threads start.
#ifndef QEL_DV_CDVFRAME_H
#define QEL_DV_CDVFRAME_H

#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "dv/AudioPeriod.h"
#include "dv/DvStreamFormat.h"
#include "dv/FrameAudioCopy.h"
#include "dv/FrameCountTable.h"
#include "dv/PeriodSpread.h"
#include "dv/StoredFrameRing.h"
#include "dv/StoredFrames.h"
#include "QelUtility.h"

class CDvFrame {
 public:
  enum : uint32_t {
    FRAME_SIZE_525_60 = DVENGINE_FRAME_SIZE_525,
    FRAME_SIZE_625_50 = DVENGINE_FRAME_SIZE_625,
    FORMAT_STORED_FRAME = 7,   // the decoder's own format code: the stored DV frame
    AUDIO_PCM_SAMPLES = qel::dv::kFrameSampleRoom,  // room per stream for the PCM of one frame
    MAX_AUDIO_STREAMS = 4,
    MAX_AUDIO_CHANNELS = 8,    // per stream; a DV audio block carries two
    CONCEAL_SEARCH_FRAMES = 12,  // frames looked back for one that stands in for an undecodable one
  };

  // frames and engine are borrowed: both must outlive the object.
  CDvFrame(qel::dv::IStoredFrames& frames, IQelDvEngine& engine);
  ~CDvFrame();
  CDvFrame(const CDvFrame&) = delete;
  CDvFrame& operator=(const CDvFrame&) = delete;

  // --- The stream
  // Serves `stream` from now on (its frames carry no audio the object serves;
  // count tables prepared before stay).
  void Describe(const qel::dv::DvStreamFormat& stream);
  // Serves `stream` with the stream.dvInfo.audioStreamCount streams of audio
  // inside its frames at sampleRate: fresh count tables and the period
  // figures of the system and rate. DVAVI_E_FAIL for more than
  // MAX_AUDIO_STREAMS streams, DVAVI_E_NOMEMORY for more frames than a table
  // holds or without memory; the object then stays undescribed.
  [[nodiscard]] uint32_t DescribeWithFrameAudio(const qel::dv::DvStreamFormat& stream, uint32_t sampleRate);
  // Refuses frame and audio requests until the next description. `found`:
  // the stream as far as a failed description found it (the scene scan
  // still takes its system and frame size).
  void Undescribe(const qel::dv::DvStreamFormat& found);
  [[nodiscard]] bool IsDescribed() const { return m_described; }
  [[nodiscard]] const qel::dv::DvStreamFormat& Stream() const { return m_stream; }
  // Streams inside the frames that have count tables.
  [[nodiscard]] uint32_t AudioStreamCount() const { return m_audioStreamCount; }

  // --- Frames
  // Reads stored frame `frame` into buffer (at least Stream().frameSize
  // bytes) at the stream's frame size, for decoding (qel::dv::
  // ReadStoredFrame): 0, or DVAVI_E_READ when the frame cannot be read or
  // no stream is described yet.
  [[nodiscard]] uint32_t ReadFrame(int64_t frame, void* buffer);
  // ReadFrame of the stored frame byte for byte: a frame stored in a chunk
  // smaller than the frame size is refused (qel::dv::ReadWholeStoredFrame).
  [[nodiscard]] uint32_t ReadWholeFrame(int64_t frame, void* buffer);
  // The picture of stored frame `frame`, or with FORMAT_STORED_FRAME the
  // stored frame itself. DVAVI_E_FAIL while undescribed. A frame the codec
  // cannot decode (no DV, or of the other system) gives a picture of the
  // file's size all the same, with DVAVI_W_CONCEALED: the nearest of the
  // CONCEAL_SEARCH_FRAMES frames before it that decodes, else black.
  [[nodiscard]] uint32_t DecodeVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format,
                                          uint32_t flags);
  void ReleaseVideoBuffer();
  void ReleaseAudioBuffers();

  // --- Audio out of the frames
  // Sample positions and frame numbers count from 0; a sample is all
  // channels of one instant, 16-bit little-endian PCM.
  // The frame of `stream` holding sample `target`: *frame and its first
  // sample *framePos; *frame is the frame count when the stream ends first.
  // A frame whose count cannot be read is counted as its silence will be;
  // the result is that of the last frame the search counted.
  [[nodiscard]] uint32_t LocateAudioFrame(int64_t target, int64_t* framePos, int64_t* frame, uint32_t stream);
  // The first sample of `frame` (0 to the frame count, which gives the end
  // of the stream) in `stream`: where ReadDvAudio places it, the frames of
  // its period before it counted as LocateAudioFrame counts them; in a
  // period spread over its total, the first sample made from the frame.
  // DVAVI_E_FAIL for another frame or a stream without its count table.
  [[nodiscard]] uint32_t LocateFrameStart(int64_t frame, uint32_t stream, int64_t* firstSample);
  // Copies samples [start, start + *count) of `stream` into dst; *size holds
  // the room in dst on entry and the bytes written on return. `channels`
  // must be the stream's own channel count.
  [[nodiscard]] uint32_t ReadDvAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size,
                                     uint32_t channels, uint32_t stream);

 private:
  // What one stream of audio inside the frames keeps between requests.
  struct StreamAudio {
    qel::dv::FrameCountTable counts;
    QelMemory frameBuffer;  // a stored frame, read for the walk and the copy
    QelMemory pcmBuffer;    // the PCM of one frame, AUDIO_PCM_SAMPLES of the stream's channels
    qel::dv::KeptFrameSound kept;  // whose PCM pcmBuffer holds
    // The stored frames read last, so that the walk and the copy read each
    // frame once.
    qel::dv::StoredFrameRing ring;
    // The period being spread over its total, with the frames loaded so far.
    qel::dv::PeriodSpread spread;
  };
  // The walk's count of a frame it has no count of: the frame's own (its
  // silence's when it cannot be read or counted), and the codec's or the
  // read's result.
  struct WalkedCount {
    qel::dv::FrameCount own;
    uint32_t result = DVAVI_OK;
  };

  static bool IsUndecodableFrame(uint32_t result);
  [[nodiscard]] uint32_t ConcealVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format,
                                           uint32_t flags);
  [[nodiscard]] uint32_t PrepareAudio(uint32_t sampleRate, uint32_t streamCount);
  // Walks from *frame (the first frame of a period, its first sample at
  // *framePos) to the frame holding target, counting frames whose count is
  // unknown or only stands in.
  [[nodiscard]] uint32_t WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream);
  // The bytes of stored frame f for the stream's audio, from its ring or
  // read now; null with the read's result in *read when it cannot be read.
  const uint8_t* AudioFrameBytes(uint32_t stream, int64_t f, uint32_t* read);
  // Reads frame f and counts it.
  WalkedCount CountForWalk(uint32_t stream, int64_t f);
  // The PCM of frame f for the copy, into pcmBuffer (pcmBytes of room):
  // KeptSound when the stream keeps the frame, else FreshSound, which reads
  // it (from the ring when the walk just did) and decodes it.
  qel::dv::FrameSound KeptSound(uint32_t stream, int64_t f, void* pcmBuffer, uint32_t pcmBytes);
  qel::dv::FrameSound FreshSound(uint32_t stream, int64_t f, void* pcmBuffer, uint32_t pcmBytes);
  // The samples of silence that stand for a frame of `stream` whose audio
  // cannot be decoded (`bytes`: the frame, or null when it could not be
  // read), by dv/SilentFrameCount.h with the earlier frames' own counts
  // (OwnCount), so that the answer depends on the file alone, never on
  // what was asked before: a stand-in when one of them could not be read.
  qel::dv::FrameCount SilentFrameCount(uint32_t stream, int64_t frame, const uint8_t* bytes);
  // Frame f's samples as it recorded them (noted in the count table once
  // read), reading the frame when no walk or copy has; samples 0 when it
  // cannot be read or counted (*unread, when given: it could not be read).
  qel::dv::RecordedCount OwnCount(uint32_t stream, int64_t f, bool* unread = nullptr);
  // The silence of a frame without its bytes: the count stored for it,
  // else the silence rule's.
  qel::dv::FrameCount StoredOrSilentCount(uint32_t stream, int64_t frame);
  // ReadDvAudio's copy of the frames' samples as the period rule places
  // them (cut or padded in a period's last frame).
  uint32_t CopyPlacedAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                           uint32_t stream);
  // The stream's frame buffer and a PCM buffer of pcmBytes, aligned to 16.
  bool InitializeAudioBuffers(StreamAudio& audio, uint32_t pcmBytes, void** frameBuffer, void** pcmBuffer);
  // The samples the frames of the complete period beginning at firstFrame
  // recorded by their own counts (at the stream's rate), reading frames
  // not read yet; -1 when the period is incomplete or a frame has no count
  // of its own.
  int64_t RecordedInPeriod(uint32_t stream, int64_t firstFrame);
  // How the period beginning at `at` is delivered: its total, whether it
  // is whole, and whether its recorded samples are spread over the total
  // (frames recorded at another rate than the stream's; or, at the
  // stream's rate, other than the total by less than half a percent: an
  // audio clock running free of the video's). Counts its frames.
  struct PeriodPlan {
    bool complete = false;
    bool spread = false;
    int64_t total = 0;
  };
  PeriodPlan PlanPeriod(uint32_t stream, const qel::dv::AudioPeriod::Start& at);
  // A frame of frames first to last recorded at another rate.
  bool HasOtherRate(uint32_t stream, int64_t first, int64_t last) const;
  // Frame f's samples as recorded, counting it when needed; its silence
  // at the stream's rate when it has none.
  qel::dv::RecordedCount RecordedForSpread(uint32_t stream, int64_t f);
  uint32_t LaySpread(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan,
                     uint32_t channels);
  // The first sample, from the period's first, delivered from `frame` of
  // the spread period at `at` (by the layout LaySpread makes).
  int64_t SpreadFrameStart(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan,
                           int64_t frame);
  // Delivers the samples [from, to) of the period at `at`, its recorded
  // samples spread over plan.total, into out (room bytes), loading the
  // frames they are made from; the bytes written in *written.
  uint32_t SpreadAudio(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan, int64_t from,
                       int64_t to, uint8_t* out, uint32_t room, uint32_t channels, uint32_t* written);
  // The stream has its count table and period figures for the exact path.
  bool IsAudioStreamReady(uint32_t stream) const;

  qel::dv::IStoredFrames& m_frames;
  IQelDvEngine& m_engine;
  qel::dv::DvStreamFormat m_stream;
  uint32_t m_audioStreamCount;  // streams whose count tables are prepared
  qel::dv::AudioPeriod m_period;
  StreamAudio m_audio[MAX_AUDIO_STREAMS];
  QelMemory m_videoBuffer;
  // Set by a successful description, cleared by Undescribe: frame and
  // audio requests are refused without it.
  bool m_described;
};

#endif  // QEL_DV_CDVFRAME_H
