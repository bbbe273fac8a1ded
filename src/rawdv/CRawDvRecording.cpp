// The raw DV recording: opening by the probe, and the frames it found.
#include "rawdv/CRawDvRecording.h"

#include <algorithm>
#include <new>

namespace qel::rawdv {

bool CRawDvRecording::Open(const wchar_t* path) { return Adopt(m_kept.OpenFile(path)); }

bool CRawDvRecording::OpenMemory(const uint8_t* data, uint64_t size) { return Adopt(m_kept.OpenMemory(data, size)); }

bool CRawDvRecording::OpenSource(recording::IByteSource& source) { return Adopt(m_kept.OpenBorrowed(source)); }

bool CRawDvRecording::Adopt(recording::IByteSource* source) {
  if (source == nullptr) return false;  // refused or Closed by the kept source
  try {
    auto layout = std::make_shared<RAW_DV_LAYOUT>();
    if (ProbeRawDv(*source, layout.get())) {
      m_layout = std::move(layout);
      m_framedSize = source->Size();
      m_kept.Keep();
      return true;
    }
  } catch (const std::bad_alloc&) {
    // memory short: refused as a stream that is none
  }
  m_kept.Close();
  return false;
}

bool CRawDvRecording::OpenFramedAs(const wchar_t* path, CRawDvRecording& framed) {
  if (!framed.m_layout || !framed.m_kept.IsUsable() || m_layout) return false;
  {
    recording::CKeptSource::Reading hold(framed.m_kept);
    m_framedSize = framed.m_framedSize;
  }
  recording::IByteSource* const source = m_kept.OpenFile(path);
  if (source == nullptr) return false;
  m_layout = framed.m_layout;
  if (!HoldsTheFrames(*source)) {
    m_layout.reset();
    m_kept.Close();
    return false;
  }
  m_kept.Keep();
  return true;
}

const RAW_DV_LAYOUT& CRawDvRecording::Framing() const {
  static const RAW_DV_LAYOUT kNone;
  return m_layout ? *m_layout : kNone;
}

bool CRawDvRecording::HoldsTheFrames(recording::IByteSource& source) {
  // Frame 0 began with a header at the file's start (ProbeRawDv).
  if (source.Size() == m_framedSize) return RawDvFrameStartsAt(source, 0);
  // Framed again (a probe that finds memory short finds no stream); the
  // frames served are still those of the first framing, now confirmed.
  const RAW_DV_LAYOUT& was = *m_layout;
  RAW_DV_LAYOUT now;
  if (!ProbeRawDv(source, &now) || now.frameCount < was.frameCount) return false;
  for (uint32_t frame = 0; frame < was.frameCount; ++frame) {
    uint64_t wasAt = 0, nowAt = 0;
    uint32_t wasStored = 0, nowStored = 0;
    if (!FindRawDvFrame(was, frame, &wasAt, &wasStored) || !FindRawDvFrame(now, frame, &nowAt, &nowStored) ||
        wasAt != nowAt || wasStored != nowStored) {
      return false;
    }
  }
  m_framedSize = source.Size();
  return true;
}

bool CRawDvRecording::Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) {
  if (buffer == nullptr || stored == nullptr || !m_kept.IsUsable()) return false;
  recording::CKeptSource::Reading hold(m_kept);
  uint64_t offset = 0;
  uint32_t size = 0;
  if (hold.Source() == nullptr || !FindRawDvFrame(Framing(), index, &offset, &size) || size < least) return false;
  *stored = size;
  return recording::ReadExactly(*hold.Source(), offset, buffer, std::min(size, room));
}

recording::RECORDING_INDEX_REPORT CRawDvRecording::IndexReport() const {
  const RAW_DV_LAYOUT& layout = Framing();
  recording::RECORDING_INDEX_REPORT report;
  report.cutShort = layout.trailingBytes != 0;
  report.bytesCrossed = layout.bytesSkipped;
  report.framesCut = layout.framesCut;
  report.framesDropped = layout.framesDropped;
  report.trailingBytes = layout.trailingBytes;
  return report;
}

bool CRawDvRecording::ReopenHandle() {
  if (!m_kept.IsUsable()) return false;
  recording::CKeptSource::Reading hold(m_kept);
  bool fileOpenedAgain = false;
  if (!m_kept.Reopen(hold, &fileOpenedAgain)) return false;
  if (!fileOpenedAgain || HoldsTheFrames(*hold.Source())) return true;
  m_kept.Release();  // inside the lock (it is recursive): no read runs on the handle
  return false;
}

}  // namespace qel::rawdv
