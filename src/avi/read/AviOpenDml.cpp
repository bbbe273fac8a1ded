// AviOpenDml.cpp - see AviOpenDml.h.
#include "avi/read/AviOpenDml.h"

#include <algorithm>

namespace qel::avi {

namespace {

// Entries of one standard index chunk that the file can hold.
uint32_t EntriesInFile(const CAviByteReader& file, uint64_t chunkPosition, uint32_t entriesInUse, uint32_t stride) {
  // A chunk position near the top of the 64-bit range saturates instead of wrapping, so it counts
  // as beyond the file and yields 0 entries.
  const uint64_t first = AddSaturated(chunkPosition, AVI_STD_INDEX::kEntriesOffset);
  if (first >= file.FileSize()) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(entriesInUse, (file.FileSize() - first) / stride));
}

}  // namespace

bool CollectOpenDmlEntries(CAviByteReader& file, const AVI_SUPER_INDEX& superIndex, AVI_INDEX_DRAFT* draft,
                           CAviEntryCheck* check) {
  *draft = AVI_INDEX_DRAFT();
  const uint32_t stride =
      superIndex.bIndexSubType == kAviIndex2Field ? AVI_STD_INDEX::kFieldEntrySize : AVI_STD_INDEX::kEntrySize;
  // Sized for every super index entry, the most segments there can be; entries with offset 0 use
  // none, so `segments` may end lower.
  if (!draft->AllocateSegments(superIndex.nEntriesInUse)) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }

  // First pass: the header of every standard index chunk.
  uint32_t segments = 0;
  uint64_t total = 0;
  for (uint32_t k = 0; k < superIndex.nEntriesInUse; ++k) {
    const uint64_t chunk = superIndex.entries[k].qwOffset;
    // Both passes must skip the same entries: the second finds a chunk's count and base only by
    // counting segments in the same order.
    if (chunk == 0) continue;
    uint32_t chunkSize = 0;
    uint32_t entriesInUse = 0;
    uint64_t base = 0;
    file.SeekAbsolute(AddSaturated(chunk, 4));
    file.ReadField(&chunkSize);
    file.SeekAbsolute(AddSaturated(chunk, AVI_STD_INDEX::kEntriesInUseOffset));
    file.ReadField(&entriesInUse);
    // The count never reaches past the index chunk itself.
    const uint32_t inChunk = chunkSize > AVI_STD_INDEX::kEntriesOffset - 8
                                 ? (chunkSize - (AVI_STD_INDEX::kEntriesOffset - 8)) / stride
                                 : 0;
    // The chunk size excludes its own 8-byte header, hence the - 8 above. With 12-byte entries, 30
    // bytes after the fixed part hold 2 entries; the 6 left over are ignored.
    entriesInUse = std::min(entriesInUse, inChunk);
    file.SeekAbsolute(AddSaturated(chunk, AVI_STD_INDEX::kBaseOffsetOffset));
    file.ReadField(&base);
    draft->segmentEntryCounts[segments] = EntriesInFile(file, chunk, entriesInUse, stride);
    draft->segmentBases[segments] = base;
    total += draft->segmentEntryCounts[segments];
    ++segments;
  }
  // The sum is kept in 64 bits and capped at UINT32_MAX, so the cast in AllocateEntries loses
  // nothing.
  const uint64_t cap = std::min<uint64_t>(file.FileSize() / AVI_STD_INDEX::kEntrySize, UINT32_MAX);
  if (total == 0 || total > cap || !draft->AllocateEntries(static_cast<uint32_t>(total))) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }

  // Second pass: the entries, segment by segment.
  uint32_t count = 0;
  uint32_t segment = 0;
  for (uint32_t k = 0; k < superIndex.nEntriesInUse; ++k) {
    const uint64_t chunk = superIndex.entries[k].qwOffset;
    if (chunk == 0) continue;
    file.SeekAbsolute(AddSaturated(chunk, AVI_STD_INDEX::kEntriesOffset));
    const uint32_t listed = draft->segmentEntryCounts[segment];
    const uint64_t base = draft->segmentBases[segment];
    uint32_t kept = 0;
    uint8_t block[CAviByteReader::kRecordBlock];
    const uint32_t perBlock = CAviByteReader::kRecordBlock / stride;
    for (uint32_t e = 0; e < listed; ++e) {
      const uint32_t inBlock = e % perBlock;
      // Entries are fetched a block at a time: 512 of 8 bytes or 341 of 12 bytes fill at most
      // 4096. Each call continues where the last one ended, so nothing in this loop may move the
      // reader.
      if (inBlock == 0) file.ReadRecords(block, stride, std::min(perBlock, listed - e));
      AVI_STD_INDEX_ENTRY entry;
      entry.Decode(block + inBlock * stride);
      const uint32_t offset = entry.dwOffset;
      const uint32_t size = entry.dwSize & ~AVI_STD_INDEX::kDeltaFrameFlag;
      if (offset == 0) continue;
      draft->offsets[count] = offset;
      draft->sizes[count] = size;
      // The check gets the absolute position, while the draft keeps the 32-bit offset and leaves
      // the base with the segment.
      if (check) check->See(AddSaturated(base, offset), size);
      ++count;
      ++kept;
    }
    // Replaces the listed count with the kept one. Entries are packed without gaps, so the segment
    // counts must add up to entryCount for each entry to meet its own base.
    draft->segmentEntryCounts[segment] = kept;
    ++segment;
  }
  if (count == 0) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }
  draft->segmentCount = segments;
  draft->entryCount = count;
  return true;
}

}  // namespace qel::avi
