// The DV frame object: construction, destruction, the stream it serves,
// buffer release and the video frame path. The audio operations are in
// DvFrameAudio.cpp.
#include "dv/CDvFrame.h"

#include "QelDvAviDecode.h"
#include "dv/BlankDvFrame.h"

CDvFrame::CDvFrame(qel::dv::IStoredFrames& frames, IQelDvEngine& engine)
    : m_frames(frames), m_engine(engine), m_stream(), m_audioStreamCount(0), m_period(), m_described(false) {}

// The members go in reverse order of declaration: m_videoBuffer, then each
// stream's buffers and count table.
CDvFrame::~CDvFrame() = default;

void CDvFrame::Describe(const qel::dv::DvStreamFormat& stream) {
  m_stream = stream;
  m_described = true;
}

uint32_t CDvFrame::DescribeWithFrameAudio(const qel::dv::DvStreamFormat& stream, uint32_t sampleRate) {
  m_stream = stream;
  const uint32_t prepared = PrepareAudio(sampleRate, stream.dvInfo.audioStreamCount);
  m_described = prepared == DVAVI_OK;
  return prepared;
}

void CDvFrame::Undescribe(const qel::dv::DvStreamFormat& found) {
  m_stream = found;
  m_described = false;
}

uint32_t CDvFrame::ReadFrame(int64_t frame, void* buffer) {
  return qel::dv::ReadStoredFrame(m_frames, frame, buffer, m_stream.frameSize);
}

uint32_t CDvFrame::ReadWholeFrame(int64_t frame, void* buffer) {
  return qel::dv::ReadWholeStoredFrame(m_frames, frame, buffer, m_stream.frameSize);
}

void CDvFrame::ReleaseVideoBuffer() { m_videoBuffer.ReleaseBuffer(); }

void CDvFrame::ReleaseAudioBuffers() {
  for (uint32_t s = 0; s < m_audioStreamCount && s < MAX_AUDIO_STREAMS; ++s) {
    StreamAudio& audio = m_audio[s];
    audio.frameBuffer.ReleaseBuffer();
    audio.pcmBuffer.ReleaseBuffer();
    audio.kept.Forget();
    audio.ring.Release();
    audio.spread.Forget();
  }
}

uint32_t CDvFrame::DecodeVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format, uint32_t flags) {
  // Without a description there is no frame size to read with.
  if (!m_described || m_stream.frameSize == 0 || !format) return DVAVI_E_FAIL;
  const bool stored = *format == FORMAT_STORED_FRAME;
  // The stored frame goes whole or not at all: a cut DV frame is no frame.
  if (stored && (!dst || !dstSize || *dstSize < m_stream.frameSize)) return DVAVI_E_FAIL;

  void* buffer = nullptr;
  if (!m_videoBuffer.Initialize(&buffer, m_stream.frameSize, 16)) return DVAVI_E_NOMEMORY;
  QelMemory::Set(buffer, 0, m_stream.frameSize);
  if ((stored ? ReadWholeFrame(frame, buffer) : ReadFrame(frame, buffer)) != 0) return DVAVI_E_FRAMEREAD;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);

  // The codec gets a copy of the frame size: what it writes there must not
  // change the size this object reads and copies with.
  uint32_t frameSize = m_stream.frameSize;
  if (!stored) {
    const uint32_t result = m_engine.DecodeVideo(bytes, dst, &frameSize, dstSize, format, flags);
    if (!IsUndecodableFrame(result)) return result;
    return ConcealVideoFrame(frame, dst, dstSize, format, flags);
  }

  const uint32_t result = m_engine.DecodeVideo(bytes, nullptr, &frameSize, nullptr, format, flags);
  if (result != 0) return result;
  QelMemory::Copy(dst, *dstSize, bytes, frameSize < m_stream.frameSize ? frameSize : m_stream.frameSize);
  return DVAVI_OK;
}

bool CDvFrame::IsUndecodableFrame(uint32_t result) {
  return result == DVENGINE_E_NOTDV || result == DVENGINE_E_SYSTEM;
}

uint32_t CDvFrame::ConcealVideoFrame(int64_t frame, void* dst, uint32_t* dstSize, uint32_t* format, uint32_t flags) {
  // The nearest frame before it that decodes stands in for it, as a deck
  // holds the last picture over a dropout.
  void* buffer = nullptr;
  if (!m_videoBuffer.Initialize(&buffer, m_stream.frameSize, 16)) return DVAVI_E_NOMEMORY;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  for (int64_t back = 1; back <= CONCEAL_SEARCH_FRAMES && back <= frame; ++back) {
    QelMemory::Set(buffer, 0, m_stream.frameSize);
    if (ReadFrame(frame - back, buffer) != 0) continue;
    uint32_t frameSize = m_stream.frameSize;
    const uint32_t result = m_engine.DecodeVideo(bytes, dst, &frameSize, dstSize, format, flags);
    if (IsUndecodableFrame(result)) continue;
    return result == DVAVI_OK || result == DVENGINE_W_CONCEALED ? DVAVI_W_CONCEALED : result;
  }
  // None: a black picture of the file's system and layout.
  qel::dv::MakeBlankDvFrame(static_cast<uint8_t*>(buffer), m_stream.is625_50 != 0,
                            m_stream.dvInfo.videoParam4 == DVENGINE_CHROMA_420);
  uint32_t frameSize = m_stream.frameSize;
  const uint32_t result = m_engine.DecodeVideo(bytes, dst, &frameSize, dstSize, format, flags);
  return result == DVAVI_OK || result == DVENGINE_W_CONCEALED ? DVAVI_W_CONCEALED : result;
}
