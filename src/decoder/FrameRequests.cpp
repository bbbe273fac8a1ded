// Single stored frames: the decoder's ReadFrame through its reader, and the
// slots GetVideoFrame, GetRawFrame and QueryFirstFrame.
//
// Every slot here needs a described file (GetMediaInfo): until then the
// stored frame size is unknown, and the slots answer DVAVI_E_FAIL without
// touching the host's buffers.
#include <cstring>

#include "avi/CDvAviReader.h"
#include "decoder/CQelDvAviDecodeImpl.h"

uint32_t CQelDvAviDecodeImpl::ReadFrame(int64_t frame, void* buffer) {
  if (!m_pReader || !buffer || m_frameSize == 0) return DVAVI_E_READ;
  // The reader addresses frames by the low 32 bits of the frame number.
  const uint32_t index = static_cast<uint32_t>(frame);
  const uint32_t chunkSize = m_pReader->GetFrameSize();
  if (chunkSize <= m_frameSize) return m_pReader->ReadFrameChunk(index, buffer) ? DVAVI_OK : DVAVI_E_READ;

  // The file's chunks are larger than a frame of the system the codec found
  // in frame 0 (a 525/60 frame stored in 144000-byte chunks): the frame is
  // the first m_frameSize bytes of its chunk.
  QelMemory chunk;
  void* whole = nullptr;
  if (!chunk.Initialize(&whole, chunkSize, 16)) return DVAVI_E_READ;
  if (!m_pReader->ReadFrameChunk(index, whole)) return DVAVI_E_READ;
  std::memcpy(buffer, whole, m_frameSize);
  return DVAVI_OK;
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
  if (!first.Initialize(&buffer, m_frameSize, 16)) return DVAVI_E_NOMEMORY;
  QelMemory::Set(buffer, 0, m_frameSize);
  if (ReadFrame(0, buffer) != 0) return DVAVI_E_READ;
  return m_pEngine->QueryFrame(static_cast<const uint8_t*>(buffer), value1, value2, m_is625_50);
}
