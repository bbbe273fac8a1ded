// Single stored frames: the slots GetVideoFrame, GetRawFrame,
// GetStoredFrame and QueryFirstFrame.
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

unsigned int CQelDvAviDecodeImpl::GetStoredFrame(__int64 frame, void* dst, unsigned int room, unsigned int* stored) {
  if (!m_dvFrames.IsDescribed() || !dst || !stored || !m_recording) return DVAVI_E_FAIL;
  if (frame < 0 || frame >= int64_t{m_recording->Count()}) return DVAVI_E_READ;
  // Read whole into a buffer of the larger size first, so that the host's
  // buffer is written only with a whole frame that fits it.
  QelMemory held;
  void* buffer = nullptr;
  if (!held.Initialize(&buffer, DVENGINE_FRAME_SIZE_625, 16)) return DVAVI_E_NOMEMORY;
  uint32_t size = 0;
  if (!m_recording->Read(static_cast<uint32_t>(frame), buffer, DVENGINE_FRAME_SIZE_625, 0, &size) ||
      (size != DVENGINE_FRAME_SIZE_525 && size != DVENGINE_FRAME_SIZE_625)) {
    return DVAVI_E_READ;
  }
  *stored = size;
  if (size > room) return DVAVI_E_FAIL;
  QelMemory::Copy(dst, room, buffer, size);
  return DVAVI_OK;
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
