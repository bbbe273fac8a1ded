// CRawDvRecording.h - the raw DV recording: a stream of DIF frames back to
// back, each found by its header blocks (RawDvStream.h). Its sound travels in
// the frames, as a type-1 file's does; it has no index, no chunks and no
// PCM stream beside the frames.
//
// Threads: as recording/IStoredRecording.h says; Read, ReleaseHandle and
// ReopenHandle hold the kept source's lock. The framing is found once and
// never changes after the open, so Count, Layout and the other recordings
// that share it read it without a lock.
#ifndef QEL_RAWDV_CRAWDVRECORDING_H
#define QEL_RAWDV_CRAWDVRECORDING_H

#include <cstdint>
#include <memory>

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
  // Opens path (the file `framed` was opened from) with a handle and lock of
  // its own and serves the frames `framed` serves, sharing its framing: at
  // the size `framed` last saw, only the first frame's header is read, and
  // the open is refused, as ReopenHandle is, when the file no longer holds
  // those frames where they were.
  [[nodiscard]] bool OpenFramedAs(const wchar_t* path, CRawDvRecording& framed);
  // The same on the caller's source, which outlives the object.
  [[nodiscard]] bool OpenSource(recording::IByteSource& source);

  uint32_t Count() const override { return Framing().frameCount; }
  // Frame 0's size; later frames may be of the other system.
  uint32_t ChunkBytes() const override { return Framing().frameSize; }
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
  const RAW_DV_LAYOUT& Layout() const { return Framing(); }
  // Opens the file again when no handle is held. A file opened anew whose
  // size changed while no handle was held is framed again: when its frames
  // are no longer all where they were (the file was cut, rewritten or
  // edited, not only made longer) the reopen is refused and no handle is
  // held, so no frame is served from another frame's bytes. A file of the
  // same size is taken as it was when it still begins with a frame header
  // (a stream rewritten in place with frames at the same places is not told
  // apart, as the AVI reader, which checks each chunk's header as it reads,
  // does not tell apart chunks rewritten in place).
  [[nodiscard]] bool ReopenHandle() override;

 private:
  bool Adopt(recording::IByteSource* source);
  // Inside a Reading of m_kept: whether `source` holds the frames of the
  // framing where it found them: cheaply, at the size last seen, by the
  // first frame's header; else framed again and compared frame by frame.
  bool HoldsTheFrames(recording::IByteSource& source);
  const RAW_DV_LAYOUT& Framing() const;

  recording::CKeptSource m_kept;
  std::shared_ptr<const RAW_DV_LAYOUT> m_layout;  // null until a stream is open; never changed after
  uint64_t m_framedSize = 0;  // the file's size when its frames were last found where they are; in the lock
};

}  // namespace qel::rawdv

#endif  // QEL_RAWDV_CRAWDVRECORDING_H
