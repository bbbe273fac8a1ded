// AviMovieWalk.cpp - see AviMovieWalk.h.
#include "QelDvEngine.h"
#include "avi/read/AviMovieWalk.h"

#include <algorithm>

#include "avi/format/AviFormat.h"
#include "avi/read/AviIndexCheck.h"

namespace qel::avi {

namespace {

constexpr uint32_t kFourCCRec = MakeFourCC("rec ");
constexpr uint32_t kFourCCAvix = MakeFourCC("AVIX");
constexpr uint32_t kListHeaderSize = 12;
constexpr uint32_t kIndexChunkType = 'i' | 'x' << 8;  // the last two characters of "##ix"  // "LIST", size, list type

// Where the data of a chunk whose data starts at `data` ends: a size that
// was never written (0, or no more than a list type) or that reaches beyond
// `limit` runs to `limit`.
uint64_t DataEnd(uint64_t data, uint32_t size, uint64_t limit) {
  if (size <= 4 || size > limit - std::min(limit, data)) return limit;
  return data + size;
}

uint64_t Padded(uint64_t position) { return AddSaturated(position, position & 1u); }

// Four printable ASCII characters: what chunk ids are made of.
bool IsPlausibleId(uint32_t id) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = (id >> (8 * i)) & 0xFFu;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The stream whose chunk `id` is, or null. "##ix" is the stream's OpenDML
// standard index chunk, not its data.
template <class Stream>
Stream* StreamOf(uint32_t id, Stream* streams, uint32_t streamCount) {
  if (!IsPlausibleId(id) || (id >> 16) == kIndexChunkType) return nullptr;
  for (uint32_t s = 0; s < streamCount; ++s)
    if (static_cast<uint16_t>(id) == streams[s].prefix) return &streams[s];
  return nullptr;
}

// A video chunk is a stored DV frame or a dropped one (size 0).
bool IsPlausibleSize(const AVI_WALK_STREAM& stream, uint32_t size) {
  return !stream.video || size == 0 || IsDvFrameSize(size);
}

}  // namespace

std::vector<AVI_MOVIE_LIST> FindMovieLists(CAviByteReader& file) {
  std::vector<AVI_MOVIE_LIST> lists;
  const uint64_t fileSize = file.FileSize();
  uint64_t p = 0;
  try {
    for (uint32_t r = 0; r < kMaxRiffChunks && fileSize >= kListHeaderSize && p <= fileSize - kListHeaderSize; ++r) {
      file.SeekAbsolute(p);
      uint32_t id = 0, size = 0, form = 0;
      file.ReadField(&id);
      file.ReadField(&size);
      file.ReadField(&form);
      if (id != kFourCCRiff || (form != kFourCCAvi && form != kFourCCAvix)) break;
      const uint64_t riffEnd = DataEnd(p + 8, size, fileSize);
      uint64_t q = p + kListHeaderSize;
      while (q < riffEnd && riffEnd - q >= kChunkHeaderSize) {
        file.SeekAbsolute(q);
        uint32_t childId = 0, childSize = 0, listType = 0;
        file.ReadField(&childId);
        file.ReadField(&childSize);
        if (childId == kFourCCList && riffEnd - q >= kListHeaderSize) {
          file.ReadField(&listType);
          if (listType == kFourCCMovi) {
            const uint64_t end = DataEnd(q + 8, childSize, riffEnd);
            lists.push_back({q + kListHeaderSize, end});
            q = Padded(end);
            continue;
          }
        }
        if (uint64_t{childSize} > riffEnd - (q + kChunkHeaderSize)) break;  // no way on
        q = Padded(q + kChunkHeaderSize + childSize);
      }
      p = Padded(riffEnd);
    }
  } catch (...) {
    lists.clear();
  }
  return lists;
}

bool FindNextStreamChunk(CAviByteReader& file, uint64_t from, uint64_t end, const AVI_WALK_STREAM* streams,
                         uint32_t streamCount, uint64_t* found) {
  const uint64_t limit = std::min(end, AddSaturated(from, kResyncWindow));
  for (uint64_t p = Padded(from); p < limit && limit - p >= kChunkHeaderSize; p += 2) {
    uint8_t header[kChunkHeaderSize];
    file.SeekAbsolute(p);
    if (file.Read(header, sizeof header) != sizeof header) return false;
    const AVI_WALK_STREAM* stream = StreamOf(LoadLe32(header), streams, streamCount);
    const uint32_t size = LoadLe32(header + 4);
    if (stream != nullptr && IsPlausibleSize(*stream, size) && size <= end - (p + kChunkHeaderSize)) {
      *found = p;
      return true;
    }
  }
  return false;
}

void WalkMovieList(CAviByteReader& file, const AVI_MOVIE_LIST& list, uint64_t from, AVI_WALK_STREAM* streams,
                   uint32_t streamCount, AVI_WALK_OUTCOME* outcome) {
  const uint64_t fileSize = file.FileSize();
  uint64_t end = std::min(list.end, fileSize);
  uint64_t q = std::max(from, list.first);
  bool pastStatedEnd = false;  // reading on past a list size that was not updated
  for (;;) {
    if (q >= end || end - q < kChunkHeaderSize) {
      // A list whose size was written before its last chunks: go on while
      // chunks of the streams follow.
      if (pastStatedEnd || q >= fileSize || fileSize - q < kChunkHeaderSize) {
        if (q < end && end == fileSize) outcome->cutShort = true;  // a header cut short
        return;
      }
      pastStatedEnd = true;
      end = fileSize;
      continue;
    }
    file.SeekAbsolute(q);
    uint32_t id = 0, size = 0;
    file.ReadField(&id);
    file.ReadField(&size);
    const uint64_t data = q + kChunkHeaderSize;
    AVI_WALK_STREAM* stream = StreamOf(id, streams, streamCount);
    if (pastStatedEnd && stream == nullptr) return;
    if (id == kFourCCList && end - q >= kListHeaderSize) {
      uint32_t listType = 0;
      file.ReadField(&listType);
      if (listType == kFourCCRec) {  // a group of chunks: walked as part of this list
        q += kListHeaderSize;
        continue;
      }
    }
    const bool fitsFile = size <= fileSize - data;
    if (stream != nullptr && !fitsFile) {  // the last chunk, cut short
      outcome->cutShort = true;
      return;
    }
    if (stream != nullptr && !stream->video && size == 0) {  // no samples: nothing to find
      q = Padded(data);
      continue;
    }
    if (stream != nullptr && IsPlausibleSize(*stream, size)) {
      try {
        stream->chunks->push_back({data, size});
      } catch (...) {
        outcome->memoryShort = true;
        return;
      }
      ++outcome->chunksFound;
      q = Padded(data + size);
      continue;
    }
    if (stream == nullptr && IsPlausibleId(id) && size <= end - data) {  // JUNK, an index chunk, another stream
      q = Padded(data + size);
      continue;
    }
    if (stream == nullptr && IsPlausibleId(id) && !fitsFile && end == fileSize) {  // some chunk, cut short
      outcome->cutShort = true;
      return;
    }
    // No chunk here: find the next one of the streams.
    uint64_t next = 0;
    if (!FindNextStreamChunk(file, q + 1, end, streams, streamCount, &next)) {
      outcome->bytesCrossed += end - q;
      return;
    }
    outcome->bytesCrossed += next - q;
    q = next;
  }
}

}  // namespace qel::avi
