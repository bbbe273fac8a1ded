// CAviByteReader.h - the reads of the AVI parse over a byte source: a
// read-ahead buffer and a position that never lets a read leave the source.
//
// The parse reads headers and index chunks with many small reads; they are
// served from a buffer that grows while the reads run forward (64 bytes after
// a jump, doubling up to 64 KiB), so an "idx1" of a million entries costs a
// few dozen reads of the source, and a jump to a far chunk header (the movie
// walk makes one per chunk) reads little more than the header. Short
// reads of the source are crossed: a fill takes what the source gives.
//
// A read that reaches the end of the source delivers the bytes that exist,
// zero-fills the rest of the destination and reports how many existed; the
// position still moves by the full request. A position beyond the end is
// allowed and reads nothing. So a value from a truncated or damaged file is
// always some defined value and never memory outside a buffer.
//
// Not thread-safe: one parse owns one reader. The source must outlive it.
#ifndef QEL_AVI_CAVIBYTEREADER_H
#define QEL_AVI_CAVIBYTEREADER_H

#include <cstdint>
#include <memory>

#include "recording/ByteSource.h"

namespace qel::avi {

// a + b, or UINT64_MAX when that does not fit: positions computed from file
// values stay beyond the end instead of wrapping to its start.
inline uint64_t AddSaturated(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

class CAviByteReader {
 public:
  CAviByteReader() = default;
  CAviByteReader(const CAviByteReader&) = delete;
  CAviByteReader& operator=(const CAviByteReader&) = delete;

  // Reads from `source` from its start; false when memory is short.
  [[nodiscard]] bool Attach(recording::IByteSource& source);

  uint64_t FileSize() const { return m_source ? m_source->Size() : 0; }
  uint64_t Tell() const { return m_position; }
  // Bytes between the position and the end of the source (0 beyond it).
  uint64_t Remaining() const { return m_position < FileSize() ? FileSize() - m_position : 0; }

  void SeekAbsolute(uint64_t position) { m_position = position; }

  // Reads `size` bytes into `destination` as described above; returns the
  // number of bytes that existed.
  uint32_t Read(void* destination, uint32_t size);
  // Reads the first `size` bytes of a record, of which only `available`
  // belong to the chunk being read: the rest of the record is zero and the
  // bytes after the chunk are not read.
  uint32_t ReadBounded(void* destination, uint32_t size, uint64_t available);

  // Reads `count` records of `recordSize` bytes (at most kRecordBlock bytes
  // in all) as that many Read calls would, in one copy when they all exist.
  static constexpr uint32_t kRecordBlock = 4096;
  void ReadRecords(uint8_t* destination, uint32_t recordSize, uint32_t count);

  // Little-endian fields; each returns the bytes that existed (0 at the end).
  uint32_t ReadField(uint16_t* value);
  uint32_t ReadField(uint32_t* value);
  uint32_t ReadField(uint64_t* value);

 private:
  static constexpr uint32_t kFirstFill = 64;
  static constexpr uint32_t kBufferSize = 65536;

  // Makes the buffer hold the byte at m_position; false when it is beyond
  // the end or the source cannot be read there.
  bool Fill();

  recording::IByteSource* m_source = nullptr;
  uint64_t m_position = 0;
  uint64_t m_bufferStart = 0;
  uint32_t m_bufferLength = 0;
  uint32_t m_nextFill = kFirstFill;
  std::unique_ptr<uint8_t[]> m_buffer;  // kBufferSize bytes once attached
};

}  // namespace qel::avi

#endif  // QEL_AVI_CAVIBYTEREADER_H
