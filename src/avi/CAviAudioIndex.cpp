// CAviAudioIndex.cpp - see CAviAudioIndex.h.
#include "avi/CAviAudioIndex.h"

using qel::avi::AVI_INDEX_DRAFT;

void CAviAudioIndex::Clear() {
  CAviChunkIndex::Clear();
  m_sizes.reset();
}

bool CAviAudioIndex::Build(const qel::avi::AVI_CHUNK_LIST& chunks, uint16_t prefix) {
  Clear();
  AVI_INDEX_DRAFT draft;
  if (!qel::avi::ChunkListToDraft(chunks, &draft)) return false;
  // The sizes leave the draft before Adopt is handed it; GetSize later bounds its reads of them by
  // the adopted count.
  m_sizes = std::move(draft.sizes);
  Adopt(&draft);
  SetChunkPrefix(prefix);
  return true;
}
