// CAviAudioIndex.h - where each chunk of the separate audio stream lies, and
// its size.
#ifndef QEL_AVI_CAVIAUDIOINDEX_H
#define QEL_AVI_CAVIAUDIOINDEX_H

#include <cstdint>
#include <memory>

#include "avi/read/CAviChunkIndex.h"

class CAviAudioIndex : public CAviChunkIndex {
 public:
  CAviAudioIndex() = default;

  // Data bytes of chunk i that are read (whole sample frames; 0 for a chunk
  // stored empty, and when i is not below GetCount()).
  uint32_t GetSize(uint32_t i) const { return i < GetCount() ? m_sizes[i] : 0; }
  void Clear();

  // Builds the index of the checked `chunks` of the stream whose chunk ids
  // begin with `prefix`, clearing it first; chunks of size 0 are kept with
  // size 0. False, with the index empty, for no chunks or when memory is
  // short.
  [[nodiscard]] bool Build(const qel::avi::AVI_CHUNK_LIST& chunks, uint16_t prefix);
  // The same from a draft of checked entries, which it takes.
  [[nodiscard]] bool Build(qel::avi::AVI_INDEX_DRAFT* draft, uint16_t prefix);

 private:
  std::unique_ptr<uint32_t[]> m_sizes;
};

#endif  // QEL_AVI_CAVIAUDIOINDEX_H
