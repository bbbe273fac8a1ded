// ByteSource.cpp - see ByteSource.h.
#include "recording/ByteSource.h"

#include <algorithm>
#include <cstring>

#include "platform/FilePosition.h"

namespace qel::recording {

namespace {

// The part of [position, position + size) that lies below `end`.
uint32_t Available(uint64_t position, uint32_t size, uint64_t end) {
  // The first test keeps end - position from wrapping below zero; 20 bytes asked at 90 of 100 give
  // 10.
  return position >= end ? 0 : static_cast<uint32_t>(std::min<uint64_t>(size, end - position));
}

}  // namespace

uint32_t ReadUpTo(IByteSource& source, uint64_t position, void* destination, uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  while (done < size) {
    const uint32_t got = source.ReadAt(position + done, out + done, size - done);
    if (got == 0) break;
    // Capped so that done never passes size, which would wrap size - done and write beyond the
    // destination.
    done += std::min(got, size - done);
  }
  return done;
}

bool CFileSource::Open(const wchar_t* path) {
  Close();
  // Every file of the reader is opened read-only, shared for reading.
  m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  uint64_t size = 0;
  if (!qel::platform::MeasureFile(m_file, &size)) {
    Close();
    return false;
  }
  m_size = size;
  // No read with bytes to give starts at size, so the first one after opening seeks, wherever
  // measuring left the pointer.
  m_position = size;
  return true;
}

void CFileSource::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_size = 0;
  m_position = kUnknownPosition;
}

uint32_t CFileSource::ReadAt(uint64_t position, void* destination, uint32_t size) {
  const uint32_t want = Available(position, size, m_size);
  if (want == 0 || m_file == INVALID_HANDLE_VALUE) return 0;
  if (position != m_position) {
    // Set before the seek, so that after a failed one the next read seeks again instead of
    // trusting a stale position.
    m_position = kUnknownPosition;
    if (!qel::platform::SeekFile(m_file, position)) return 0;
  }
  DWORD got = 0;
  if (!ReadFile(m_file, destination, want, &got, nullptr)) {
    m_position = kUnknownPosition;
    return 0;
  }
  got = std::min<DWORD>(got, want);
  // Counts the bytes got, not those wanted: after 80 bytes from 0, a read at 80 needs no seek.
  m_position = position + got;
  return got;
}

uint32_t CMemorySource::ReadAt(uint64_t position, void* destination, uint32_t size) {
  const uint32_t n = Available(position, size, m_size);
  // With null data the size is 0, so n is 0 and the null pointer is never used.
  if (n != 0) std::memcpy(destination, m_data + position, n);
  return n;
}

}  // namespace qel::recording
