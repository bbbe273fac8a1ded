// RecordingSession.h - what the demuxer asks of one recording, in its own
// terms: the stream's description, and per frame its picture or stored
// bytes, its sound in each audio stream and its recording facts. A thin
// layer over the library's decoder (CQelDvAviDecode opened on a byte
// source) and a codec instance of its own for the facts and the damage.
// No GStreamer type appears here.
//
// Threads: one thread at a time (the demuxer's streaming task, or a seek
// holding the task's stream lock).
#ifndef QEL_GST_RECORDING_SESSION_H
#define QEL_GST_RECORDING_SESSION_H

#include <cstdint>
#include <memory>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "QelDvFrameFacts.h"
#include "recording/ByteSource.h"

namespace qel::gst {

struct VIDEO_DESCRIPTION {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 0;  // frameRate frames per frameScale seconds
  uint32_t frameScale = 0;
  bool is625_50 = false;
  uint32_t aspect = DVENGINE_ASPECT_4_3;  // numerator << 16 | denominator
  uint32_t chroma = DVENGINE_CHROMA_420;  // DVENGINE_CHROMA_411 or _420
  int64_t frameCount = 0;
};

struct AUDIO_DESCRIPTION {
  uint32_t index = 0;     // the decoder's `stream` of GetAudio
  uint32_t streamId = 0;  // GetRecordingFacts' stream
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;  // as stored: 16, or 12 for DV's nonlinear sound
  int64_t sampleCount = 0;     // as stated; the real end may lie a little beyond
};

// Success, or a warning of the library or the codec: data came with it.
bool CameWithData(uint32_t result);

class CRecordingSession {
 public:
  CRecordingSession() = default;
  ~CRecordingSession();
  CRecordingSession(const CRecordingSession&) = delete;
  CRecordingSession& operator=(const CRecordingSession&) = delete;

  // Opens the recording on `source`, which outlives the session, and
  // describes it. DVAVI_OK, a DVAVI_E_ code of the decoder, or DVAVI_E_FAIL
  // when no frame can be described.
  [[nodiscard]] uint32_t Open(recording::IByteSource& source);

  // A DVAVI_RECORDING_ value.
  uint32_t Kind() const { return m_kind; }
  const VIDEO_DESCRIPTION& Video() const { return m_video; }
  const std::vector<AUDIO_DESCRIPTION>& Audio() const { return m_audio; }

  // Decodes `frame` into dst (room bytes) as GetVideoFrame does: its
  // result, warnings with the picture.
  uint32_t Picture(int64_t frame, uint32_t format, uint32_t flags, void* dst, uint32_t room);
  // The stored bytes of `frame` (GetStoredFrame); *stored their count.
  uint32_t Stored(int64_t frame, void* dst, uint32_t room, uint32_t* stored);
  // Reads `frame` into the session's own buffer for Facts and Damage; false
  // when it cannot be read.
  [[nodiscard]] bool ReadForFacts(int64_t frame);
  // Decodes the frame ReadForFacts holds, in the system of the description,
  // as GetVideoFrame decodes a frame it reads: the codec's result.
  uint32_t DecodeHeld(uint32_t format, uint32_t flags, void* dst, uint32_t room);
  const uint8_t* HeldFrame() const { return m_frame.data(); }
  uint32_t HeldFrameSize() const { return m_heldSize; }
  // The facts and damage of `bytes` (a stored frame); "nothing known" for
  // bytes that are no DV (the codec's result returned).
  uint32_t Facts(const uint8_t* bytes, uint32_t size, DV_FRAME_FACTS* facts);
  uint32_t Damage(const uint8_t* bytes, uint32_t size, DV_FRAME_DAMAGE* damage);

  // Where the sound of `frame` (0 to the frame count) begins in audio
  // stream `audio` (an index into Audio()); -1 where the library cannot say.
  int64_t FirstSample(int64_t frame, size_t audio);
  // `count` samples from sample `start` of stream `audio`, sample-exact,
  // in the stream's channels, into dst (room for count x channels x 2
  // bytes); *delivered the samples written. GetAudio's result.
  uint32_t Sound(size_t audio, int64_t start, uint32_t count, void* dst, uint32_t* delivered);

 private:
  CQelDvAviDecode* m_decoder = nullptr;
  IQelDvEngine* m_engine = nullptr;  // the facts' codec
  uint32_t m_kind = 0;
  VIDEO_DESCRIPTION m_video;
  std::vector<AUDIO_DESCRIPTION> m_audio;
  std::vector<uint8_t> m_frame;
  uint32_t m_heldSize = 0;
};

}  // namespace qel::gst

#endif  // QEL_GST_RECORDING_SESSION_H
