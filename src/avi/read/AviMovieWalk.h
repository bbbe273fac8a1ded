// AviMovieWalk.h - finding the chunks of a file without its index: the
// "movi" lists of every RIFF chunk are walked from chunk header to chunk
// header; no chunk's data is read.
//
// This is how a capture that was cut short before its index was written, a
// file that is still being written, or a file whose index fails the checks
// is read. The walk
//   - takes a RIFF or list size of 0, or one reaching beyond the file, as
//     running to the end of the file (a size not yet written);
//   - drops a last chunk that the end of the file cuts short;
//   - skips JUNK, index chunks and every other chunk by its size, and enters
//     lists inside the movie data ("rec ");
//   - keeps an empty video chunk (a dropped frame) but passes an empty audio
//     chunk, which holds no samples;
//   - crosses bytes that are no chunk header by a bounded search for the
//     next chunk of a stream it reads, at an even position.
// Every step moves forward, so the walk ends on any input; memory grows by
// one entry per chunk found, which the file's size bounds.
#ifndef QEL_AVI_AVIMOVIEWALK_H
#define QEL_AVI_AVIMOVIEWALK_H

#include <cstdint>
#include <vector>

#include "avi/read/CAviByteReader.h"
#include "avi/read/CAviChunkIndex.h"

namespace qel::avi {

// One "movi" list: the header of its first chunk and the end of its data,
// both cut to the file.
struct AVI_MOVIE_LIST {
  uint64_t first;
  uint64_t end;
};

// At most this many RIFF chunks are looked at (a 1 GiB RIFF chunk each: far
// beyond any recording).
constexpr uint32_t kMaxRiffChunks = 65536;
// The search for the next chunk after unexpected bytes looks this far.
constexpr uint32_t kResyncWindow = 8u << 20;

// The movie lists of the RIFF chunks at the top level of the file, in file
// order: a few header reads per RIFF chunk. Empty when the file does not
// begin with a RIFF chunk or memory is short.
std::vector<AVI_MOVIE_LIST> FindMovieLists(CAviByteReader& file);

// A stream whose chunks the walk collects.
struct AVI_WALK_STREAM {
  uint16_t prefix = 0;                // two ASCII digits: its chunk ids
  bool video = false;                 // its chunks are stored DV frames
  AVI_CHUNK_LIST* chunks = nullptr;  // where found chunks are appended
};

// What a walk met on its way.
struct AVI_WALK_OUTCOME {
  uint32_t chunksFound = 0;
  bool cutShort = false;       // the file ends inside a chunk or a list
  uint64_t bytesCrossed = 0;   // bytes that were no chunk, between chunks
  bool memoryShort = false;    // the walk stopped for want of memory
};

// Walks `list` from `from` (a chunk header inside it; its first chunk when
// `from` lies before it) to its end, appending each chunk of the streams to
// their lists.
void WalkMovieList(CAviByteReader& file, const AVI_MOVIE_LIST& list, uint64_t from, AVI_WALK_STREAM* streams,
                   uint32_t streamCount, AVI_WALK_OUTCOME* outcome);

// The bounded search: the first even position from `from` below `end` and
// below from + kResyncWindow that holds a plausible chunk header of one of
// the streams (its id, and a size that fits before `end`; a stored DV frame
// size or 0 for video). False when there is none.
[[nodiscard]] bool FindNextStreamChunk(CAviByteReader& file, uint64_t from, uint64_t end, const AVI_WALK_STREAM* streams,
                                       uint32_t streamCount, uint64_t* found);

}  // namespace qel::avi

#endif  // QEL_AVI_AVIMOVIEWALK_H
