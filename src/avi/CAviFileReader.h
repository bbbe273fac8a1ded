// CAviFileReader.h - the file access of the AVI parse: one read-only handle,
// a read-ahead buffer and a position that never lets a read leave the file.
//
// The parse reads headers and index chunks with many small reads; they are
// served from a buffer that grows while the reads run forward (4 KiB after a
// jump, up to 64 KiB), so an "idx1" of a million entries costs a few dozen
// ReadFile calls and a jump to a far index chunk reads little.
//
// A read that reaches the end of the file delivers the bytes that exist,
// zero-fills the rest of the destination and reports how many existed; the
// position still moves by the full request. A position beyond the end is
// allowed and reads nothing. So a value from a truncated or damaged file is
// always some defined value and never memory outside a buffer.
//
// Not thread-safe: one parse owns one reader.
#ifndef QEL_AVI_CAVIFILEREADER_H
#define QEL_AVI_CAVIFILEREADER_H

#include <cstdint>
#include <memory>

#include "platform/QelWin32.h"

namespace qel::avi {

// Opens `path` as every handle of the reader and its parse is opened:
// GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL.
// INVALID_HANDLE_VALUE on failure.
HANDLE OpenAviFileHandle(const wchar_t* path);

// Moves `file` to the absolute 64-bit `position` (low part as the distance,
// high part through the high-part pointer, FILE_BEGIN). A return of
// INVALID_SET_FILE_POINTER counts as failure only when the last error is set.
bool SeekAbsolute(HANDLE file, uint64_t position);

// a + b, or UINT64_MAX when that does not fit: positions computed from file
// values stay beyond the end instead of wrapping to its start.
inline uint64_t AddSaturated(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

class CAviFileReader {
 public:
  CAviFileReader() = default;
  ~CAviFileReader();
  CAviFileReader(const CAviFileReader&) = delete;
  CAviFileReader& operator=(const CAviFileReader&) = delete;

  // Opens and measures the file; false when it cannot be opened or measured.
  bool Open(const wchar_t* path);
  void Close();

  uint64_t FileSize() const { return m_fileSize; }
  uint64_t Tell() const { return m_position; }
  // Bytes between the position and the end of the file (0 beyond it).
  uint64_t Remaining() const { return m_position < m_fileSize ? m_fileSize - m_position : 0; }

  void SeekAbsolute(uint64_t position) { m_position = position; }
  // Moves past a chunk's data: its size made even.
  void SkipChunkData(uint32_t size) { SeekAbsolute(AddSaturated(Tell(), uint64_t{size} + (size & 1u))); }

  // Reads `size` bytes into `destination` as described above; returns the
  // number of bytes that existed.
  uint32_t Read(void* destination, uint32_t size);
  // Reads the first `size` bytes of a record, of which only `available`
  // belong to the chunk being read: the rest of the record is zero and the
  // bytes after the chunk are not read.
  uint32_t ReadBounded(void* destination, uint32_t size, uint64_t available);

  // Little-endian fields; each returns the bytes that existed (0 at the end).
  uint32_t ReadField(uint16_t* value);
  uint32_t ReadField(uint32_t* value);
  uint32_t ReadField(uint64_t* value);

 private:
  static constexpr uint32_t kFirstFill = 4096;
  static constexpr uint32_t kBufferSize = 65536;

  // Makes the buffer hold the byte at m_position; false when it is beyond
  // the end or the file cannot be read there.
  bool Fill();

  HANDLE m_file = INVALID_HANDLE_VALUE;
  uint64_t m_fileSize = 0;
  uint64_t m_position = 0;
  uint64_t m_bufferStart = 0;
  uint32_t m_bufferLength = 0;
  uint32_t m_nextFill = kFirstFill;
  std::unique_ptr<uint8_t[]> m_buffer;  // kBufferSize bytes while open
};


}  // namespace qel::avi

#endif  // QEL_AVI_CAVIFILEREADER_H
