// The raw DV recording: opening by the probe, and frames by arithmetic.
#include "rawdv/CRawDvRecording.h"

#include <algorithm>

namespace qel::rawdv {

bool CRawDvRecording::Open(const wchar_t* path) { return Adopt(m_kept.OpenFile(path)); }

bool CRawDvRecording::OpenMemory(const uint8_t* data, uint64_t size) { return Adopt(m_kept.OpenMemory(data, size)); }

bool CRawDvRecording::Adopt(avi::IAviByteSource* source) {
  if (source == nullptr) return false;  // refused or Closed by the kept source
  if (!ProbeRawDv(*source, &m_layout)) {
    m_layout = RAW_DV_LAYOUT{};
    m_kept.Close();
    return false;
  }
  m_kept.Keep();
  return true;
}

bool CRawDvRecording::Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) {
  if (buffer == nullptr || stored == nullptr || !m_kept.IsUsable()) return false;
  recording::CKeptSource::Reading hold(m_kept);
  if (hold.Source() == nullptr || index >= m_layout.frameCount || m_layout.frameSize < least) return false;
  *stored = m_layout.frameSize;
  return avi::ReadExactly(*hold.Source(), uint64_t{index} * m_layout.frameSize, buffer,
                          std::min(m_layout.frameSize, room));
}

bool CRawDvRecording::ReopenHandle() {
  if (!m_kept.IsUsable()) return false;
  recording::CKeptSource::Reading hold(m_kept);
  bool fileOpenedAgain = false;  // nothing is known of the bytes to forget
  return m_kept.Reopen(hold, &fileOpenedAgain);
}

}  // namespace qel::rawdv
