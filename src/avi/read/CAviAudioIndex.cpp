// CAviAudioIndex.cpp - see CAviAudioIndex.h.
#include "avi/read/CAviAudioIndex.h"

using qel::avi::AVI_INDEX_DRAFT;

void CAviAudioIndex::Clear() {
  CAviChunkIndex::Clear();
  // GetSize reads m_sizes for any i below GetCount(), so the sizes and the base's entries must be
  // cleared together.
  m_sizes.reset();
}

bool CAviAudioIndex::Build(const qel::avi::AVI_CHUNK_LIST& chunks, uint16_t prefix) {
  Clear();
  AVI_INDEX_DRAFT draft;
  return qel::avi::ChunkListToDraft(chunks, &draft) && Build(&draft, prefix);
}

bool CAviAudioIndex::Build(AVI_INDEX_DRAFT* draft, uint16_t prefix) {
  Clear();
  if (draft->entryCount == 0) return false;
  // The sizes are taken out before the draft goes to Adopt.
  m_sizes = std::move(draft->sizes);
  Adopt(draft);
  SetChunkPrefix(prefix);
  return true;
}
