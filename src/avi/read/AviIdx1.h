// AviIdx1.h - the classic AVI index: finding the "idx1" chunk and the movie
// list, and collecting one stream's entries.
//
// "idx1" (AVIOLDINDEX) holds 16-byte entries: dwChunkId, whose first two
// bytes are the stream number in ASCII digits, dwFlags, dwOffset (the
// position of the chunk's 8-byte header, counted from the "movi" FourCC or,
// in some writers' files, from the start of the file) and dwSize.
#ifndef QEL_AVI_AVIIDX1_H
#define QEL_AVI_AVIIDX1_H

#include <cstdint>

#include "avi/read/CAviChunkIndex.h"
#include "avi/read/CAviByteReader.h"
#include "avi/read/AviEntryCheck.h"

namespace qel::avi {

// Where "idx1" was found. The search starts at file offset 12, inside the
// first RIFF chunk, and walks top-level chunks only (a list, a further RIFF
// chunk included, is passed whole) until "idx1" or the end of the file.
struct AVI_IDX1_LOCATION {
  bool found = false;
  uint64_t moviFourCCPosition = 0;  // "movi" FourCC of the last movie list passed; 0 without
  uint64_t entriesPosition = 0;     // first entry
  uint32_t entryCount = 0;          // entries that lie inside both the chunk and the file
};
AVI_IDX1_LOCATION FindIdx1(CAviByteReader& file);

// The first two bytes of the chunk ids of stream `streamNumber` (its place
// among the file's streams): two decimal ASCII digits. False for a number
// that two digits cannot write.
bool Idx1ChunkPrefix(uint32_t streamNumber, uint16_t* prefix);

// Whether dwOffset counts from the start of the file rather than from the
// "movi" FourCC. Relative offsets begin a few bytes after "movi"; absolute
// ones cannot begin before the headers end. Absolute when there is an entry,
// the stored offset of the stream's first entry (dwOffset + 8) is above 100,
// and so is `firstOffset`, the first non-zero dwOffset among the entries that
// belong to the stream or have data.
bool IsIdx1OffsetAbsolute(uint32_t entryCount, uint32_t firstEntryOffset, uint32_t firstOffset);

// The base that every dwOffset of the file counts from: the "movi" FourCC
// position, or 0 when the offsets are absolute. Decided once for the file,
// by testing chunk headers: the first entries with data (up to
// kIdx1EntriesTried) are looked for at both places, and the first whose
// chunk header (its id and size) stands at one of them decides. When none
// is found at either, IsIdx1OffsetAbsolute decides on the first entry with
// data.
constexpr uint32_t kIdx1EntriesTried = 16;
uint64_t ChooseIdx1Base(CAviByteReader& file, const AVI_IDX1_LOCATION& location);

// Collects the entries of stream `streamNumber` as one segment at `base`:
// offsets dwOffset + 8 (the data), sizes dwSize. Room is the number of
// "idx1" entries, so every entry of the stream is kept. False, with the
// draft empty, without "idx1", without an entry of the stream, or when
// memory is short. Each entry kept goes through `check` when one is given.
bool CollectIdx1Entries(CAviByteReader& file, const AVI_IDX1_LOCATION& location, uint32_t streamNumber, uint64_t base,
                        AVI_INDEX_DRAFT* draft, CAviEntryCheck* check = nullptr);

}  // namespace qel::avi

#endif  // QEL_AVI_AVIIDX1_H
