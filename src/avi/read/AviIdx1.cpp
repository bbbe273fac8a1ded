// AviIdx1.cpp - see AviIdx1.h.
#include "avi/read/AviIdx1.h"

#include <algorithm>

#include "avi/format/AviFormat.h"

namespace qel::avi {

namespace {

// dwOffset above this counts as absolute.
constexpr uint32_t kAbsoluteOffsetThreshold = 100;

uint64_t NextChunk(uint64_t position, uint32_t size) {
  // `position` is that of the header: 12 with size 5 gives 12 + 8 + 5 + 1 = 26. Each step adds at
  // least 8 until the sum saturates, so a size of 0 cannot hold the walk in place.
  return AddSaturated(position, uint64_t{8} + size + (size & 1u));
}

}  // namespace

AVI_IDX1_LOCATION FindIdx1(CAviByteReader& file) {
  AVI_IDX1_LOCATION location;
  uint64_t p = 12;  // the chunk about to be read
  for (;;) {
    file.SeekAbsolute(p);
    uint32_t id = 0;
    // A zero id ends the search like the end of the file does. A movie list passed before that
    // stays in the result although `found` is false.
    if (file.ReadField(&id) == 0 || id == 0) return location;
    uint32_t size = 0;
    file.ReadField(&size);
    if (id == kFourCCIdx1) {
      location.found = true;
      location.entriesPosition = file.Tell();
      // The size in the header may reach past the end of a cut file. With size 100 and 70 bytes
      // left, 70 / 16 gives 4 whole entries.
      const uint64_t inFile = std::min<uint64_t>(size, file.Remaining());
      location.entryCount = static_cast<uint32_t>(inFile / AVI_IDX1_ENTRY::kSize);
      return location;
    }
    if (id == kFourCCList) {
      uint32_t listType = 0;
      file.ReadField(&listType);
      // p is still the list's header, so its type stands after 4 bytes of id and 4 of size.
      if (listType == kFourCCMovi) location.moviFourCCPosition = p + 8;
    }
    p = NextChunk(p, size);
  }
}

// The first digit goes in the low byte, as in an id loaded little-endian: stream 12 gives 0x3231,
// '1' being 0x31 and '2' 0x32.
bool Idx1ChunkPrefix(uint32_t streamNumber, uint16_t* prefix) {
  if (streamNumber > 99) return false;
  *prefix = static_cast<uint16_t>(('0' + streamNumber / 10) | ('0' + streamNumber % 10) << 8);
  return true;
}

bool IsIdx1OffsetAbsolute(uint32_t entryCount, uint32_t firstEntryOffset, uint32_t firstOffset) {
  return entryCount != 0 && firstEntryOffset > kAbsoluteOffsetThreshold && firstOffset > kAbsoluteOffsetThreshold;
}

uint64_t ChooseIdx1Base(CAviByteReader& file, const AVI_IDX1_LOCATION& location) {
  const uint64_t relative = location.moviFourCCPosition;
  bool haveFirst = false;
  AVI_IDX1_ENTRY first{};
  uint32_t tried = 0;
  for (uint32_t k = 0; k < location.entryCount && tried < kIdx1EntriesTried; ++k) {
    uint8_t bytes[AVI_IDX1_ENTRY::kSize];
    // The header probes below move the file position, so each entry needs its own seek.
    file.SeekAbsolute(location.entriesPosition + uint64_t{k} * AVI_IDX1_ENTRY::kSize);
    file.Read(bytes, sizeof bytes);
    AVI_IDX1_ENTRY entry;
    entry.Decode(bytes);
    // Empty entries do not count as tried, so a long run of them at the start does not use up the
    // attempts.
    if (entry.dwSize == 0) continue;
    if (!haveFirst) first = entry;
    haveFirst = true;
    ++tried;
    // The relative base is tested first and so wins if a matching header stands at both places.
    for (const uint64_t base : {relative, uint64_t{0}}) {
      uint8_t header[8];
      file.SeekAbsolute(AddSaturated(base, entry.dwOffset));
      if (file.Read(header, sizeof header) == sizeof header && LoadLe32(header) == entry.dwChunkId &&
          LoadLe32(header + 4) == entry.dwSize)
        return base;
    }
  }
  // The sum is capped, since a wrapped one would look like a small, relative offset.
  const uint32_t stored = first.dwOffset > UINT32_MAX - 8 ? UINT32_MAX : first.dwOffset + 8;
  // An offset of 4 gives stored 12 and the "movi" base; 2048 gives 2056 and base 0. Without an
  // entry with data the base is relative.
  return haveFirst && IsIdx1OffsetAbsolute(1, stored, first.dwOffset) ? 0 : relative;
}

bool CollectIdx1Entries(CAviByteReader& file, const AVI_IDX1_LOCATION& location, uint32_t streamNumber, uint64_t base,
                        AVI_INDEX_DRAFT* draft, CAviEntryCheck* check) {
  *draft = AVI_INDEX_DRAFT();
  uint16_t prefix = 0;
  if (!Idx1ChunkPrefix(streamNumber, &prefix)) return false;
  if (!location.found || location.entryCount == 0) return false;
  if (!draft->AllocateSegments(1) || !draft->AllocateEntries(location.entryCount)) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }
  file.SeekAbsolute(location.entriesPosition);
  uint32_t count = 0;
  uint8_t block[CAviByteReader::kRecordBlock];
  constexpr uint32_t perBlock = CAviByteReader::kRecordBlock / AVI_IDX1_ENTRY::kSize;
  for (uint32_t k = 0; k < location.entryCount; ++k) {
    const uint32_t inBlock = k % perBlock;
    // The block is refilled every perBlock entries, the last time with only those left. The reads
    // follow on from the seek above, so nothing in this loop may move the file position.
    if (inBlock == 0) file.ReadRecords(block, AVI_IDX1_ENTRY::kSize, std::min(perBlock, location.entryCount - k));
    AVI_IDX1_ENTRY entry;
    entry.Decode(block + inBlock * AVI_IDX1_ENTRY::kSize);
    // Only the two digits are compared, so chunks of the stream count whatever the other two
    // characters of their id are.
    if (static_cast<uint16_t>(entry.dwChunkId) != prefix) continue;
    draft->offsets[count] = entry.dwOffset > UINT32_MAX - 8 ? UINT32_MAX : entry.dwOffset + 8;
    draft->sizes[count] = entry.dwSize;
    // Empty entries are kept too, so that later entries keep their place in the stream; See()
    // passes over them.
    if (check) check->See(AddSaturated(base, draft->offsets[count]), entry.dwSize);
    ++count;
  }
  if (count == 0) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }
  draft->segmentCount = 1;
  // The arrays have room for all "idx1" entries, but only the first `count` are filled.
  draft->entryCount = count;
  draft->segmentEntryCounts[0] = count;
  draft->segmentBases[0] = base;
  return true;
}

}  // namespace qel::avi
