// CRawDvRecording.h - the raw DV recording: a stream of DIF frames back to
// back, each found by its header blocks (RawDvStream.h). Its sound travels in
// the frames, as a type-1 file's does; it has no index, no chunks and no
// PCM stream beside the frames.
//
// Threads: as recording/IStoredRecording.h says; Read, ReleaseHandle and
// ReopenHandle hold the kept source's lock.
#ifndef QEL_RAWDV_CRAWDVRECORDING_H
#define QEL_RAWDV_CRAWDVRECORDING_H

#include <cstdint>

#include "rawdv/RawDvStream.h"
#include "recording/IStoredRecording.h"
#include "recording/KeptSource.h"

namespace qel::rawdv {

class CRawDvRecording final : public recording::IStoredRecording {
 public:
  CRawDvRecording() = default;
  ~CRawDvRecording() override = default;
  CRawDvRecording(const CRawDvRecording&) = delete;
  CRawDvRecording& operator=(const CRawDvRecording&) = delete;

  // path: fully qualified, zero-terminated. True when the file begins as a
  // raw DV stream (ProbeRawDv) and a read handle is held; one open per
  // object, and a failed one leaves it failing.
  [[nodiscard]] bool Open(const wchar_t* path);
  // The same on `size` bytes at `data`, kept unchanged by the caller until
  // the object is destroyed.
  [[nodiscard]] bool OpenMemory(const uint8_t* data, uint64_t size);

  uint32_t Count() const override { return m_layout.frameCount; }
  // Frame 0's size; later frames may be of the other system.
  uint32_t ChunkBytes() const override { return m_layout.frameSize; }
  // Frame `index`: the bytes at its place, in its own system's size, or
  // fewer for a frame cut short by lost bytes.
  bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) override;
  recording::RecordingKind Kind() const override { return recording::RecordingKind::RawDv; }
  uint32_t IndexType() const override { return recording::kRecordingIndexNone; }
  recording::RECORDING_INDEX_REPORT IndexReport() const override;
  uint32_t PcmStreamCount() const override { return 0; }
  bool GetPcmFormat(uint32_t, void*) const override { return false; }
  uint64_t PcmSampleCount(uint32_t) const override { return 0; }
  bool ReadPcm(uint32_t, uint64_t, uint64_t*, void*) override { return false; }
  void ReleaseHandle() override { m_kept.Release(); }
  // Where the frames were found (tests, fuzzing).
  const RAW_DV_LAYOUT& Layout() const { return m_layout; }
  [[nodiscard]] bool ReopenHandle() override;

 private:
  bool Adopt(recording::IByteSource* source);

  recording::CKeptSource m_kept;
  RAW_DV_LAYOUT m_layout;  // frameSize 0 until a stream is open; read only after
};

}  // namespace qel::rawdv

#endif  // QEL_RAWDV_CRAWDVRECORDING_H
