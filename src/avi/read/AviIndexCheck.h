// AviIndexCheck.h - the rules by which entries of a file's index are checked
// before they are used: each a named function, tested on its own.
//
// An index entry says where a chunk's data lies and how big it is; a file
// cut short, a capture program that crashed or plain damage make that
// wrong. What can be checked without reading the file is checked for every
// entry (the chunk lies inside the file, chunks do not overlap; for a sound
// index while it is collected, AviEntryCheck.h); chunk headers are read for
// a spread of entries at open and for every chunk a read serves, so a sound
// file costs little more to open than before.
#ifndef QEL_AVI_AVIINDEXCHECK_H
#define QEL_AVI_AVIINDEXCHECK_H

#include <cstdint>
#include <vector>

#include "QelDvEngine.h"

#include "avi/read/CAviByteReader.h"
#include "avi/read/AviMovieWalk.h"
#include "avi/read/CAviChunkIndex.h"

namespace qel::avi {

constexpr uint32_t kChunkHeaderSize = 8;  // FourCC id, u32 data size

// Whether `size` is the size of a stored DV frame of either system: 10 or 12
// DIF sequences of 150 80-byte blocks (IEC 61834-2).
constexpr bool IsDvFrameSize(uint32_t size) { return size == DVENGINE_FRAME_SIZE_525 || size == DVENGINE_FRAME_SIZE_625; }

// Whether the 8 bytes of `header` are the header of a chunk of the stream
// whose chunk ids begin with `prefix` (two ASCII digits), holding from
// `minSize` to `maxSize` bytes.
[[nodiscard]] bool IsChunkHeaderOf(const uint8_t* header, uint16_t prefix, uint32_t minSize, uint32_t maxSize);

// Reads the chunk header just before `dataPosition` and checks it as
// IsChunkHeaderOf does.
[[nodiscard]] bool ChunkHeaderMatches(CAviByteReader& file, uint64_t dataPosition, uint16_t prefix, uint32_t minSize,
                                      uint32_t maxSize);

// Drops the entries whose chunk, header and data, does not lie wholly inside
// the file: a last chunk cut short, an offset or size from nowhere. Empty
// entries (dropped frames) read nothing and stay. Returns how many went;
// `firstDropped` becomes the smallest position among them (UINT64_MAX for
// none), which tells a file cut short from a damaged index.
uint32_t DropChunksBeyondTheFile(AVI_CHUNK_LIST* chunks, uint64_t fileSize, uint64_t* firstDropped);

// Whether the entries whose chunk does not lie inside the file all come
// after every entry whose chunk does, in the index's order, as when a
// capture is cut short after its index was written. One beyond the file with
// chunks inside it after it is a damaged entry, whose chunk the movie data
// may still hold. Empty entries count as neither.
[[nodiscard]] bool OnlyTheLastEntriesLieBeyondTheFile(const AVI_CHUNK_LIST& chunks, uint64_t fileSize);

// Drops the non-empty entries whose size is not `size` (a video chunk that
// is no stored frame); returns how many went. Where `size` is a DV frame
// size, chunks of the other DV frame size stay: a frame of the other system
// is a frame of the file (its reader conceals it), and dropping it would
// move every later frame's time.
uint32_t DropChunksOfOtherSize(AVI_CHUNK_LIST* chunks, uint32_t size);

// Cuts every size down to whole sample frames of `blockAlign` bytes, so a
// chunk holding part of a sample frame cannot shift the samples after it.
void CutToWholeSampleFrames(AVI_CHUNK_LIST* chunks, uint32_t blockAlign);
void CutToWholeSampleFrames(uint32_t* sizes, uint32_t count, uint32_t blockAlign);

// Whether the non-empty chunks of both lists, header and data with the pad
// byte, lie one after another without overlapping: two entries that claim
// the same bytes cannot both be right. Lists in file order cost one merge;
// others are sorted first. False when memory is short.
[[nodiscard]] bool ChunksDoNotOverlap(const AVI_CHUNK_LIST& a, const AVI_CHUNK_LIST& b);

// Reads the chunk headers of a spread of the non-empty entries (the first,
// the last and up to kSampledChunks between them) and checks that each is
// of the stream and has the entry's size. Few: on a disk each is a seek, and
// every read checks its own header anyway.
constexpr uint32_t kSampledChunks = 1;
[[nodiscard]] bool SampledChunksMatch(CAviByteReader& file, const AVI_CHUNK_LIST& chunks, uint16_t prefix);

// Reads the header of every non-empty entry and drops those that are not of
// the stream or not of the entry's size; returns how many went.
uint32_t DropChunksThatDoNotMatch(CAviByteReader& file, AVI_CHUNK_LIST* chunks, uint16_t prefix);

// The end of the last chunk of either list (header, data and pad byte); 0
// for two empty lists.
uint64_t EndOfLastChunk(const AVI_CHUNK_LIST& a, const AVI_CHUNK_LIST& b);

// What the checks that need no reading found in the entries of an index
// that did not pass whole, after the entries beyond the file and the video
// entries of no frame size were dropped.
struct AVI_INDEX_FINDINGS {
  uint64_t firstBeyond = UINT64_MAX;  // smallest position of an entry beyond the file
  bool beyondOnlyAtTheEnd = true;     // OnlyTheLastEntriesLieBeyondTheFile, both streams
  uint32_t videoBeyond = 0;           // entries dropped as beyond the file
  uint32_t audioBeyond = 0;
  uint32_t videoOtherSize = 0;        // video entries dropped as of no frame size
  bool audioUnindexed = false;        // an audio stream of which the index has no entry
  uint64_t end = 0;                   // EndOfLastChunk of the entries kept
};

// Entries beyond the end of a file cut short after its index was written are
// no damage; one beyond it with data after it, in the file or in the index,
// is.
[[nodiscard]] inline bool EntriesBeyondTheFileAreDamage(const AVI_INDEX_FINDINGS& f) {
  return f.firstBeyond < f.end || !f.beyondOnlyAtTheEnd;
}

// Whether the findings alone show the index unfit to stand for the movie
// data: entries beyond the file as damage, video entries of no frame size,
// or an audio stream it has no entry of.
[[nodiscard]] inline bool FindingsShowDamage(const AVI_INDEX_FINDINGS& f) {
  return EntriesBeyondTheFileAreDamage(f) || f.videoOtherSize != 0 || f.audioUnindexed;
}

// A file cut short: its index lists chunks past the end (the first at most
// at the end) and is otherwise sound.
[[nodiscard]] inline bool IndexShowsTheFileCutShort(const AVI_INDEX_FINDINGS& f, uint64_t fileSize, bool damaged) {
  return f.firstBeyond <= fileSize && !damaged;
}

}  // namespace qel::avi

#endif  // QEL_AVI_AVIINDEXCHECK_H
