// CAviCheckedChunks.cpp - see CAviCheckedChunks.h.
#include "avi/read/CAviCheckedChunks.h"

#include <cstring>

#include "avi/read/CAviChunkIndex.h"

// Rounds the bits up to whole bytes, 9 entries taking 2, and zeroes them through Forget because
// AllocateArray leaves new memory uninitialised.
void CAviCheckedChunks::Reset(uint32_t count) {
  const uint64_t bytes = (uint64_t{count} + 7) / 8;
  m_bits = qel::avi::AllocateArray<uint8_t>(bytes);
  m_count = m_bits ? count : 0;
  Forget();
}

void CAviCheckedChunks::Forget() {
  if (m_bits) std::memset(m_bits.get(), 0, static_cast<size_t>((uint64_t{m_count} + 7) / 8));
}
