// Single stored frames: the slots GetVideoFrame, GetRawFrame and
// QueryFirstFrame.
//
// Every slot here needs a described file (GetMediaInfo): until then the
// stored frame size is unknown, and the slots answer DVAVI_E_FAIL without
// touching the host's buffers.
#include "decoder/CQelDvAviDecodeImpl.h"

unsigned int CQelDvAviDecodeImpl::GetVideoFrame(__int64 frame, void* dst, unsigned int* dstSize, unsigned int* format,
                                                unsigned int flags) {
  return m_dvFrames.DecodeVideoFrame(frame, dst, dstSize, format, flags);
}

unsigned int CQelDvAviDecodeImpl::GetRawFrame(__int64 frame, void* dst) {
  if (!m_dvFrames.IsDescribed()) return DVAVI_E_FAIL;
  return m_dvFrames.ReadWholeFrame(frame, dst);
}

unsigned int CQelDvAviDecodeImpl::QueryFirstFrame(unsigned int value1, unsigned int value2) {
  if (!m_dvFrames.IsDescribed()) return DVAVI_E_FAIL;
  const qel::dv::DvStreamFormat& stream = m_dvFrames.Stream();
  QelMemory first;  // lives for this call only
  void* buffer = nullptr;
  if (!first.Initialize(&buffer, stream.frameSize, 16)) return DVAVI_E_NOMEMORY;
  QelMemory::Set(buffer, 0, stream.frameSize);
  if (m_dvFrames.ReadFrame(0, buffer) != 0) return DVAVI_E_READ;
  return m_engine.QueryFrame(static_cast<const uint8_t*>(buffer), value1, value2, stream.is625_50);
}
