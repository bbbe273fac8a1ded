// CAviVideoIndex.h - where each stored video frame lies, and the size of the
// first one, which is the size of every stored frame.
#ifndef QEL_AVI_CAVIVIDEOINDEX_H
#define QEL_AVI_CAVIVIDEOINDEX_H

#include <cstdint>

#include "avi/read/CAviByteReader.h"
#include "avi/read/CAviChunkIndex.h"

class CAviVideoIndex : public CAviChunkIndex {
 public:
  CAviVideoIndex() = default;

  // The size field of frame 0's chunk header, as the file gives it.
  uint32_t GetFirstChunkSize() const { return m_firstChunkSize; }
  void Clear();

  // Builds the index of the checked chunks of `draft` (which it takes) of
  // the stream whose chunk ids begin with `prefix`, clearing it first. A
  // frame stored with size 0 (a dropped frame) repeats a neighbouring
  // frame's position (RepeatOffsetsOfEmptyEntries), so the frame count still
  // counts it and a read delivers a picture. False, with the index empty,
  // for a draft without entries.
  [[nodiscard]] bool Build(qel::avi::CAviByteReader& file, qel::avi::AVI_INDEX_DRAFT* draft, uint16_t prefix);

 private:
  uint32_t m_firstChunkSize = 0;
};

#endif  // QEL_AVI_CAVIVIDEOINDEX_H
