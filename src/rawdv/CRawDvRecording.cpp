// The raw DV recording: opening by the probe, and the frames it found.
#include "rawdv/CRawDvRecording.h"

#include <algorithm>

namespace qel::rawdv {

bool CRawDvRecording::Open(const wchar_t* path) { return Adopt(m_kept.OpenFile(path)); }

bool CRawDvRecording::OpenMemory(const uint8_t* data, uint64_t size) { return Adopt(m_kept.OpenMemory(data, size)); }

bool CRawDvRecording::Adopt(recording::IByteSource* source) {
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
  uint64_t offset = 0;
  uint32_t size = 0;
  if (hold.Source() == nullptr || !FindRawDvFrame(m_layout, index, &offset, &size) || size < least) return false;
  *stored = size;
  return recording::ReadExactly(*hold.Source(), offset, buffer, std::min(size, room));
}

recording::RECORDING_INDEX_REPORT CRawDvRecording::IndexReport() const {
  recording::RECORDING_INDEX_REPORT report;
  report.cutShort = m_layout.trailingBytes != 0;
  report.bytesCrossed = m_layout.bytesSkipped;
  report.framesCut = m_layout.framesCut;
  report.framesDropped = m_layout.framesDropped;
  report.trailingBytes = m_layout.trailingBytes;
  return report;
}

bool CRawDvRecording::ReopenHandle() {
  if (!m_kept.IsUsable()) return false;
  recording::CKeptSource::Reading hold(m_kept);
  bool fileOpenedAgain = false;  // nothing is known of the bytes to forget
  return m_kept.Reopen(hold, &fileOpenedAgain);
}

}  // namespace qel::rawdv
