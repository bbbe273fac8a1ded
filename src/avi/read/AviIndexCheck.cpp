// AviIndexCheck.cpp - see AviIndexCheck.h.
#include "avi/read/AviIndexCheck.h"

#include <algorithm>

#include "avi/format/AviFormat.h"

namespace qel::avi {

namespace {

// End of a chunk: its data, then the pad byte of an odd size.
uint64_t ChunkEnd(const AVI_CHUNK_ENTRY& e) { return AddSaturated(e.position, uint64_t{e.size} + (e.size & 1u)); }

// The non-empty chunks of a list in file order.
bool NonEmptyInFileOrder(const AVI_CHUNK_LIST& chunks, AVI_CHUNK_LIST* out) {
  try {
    out->clear();
    for (const AVI_CHUNK_ENTRY& e : chunks)
      if (e.size != 0) out->push_back(e);
    // A list already in order costs one pass instead of a sort.
    if (!std::is_sorted(out->begin(), out->end(), ByPosition)) std::sort(out->begin(), out->end(), ByPosition);
    return true;
  } catch (...) {
    return false;
  }
}

// Keeps the order of the chunks that stay and returns how many went. `keep` is asked once per
// chunk, so it may read the file or note what it turns down.
template <class Keep>
uint32_t DropUnless(AVI_CHUNK_LIST* chunks, Keep keep) {
  const size_t before = chunks->size();
  chunks->erase(std::remove_if(chunks->begin(), chunks->end(), [&](const AVI_CHUNK_ENTRY& e) { return !keep(e); }),
                chunks->end());
  return static_cast<uint32_t>(before - chunks->size());
}

}  // namespace

bool IsChunkHeaderOf(const uint8_t* header, uint16_t prefix, uint32_t minSize, uint32_t maxSize) {
  const uint32_t size = LoadLe32(header + 4);
  // Both bounds are inclusive, so equal ones ask for an exact size. Of the id only the two stream
  // digits count.
  return LoadLe16(header) == prefix && size >= minSize && size <= maxSize;
}

bool ChunkHeaderMatches(CAviByteReader& file, uint64_t dataPosition, uint16_t prefix, uint32_t minSize,
                        uint32_t maxSize) {
  // Without this the subtraction below would wrap to a position near UINT64_MAX.
  if (dataPosition < kChunkHeaderSize) return false;
  uint8_t header[kChunkHeaderSize];
  file.SeekAbsolute(dataPosition - kChunkHeaderSize);
  // A header cut short by the end of the file counts as no match.
  return file.Read(header, sizeof header) == sizeof header && IsChunkHeaderOf(header, prefix, minSize, maxSize);
}

namespace {
bool LiesInsideTheFile(const AVI_CHUNK_ENTRY& e, uint64_t fileSize) {
  // Comparing the size with the bytes left avoids a sum that could wrap. In a file of 1000 bytes,
  // position 900 passes with size 100 and fails with 101. The pad byte is not asked for, and empty
  // entries pass wherever they point.
  return e.size == 0 || (e.position >= kChunkHeaderSize && e.position <= fileSize && e.size <= fileSize - e.position);
}
}  // namespace

uint32_t DropChunksBeyondTheFile(AVI_CHUNK_LIST* chunks, uint64_t fileSize, uint64_t* firstDropped) {
  *firstDropped = UINT64_MAX;
  return DropUnless(chunks, [&](const AVI_CHUNK_ENTRY& e) {
    const bool inside = LiesInsideTheFile(e, fileSize);
    // The lowest position is kept, as the list need not be in file order. UINT64_MAX remains when
    // nothing is dropped.
    if (!inside) *firstDropped = std::min(*firstDropped, e.position);
    return inside;
  });
}

// "Last" means the order of the list, not of the file: one non-empty chunk inside the file after
// one beyond it gives false. True as well when none lies beyond.
bool OnlyTheLastEntriesLieBeyondTheFile(const AVI_CHUNK_LIST& chunks, uint64_t fileSize) {
  bool beyondSeen = false;
  for (const AVI_CHUNK_ENTRY& e : chunks) {
    if (e.size == 0) continue;
    if (!LiesInsideTheFile(e, fileSize))
      beyondSeen = true;
    else if (beyondSeen)
      return false;
  }
  return true;
}

uint32_t DropChunksOfOtherSize(AVI_CHUNK_LIST* chunks, uint32_t size) {
  // When `size` is a DV frame size, chunks of any DV frame size stay, not just those of the same
  // one.
  const bool dv = IsDvFrameSize(size);
  return DropUnless(chunks, [size, dv](const AVI_CHUNK_ENTRY& e) {
    return e.size == 0 || e.size == size || (dv && IsDvFrameSize(e.size));
  });
}

void CutToWholeSampleFrames(AVI_CHUNK_LIST* chunks, uint32_t blockAlign) {
  // Also keeps a blockAlign of 0 away from the division.
  if (blockAlign <= 1) return;
  // With blockAlign 4, size 1003 becomes 1000 and size 3 becomes 0, an empty entry that stays in
  // the list.
  for (AVI_CHUNK_ENTRY& e : *chunks) e.size -= e.size % blockAlign;
}

void CutToWholeSampleFrames(uint32_t* sizes, uint32_t count, uint32_t blockAlign) {
  if (blockAlign <= 1) return;
  // A power of two has a single bit set: 4 & 3 is 0, while 6 & 5 is 4 and takes the division
  // below.
  if ((blockAlign & (blockAlign - 1)) == 0) {  // 2, 4, 8 bytes: no division per chunk
    for (uint32_t i = 0; i < count; ++i) sizes[i] &= ~(blockAlign - 1);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) sizes[i] -= sizes[i] % blockAlign;
}

// Merges both streams by position and compares each chunk with the one before it, whichever stream
// that came from. Short memory also gives false, so false does not prove an overlap.
bool ChunksDoNotOverlap(const AVI_CHUNK_LIST& a, const AVI_CHUNK_LIST& b) {
  AVI_CHUNK_LIST first, second;
  if (!NonEmptyInFileOrder(a, &first) || !NonEmptyInFileOrder(b, &second)) return false;
  size_t i = 0, j = 0;
  uint64_t end = 0;  // where the chunk before ends
  while (i < first.size() || j < second.size()) {
    const bool takeFirst = j == second.size() || (i < first.size() && first[i].position <= second[j].position);
    const AVI_CHUNK_ENTRY& e = takeFirst ? first[i++] : second[j++];
    // The header must fit in too: after a chunk ending at 1100, the next data may start at 1108
    // but not at 1107. The first test keeps the subtraction from wrapping.
    if (e.position < kChunkHeaderSize || e.position - kChunkHeaderSize < end) return false;
    end = ChunkEnd(e);
  }
  return true;
}

bool SampledChunksMatch(CAviByteReader& file, const AVI_CHUNK_LIST& chunks, uint16_t prefix) {
  AVI_CHUNK_LIST withData;
  if (!NonEmptyInFileOrder(chunks, &withData)) return false;
  const size_t n = withData.size();
  if (n == 0) return true;
  // One chunk gives 0 steps, which the index below must not divide by. Otherwise k = 0 picks the
  // first chunk and k = steps the last, and short lists are read whole.
  const size_t steps = std::min<size_t>(n - 1, kSampledChunks + 1);
  for (size_t k = 0; k <= steps; ++k) {
    const AVI_CHUNK_ENTRY& e = withData[steps == 0 ? 0 : (n - 1) * k / steps];
    if (!ChunkHeaderMatches(file, e.position, prefix, e.size, e.size)) return false;
  }
  return true;
}

// Reads one header for each non-empty chunk, so the cost grows with the list, unlike
// SampledChunksMatch().
uint32_t DropChunksThatDoNotMatch(CAviByteReader& file, AVI_CHUNK_LIST* chunks, uint16_t prefix) {
  return DropUnless(chunks, [&](const AVI_CHUNK_ENTRY& e) {
    return e.size == 0 || ChunkHeaderMatches(file, e.position, prefix, e.size, e.size);
  });
}

// Takes the maximum over all chunks, so neither list needs to be in file order. The result is 0
// without data, and counts the pad byte of an odd last chunk even if the file ends before it.
uint64_t EndOfLastChunk(const AVI_CHUNK_LIST& a, const AVI_CHUNK_LIST& b) {
  uint64_t end = 0;
  for (const AVI_CHUNK_LIST* list : {&a, &b})
    for (const AVI_CHUNK_ENTRY& e : *list)
      if (e.size != 0) end = std::max(end, ChunkEnd(e));
  return end;
}

}  // namespace qel::avi
