// CAviVideoIndex.h - where each stored video frame lies, and the size of the
// first one, which is the size of every stored frame.
#ifndef QEL_AVI_CAVIVIDEOINDEX_H
#define QEL_AVI_CAVIVIDEOINDEX_H

#include <cstdint>

#include "avi/AviFormat.h"
#include "avi/CAviChunkIndex.h"
#include "avi/CAviByteReader.h"

class CAviVideoIndex : public CAviChunkIndex {
 public:
  CAviVideoIndex() = default;

  // The size field of frame 0's chunk header, as the file gives it.
  uint32_t GetFirstChunkSize() const { return m_firstChunkSize; }
  void Clear();

  // Each builder clears the index first and again when it fails. A frame
  // stored with size 0 (a dropped frame) repeats a neighbouring frame's
  // position (RepeatOffsetsOfEmptyEntries), so the frame count still counts
  // it and a read delivers a picture.
  //
  // From "idx1": the entries of stream `streamNumber`, the stream's place
  // among the file's streams.
  bool BuildVideoIndexFromIdx1(qel::avi::CAviByteReader& file, uint32_t streamNumber);
  // From the stream's OpenDML super index.
  bool BuildVideoIndexFromSuperIndex(qel::avi::CAviByteReader& file, const qel::avi::AVI_SUPER_INDEX& superIndex);

 private:
  bool Finish(qel::avi::CAviByteReader& file, qel::avi::AVI_INDEX_DRAFT* draft);

  uint32_t m_firstChunkSize = 0;
};

#endif  // QEL_AVI_CAVIVIDEOINDEX_H
