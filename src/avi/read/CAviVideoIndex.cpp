// CAviVideoIndex.cpp - see CAviVideoIndex.h.
#include "avi/read/CAviVideoIndex.h"

using qel::avi::AVI_INDEX_DRAFT;

void CAviVideoIndex::Clear() {
  CAviChunkIndex::Clear();
  m_firstChunkSize = 0;
}

bool CAviVideoIndex::Build(qel::avi::CAviByteReader& file, AVI_INDEX_DRAFT* draft, uint16_t prefix) {
  Clear();
  if (draft->entryCount == 0) return false;
  qel::avi::RepeatOffsetsOfEmptyEntries(draft);
  draft->sizes.reset();
  Adopt(draft);
  SetChunkPrefix(prefix);
  // The chunk's size field is the 4 bytes before its data.
  const uint64_t data = GetPosition(0);
  uint32_t size = 0;
  if (data >= 4) {
    file.SeekAbsolute(data - 4);
    file.ReadField(&size);
  }
  m_firstChunkSize = size;
  return true;
}
