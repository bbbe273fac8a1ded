// CAviFileReader.cpp - see CAviFileReader.h.
#include "avi/CAviFileReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "avi/AviFormat.h"

namespace qel::avi {

HANDLE OpenAviFileHandle(const wchar_t* path) {
  // The share mode lets others read the file while this handle is open, but not write to it.
  // Failure gives INVALID_HANDLE_VALUE, not null.
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SeekAbsolute(HANDLE file, uint64_t position) {
  LONG high = static_cast<LONG>(static_cast<uint32_t>(position >> 32));
  // INVALID_SET_FILE_POINTER is also a valid low half, as for position 0x1FFFFFFFF, so only the
  // last error tells failure from success. It is cleared first because a successful call need not
  // reset it.
  SetLastError(0);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(position)), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != 0);
}

CAviFileReader::~CAviFileReader() { Close(); }

bool CAviFileReader::Open(const wchar_t* path) {
  Close();
  // The buffer outlives Close, so opening another file does not allocate again.
  if (!m_buffer) m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!m_buffer) return false;
  m_file = OpenAviFileHandle(path);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  LONG high = 0;
  SetLastError(0);
  // Seeking to the end yields the size. The file pointer is left there, which does no harm because
  // Fill seeks before each read.
  const DWORD low = SetFilePointer(m_file, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
    Close();
    return false;
  }
  // A high half of 1 and a low half of 16 give 4294967312 bytes. The size is taken once; later
  // reads are bounded by this value.
  m_fileSize = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low;
  return true;
}

// May be called with no file open, as Open and the destructor do. It restores the state of a
// reader that has nothing buffered.
void CAviFileReader::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_fileSize = 0;
  m_position = 0;
  m_bufferStart = 0;
  m_bufferLength = 0;
  m_nextFill = kFirstFill;
}

bool CAviFileReader::Fill() {
  if (m_position >= m_fileSize || m_file == INVALID_HANDLE_VALUE) return false;
  // Reading on from the end of the buffer: read more next time.
  const bool forward = m_bufferLength != 0 && m_position == m_bufferStart + m_bufferLength;
  m_nextFill = forward ? std::min(kBufferSize, m_nextFill * 2) : kFirstFill;
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(m_nextFill, m_fileSize - m_position));
  m_bufferStart = m_position;
  // The buffer counts as empty until the read succeeds; otherwise a failure would leave old bytes
  // labelled with the new start position. It also makes the next fill start small again.
  m_bufferLength = 0;
  DWORD got = 0;
  if (!qel::avi::SeekAbsolute(m_file, m_position) || !ReadFile(m_file, m_buffer.get(), want, &got, nullptr)) return false;
  m_bufferLength = std::min<DWORD>(got, want);
  return m_bufferLength != 0;
}

uint32_t CAviFileReader::Read(void* destination, uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  while (done < size) {
    const bool buffered = m_position >= m_bufferStart && m_position - m_bufferStart < m_bufferLength;
    // A 100-byte read at the start of a large file takes 64 bytes from the first fill and 36 from
    // the second, which asks for 128.
    if (!buffered && !Fill()) break;
    const uint32_t at = static_cast<uint32_t>(m_position - m_bufferStart);
    const uint32_t n = std::min(size - done, m_bufferLength - at);
    std::memcpy(out + done, m_buffer.get() + at, n);
    done += n;
    m_position += n;
  }
  std::memset(out + done, 0, size - done);
  // Moving by the full request keeps the fields after a truncated one at their proper positions;
  // they then read as zeros.
  m_position = AddSaturated(m_position, size - done);
  return done;
}

uint32_t CAviFileReader::ReadBounded(void* destination, uint32_t size, uint64_t available) {
  const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(size, available));
  const uint32_t got = Read(destination, part);
  // Clears the fields that a shorter chunk does not contain, so the caller never sees stale memory
  // in them.
  std::memset(static_cast<uint8_t*>(destination) + part, 0, size - part);
  return got;
}

uint32_t CAviFileReader::ReadField(uint16_t* value) {
  uint8_t b[2];
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe16(b);
  return got;
}

uint32_t CAviFileReader::ReadField(uint32_t* value) {
  uint8_t b[4];
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe32(b);
  return got;
}

uint32_t CAviFileReader::ReadField(uint64_t* value) {
  uint8_t b[8];
  // Read clears what it cannot deliver, so all 8 bytes are defined before they are combined.
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe64(b);
  return got;
}

}  // namespace qel::avi
