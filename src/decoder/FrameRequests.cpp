// Single stored frames: the decoder's ReadFrame through its reader, and the
// slots GetVideoFrame, GetRawFrame and QueryFirstFrame.
//
// Every slot here needs a described file (GetMediaInfo): until then the
// stored frame size is unknown, and the slots answer DVAVI_E_FAIL without
// touching the host's buffers.
#include "decoder/AviSources.h"
#include "decoder/CQelDvAviDecodeImpl.h"

uint32_t CQelDvAviDecodeImpl::ReadFrame(int64_t frame, void* buffer) {
  if (!m_pReader) return DVAVI_E_READ;
  qel::decoder::AviStoredFrames frames(*m_pReader);
  return qel::dv::ReadStoredFrame(frames, frame, buffer, m_stream.frameSize);
}

unsigned int CQelDvAviDecodeImpl::GetVideoFrame(__int64 frame, void* dst, unsigned int* dstSize, unsigned int* format,
                                                unsigned int flags) {
  if (!m_described) return DVAVI_E_FAIL;
  return DecodeVideoFrame(frame, dst, dstSize, format, flags);
}

unsigned int CQelDvAviDecodeImpl::GetRawFrame(__int64 frame, void* dst) {
  if (!m_described) return DVAVI_E_FAIL;
  return ReadFrame(frame, dst);
}

unsigned int CQelDvAviDecodeImpl::QueryFirstFrame(unsigned int value1, unsigned int value2) {
  if (!m_described || !m_pEngine) return DVAVI_E_FAIL;
  QelMemory first;  // lives for this call only
  void* buffer = nullptr;
  if (!first.Initialize(&buffer, m_stream.frameSize, 16)) return DVAVI_E_NOMEMORY;
  QelMemory::Set(buffer, 0, m_stream.frameSize);
  if (ReadFrame(0, buffer) != 0) return DVAVI_E_READ;
  return m_pEngine->QueryFrame(static_cast<const uint8_t*>(buffer), value1, value2, m_stream.is625_50);
}
