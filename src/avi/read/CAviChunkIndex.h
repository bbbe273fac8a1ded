// CAviChunkIndex.h - the part both chunk indexes share: entries grouped in
// segments, each entry a 32-bit offset from its segment's 64-bit base.
//
// An "idx1" index has one segment; an OpenDML index has one per standard
// index chunk. The position of entry i is its segment's base plus offset i:
// the file position of the chunk's first data byte (after its 8-byte
// header). Entries keep the order of the file's index; nothing is sorted.
// A built index does not change; reads from several threads are safe.
#ifndef QEL_AVI_CAVICHUNKINDEX_H
#define QEL_AVI_CAVICHUNKINDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qel::avi {

// One chunk of a stream as the checks and the movie walk see it: the file
// position of its data (after the 8-byte header) and its data size.
struct AVI_CHUNK_ENTRY {
  uint64_t position;
  uint32_t size;
};
using AVI_CHUNK_LIST = std::vector<AVI_CHUNK_ENTRY>;
// The order of chunks in the file: by the position of their data.
inline bool ByPosition(const AVI_CHUNK_ENTRY& a, const AVI_CHUNK_ENTRY& b) { return a.position < b.position; }

// Entries collected from a file's index, before an index adopts them. Every
// array has room for at least `entryCount` (offsets, sizes) or
// `segmentCount` (counts, bases) elements.
struct AVI_INDEX_DRAFT {
  uint32_t segmentCount = 0;
  uint32_t entryCount = 0;
  std::unique_ptr<uint32_t[]> segmentEntryCounts;
  std::unique_ptr<uint64_t[]> segmentBases;
  std::unique_ptr<uint32_t[]> offsets;
  std::unique_ptr<uint32_t[]> sizes;  // chunk data sizes, key-frame flag cleared

  // Allocate the segment arrays, or the offset and size arrays; false when
  // memory is short or the count is 0.
  bool AllocateSegments(uint32_t segments);
  bool AllocateEntries(uint32_t entryRoom);
};

// Allocates `count` elements, or null when count is 0 or memory is short.
template <class T>
std::unique_ptr<T[]> AllocateArray(uint64_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// A dropped video frame (an entry of size 0) shows the frame before it: its
// offset becomes that of the entry before it, wherever that position can be
// expressed from its own segment's base. Empty entries at the start of a
// segment that cannot reach the entry before them take the first entry with
// data after them in their segment; empty entries with neither keep their
// own offset.
void RepeatOffsetsOfEmptyEntries(AVI_INDEX_DRAFT* draft);

// The entries of a draft as absolute positions and sizes; false when memory
// is short.
[[nodiscard]] bool DraftToChunkList(const AVI_INDEX_DRAFT& draft, AVI_CHUNK_LIST* list);
// A draft of the chunks of `list`, in its order: a new segment begins where
// a position cannot be written as a 32-bit offset from the segment's base.
// An empty chunk (a dropped frame) never begins a segment: an offset that
// does not fit is left 0, for RepeatOffsetsOfEmptyEntries to replace. False
// for an empty list or when memory is short.
[[nodiscard]] bool ChunkListToDraft(const AVI_CHUNK_LIST& list, AVI_INDEX_DRAFT* draft);

}  // namespace qel::avi

class CAviChunkIndex {
 public:
  CAviChunkIndex(const CAviChunkIndex&) = delete;
  CAviChunkIndex& operator=(const CAviChunkIndex&) = delete;

  uint32_t GetCount() const { return m_entryCount; }
  // 1 for an "idx1" index, one per standard index chunk used for OpenDML.
  uint32_t GetSegmentCount() const { return m_segmentCount; }
  // File position of entry i's data; UINT64_MAX when i is not below
  // GetCount() (a position no read reaches).
  uint64_t GetPosition(uint32_t i) const;
  // The first two bytes of the stream's chunk ids (two ASCII digits), which
  // a read checks in the chunk header before it serves the data.
  uint16_t GetChunkPrefix() const { return m_chunkPrefix; }
  void SetChunkPrefix(uint16_t prefix) { m_chunkPrefix = prefix; }
  void Clear();

 protected:
  CAviChunkIndex() = default;
  ~CAviChunkIndex() = default;
  // Takes the segments and offsets of a draft with at least one entry.
  void Adopt(qel::avi::AVI_INDEX_DRAFT* draft);

 private:
  uint32_t m_segmentCount = 0;
  uint32_t m_entryCount = 0;
  std::unique_ptr<uint32_t[]> m_segmentEntryCounts;
  std::unique_ptr<uint64_t[]> m_segmentBases;
  std::unique_ptr<uint32_t[]> m_entryOffsets;
  uint16_t m_chunkPrefix = 0;
};

#endif  // QEL_AVI_CAVICHUNKINDEX_H
