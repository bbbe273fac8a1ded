// CAviByteReader.cpp - see CAviByteReader.h.
#include "avi/read/CAviByteReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "avi/format/AviFormat.h"

namespace qel::avi {

bool CAviByteReader::Attach(recording::IByteSource& source) {
  if (!m_buffer) m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
  // Without a buffer the source stays null, so FileSize() is 0 and every read yields zeros.
  m_source = m_buffer ? &source : nullptr;
  m_position = 0;
  m_bufferStart = 0;
  // A length of 0 keeps bytes buffered from an earlier source from being served for this one.
  m_bufferLength = 0;
  m_nextFill = kFirstFill;
  return m_source != nullptr;
}

bool CAviByteReader::Fill() {
  if (m_source == nullptr || m_position >= m_source->Size()) return false;
  // Reading on from the end of the buffer: read more next time.
  const bool forward = m_bufferLength != 0 && m_position == m_bufferStart + m_bufferLength;
  // Forward fills ask for 64, 128, 256 bytes and so on, reaching 65536 after ten doublings; any
  // jump starts again at 64.
  m_nextFill = forward ? std::min(kBufferSize, m_nextFill * 2) : kFirstFill;
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(m_nextFill, m_source->Size() - m_position));
  m_bufferStart = m_position;
  // The outer min holds the length to what was asked for, whatever the source reports, so Read
  // never copies from past the buffer.
  m_bufferLength = std::min(m_source->ReadAt(m_position, m_buffer.get(), want), want);
  return m_bufferLength != 0;
}

uint32_t CAviByteReader::Read(void* destination, uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  while (done < size) {
    // The first comparison must come first: the unsigned difference would wrap for a position
    // before the buffer.
    const bool buffered = m_position >= m_bufferStart && m_position - m_bufferStart < m_bufferLength;
    // A successful fill starts at m_position and holds at least one byte, so each round makes
    // progress.
    if (!buffered && !Fill()) break;
    const uint32_t at = static_cast<uint32_t>(m_position - m_bufferStart);
    const uint32_t n = std::min(size - done, m_bufferLength - at);
    std::memcpy(out + done, m_buffer.get() + at, n);
    done += n;
    m_position += n;
  }
  std::memset(out + done, 0, size - done);
  m_position = AddSaturated(m_position, size - done);
  return done;
}

void CAviByteReader::ReadRecords(uint8_t* destination, uint32_t recordSize, uint32_t count) {
  const uint64_t start = m_position;
  if (Read(destination, recordSize * count) == recordSize * count) return;
  // Some bytes missing: record by record, as each record's own read finds them.
  m_position = start;
  for (uint32_t k = 0; k < count; ++k) Read(destination + k * recordSize, recordSize);
}

uint32_t CAviByteReader::ReadBounded(void* destination, uint32_t size, uint64_t available) {
  const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(size, available));
  const uint32_t got = Read(destination, part);
  // Unlike Read, this moves the position only by `part`: with size 16 and available 10, it
  // advances 10 and zeroes the last 6 bytes.
  std::memset(static_cast<uint8_t*>(destination) + part, 0, size - part);
  return got;
}

uint32_t CAviByteReader::ReadField(uint16_t* value) {
  uint8_t b[2];
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe16(b);
  return got;
}

uint32_t CAviByteReader::ReadField(uint32_t* value) {
  uint8_t b[4];
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe32(b);
  return got;
}

uint32_t CAviByteReader::ReadField(uint64_t* value) {
  uint8_t b[8];
  const uint32_t got = Read(b, sizeof b);
  *value = LoadLe64(b);
  return got;
}

}  // namespace qel::avi
