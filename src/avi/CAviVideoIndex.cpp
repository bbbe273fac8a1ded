// CAviVideoIndex.cpp - see CAviVideoIndex.h.
#include "avi/CAviVideoIndex.h"

#include "avi/AviIdx1.h"
#include "avi/AviOpenDml.h"

using qel::avi::AVI_INDEX_DRAFT;
using qel::avi::CAviByteReader;

void CAviVideoIndex::Clear() {
  CAviChunkIndex::Clear();
  m_firstChunkSize = 0;
}

bool CAviVideoIndex::BuildVideoIndexFromIdx1(CAviByteReader& file, uint32_t streamNumber) {
  Clear();
  AVI_INDEX_DRAFT draft;
  return qel::avi::CollectIdx1Entries(file, streamNumber, true, &draft) && Finish(file, &draft);
}

bool CAviVideoIndex::BuildVideoIndexFromSuperIndex(CAviByteReader& file, const qel::avi::AVI_SUPER_INDEX& superIndex) {
  Clear();
  AVI_INDEX_DRAFT draft;
  if (!qel::avi::CollectOpenDmlEntries(file, superIndex, &draft)) return false;
  // Has to come before Finish, which discards the sizes that mark an entry as empty.
  qel::avi::RepeatOffsetsOfEmptyEntries(&draft);
  return Finish(file, &draft);
}

bool CAviVideoIndex::Finish(CAviByteReader& file, AVI_INDEX_DRAFT* draft) {
  // Video keeps no size per frame; the first chunk's size, read below, stands for all of them.
  draft->sizes.reset();
  Adopt(draft);
  // The chunk's size field is the 4 bytes before its data.
  const uint64_t data = GetPosition(0);
  uint32_t size = 0;
  // Guards the subtraction from wrapping. The size then stays 0, which Parse rejects because it
  // accepts only 120000 and 144000.
  if (data >= 4) {
    file.SeekAbsolute(data - 4);
    file.ReadField(&size);
  }
  m_firstChunkSize = size;
  return true;
}
