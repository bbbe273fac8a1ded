// CAviAudioIndex.h - where each chunk of the separate audio stream lies, and
// its size.
#ifndef QEL_AVI_CAVIAUDIOINDEX_H
#define QEL_AVI_CAVIAUDIOINDEX_H

#include <cstdint>
#include <memory>

#include "avi/AviFormat.h"
#include "avi/CAviChunkIndex.h"
#include "avi/CAviByteReader.h"

class CAviAudioIndex : public CAviChunkIndex {
 public:
  CAviAudioIndex() = default;

  // Data bytes of chunk i (0 for a chunk stored empty, and when i is not
  // below GetCount()).
  uint32_t GetSize(uint32_t i) const { return i < GetCount() ? m_sizes[i] : 0; }
  void Clear();

  // Each builder clears the index first and again when it fails. Chunks of
  // size 0 are kept with size 0.
  //
  // From "idx1": the entries of stream `streamNumber`, the stream's place
  // among the file's streams.
  bool BuildAudioIndexFromIdx1(qel::avi::CAviByteReader& file, uint32_t streamNumber);
  // From the stream's OpenDML super index.
  bool BuildAudioIndexFromSuperIndex(qel::avi::CAviByteReader& file, const qel::avi::AVI_SUPER_INDEX& superIndex);

 private:
  void Finish(qel::avi::AVI_INDEX_DRAFT* draft);

  std::unique_ptr<uint32_t[]> m_sizes;
};

#endif  // QEL_AVI_CAVIAUDIOINDEX_H
