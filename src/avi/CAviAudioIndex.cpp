// CAviAudioIndex.cpp - see CAviAudioIndex.h.
#include "avi/CAviAudioIndex.h"

#include "avi/AviIdx1.h"
#include "avi/AviOpenDml.h"

using qel::avi::AVI_INDEX_DRAFT;
using qel::avi::CAviByteReader;

void CAviAudioIndex::Clear() {
  CAviChunkIndex::Clear();
  m_sizes.reset();
}

bool CAviAudioIndex::BuildAudioIndexFromIdx1(CAviByteReader& file, uint32_t streamNumber) {
  Clear();
  AVI_INDEX_DRAFT draft;
  if (!qel::avi::CollectIdx1Entries(file, streamNumber, false, &draft)) return false;
  Finish(&draft);
  return true;
}

bool CAviAudioIndex::BuildAudioIndexFromSuperIndex(CAviByteReader& file, const qel::avi::AVI_SUPER_INDEX& superIndex) {
  Clear();
  AVI_INDEX_DRAFT draft;
  if (!qel::avi::CollectOpenDmlEntries(file, superIndex, &draft)) return false;
  Finish(&draft);
  return true;
}

void CAviAudioIndex::Finish(AVI_INDEX_DRAFT* draft) {
  m_sizes = std::move(draft->sizes);
  Adopt(draft);
}
