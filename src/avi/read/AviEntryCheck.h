// AviEntryCheck.h - the checks of a sound index that need no reading, made
// on each entry inside the loops that collect a draft, so opening a file
// whose index is whole and right costs no pass over its entries of its own.
//
// For every non-empty entry: its chunk (header and data) lies inside the
// file, after the chunk before it in its stream (file order, no overlap),
// and for video it has the size of the first. A second stream collected
// after the first also walks the first's chunks beside its own, so no chunk
// of one overlaps a chunk of the other. The checks give the same answer as
// a merge of both streams in file order would.
#ifndef QEL_AVI_AVIENTRYCHECK_H
#define QEL_AVI_AVIENTRYCHECK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "avi/read/AviIndexCheck.h"
#include "avi/read/AviMovieWalk.h"
#include "avi/read/CAviByteReader.h"
#include "avi/read/CAviChunkIndex.h"

namespace qel::avi {

// The non-empty entries of a finished draft in order, with their positions
// and the end of each chunk (data and pad byte).
class CAviDraftCursor {
 public:
  explicit CAviDraftCursor(const AVI_INDEX_DRAFT* draft);
  bool Done() const { return m_done; }
  uint64_t Position() const { return m_position; }
  uint64_t End() const { return m_end; }
  void Advance() {  // inline: called once per chunk of the stream collected first
    for (++m_i; m_i < m_d->entryCount; ++m_i) {
      while (m_i >= m_segmentEnd) {
        if (m_s == m_d->segmentCount) {
          m_done = true;
          return;
        }
        m_base = m_d->segmentBases[m_s];
        m_segmentEnd += m_d->segmentEntryCounts[m_s++];
      }
      const uint32_t size = m_d->sizes[m_i];
      if (size == 0) continue;
      m_position = AddSaturated(m_base, m_d->offsets[m_i]);
      m_end = AddSaturated(m_position, uint64_t{size} + (size & 1u));
      return;
    }
    m_done = true;
  }

 private:
  const AVI_INDEX_DRAFT* m_d;
  uint32_t m_i = UINT32_MAX;  // Advance() moves on to entry 0 first
  uint32_t m_s = 0;
  uint32_t m_segmentEnd = 0;
  uint64_t m_base = 0;
  uint64_t m_position = 0;
  uint64_t m_end = 0;
  bool m_done = false;
};

class CAviEntryCheck {
 public:
  // `lists` are those of FindMovieLists and must outlive the check.
  // `oneSize`: every entry must have the size of the first (video).
  // `before`: the finished draft of the stream collected first, or null.
  // `holeSize`: the check also looks for room the index leaves between two
  // chunks of one movie list, a chunk header and `holeSize` bytes or more,
  // where a chunk may lie that no entry lists (a dropped entry); 0 looks
  // for none, kOwnFirstSize for room of the size of this stream's first.
  CAviEntryCheck(uint64_t fileSize, const std::vector<AVI_MOVIE_LIST>& lists, bool oneSize,
                 const AVI_INDEX_DRAFT* before, uint32_t holeSize = 0);
  static constexpr uint32_t kOwnFirstSize = UINT32_MAX;

  // One entry, in the order of the index, at its absolute data position.
  void See(uint64_t position, uint32_t size) {
    if (size == 0 || !m_passed) return;
    if (position < kChunkHeaderSize || position - kChunkHeaderSize < m_end || position > m_fileSize ||
        size > m_fileSize - position || (m_oneSize && m_firstSize != 0 && size != m_firstSize)) {
      m_passed = false;
      return;
    }
    if (m_firstSize == 0) {
      m_firstSize = size;
      if (m_holeSize == kOwnFirstSize) m_roomNeeded = 2 * kChunkHeaderSize + uint64_t{size};
    }
    const uint64_t end = position + size + (size & 1u);
    // Without a stream before, the cursor is done from the start and
    // m_beforeEnd stays 0: nothing here can fail.
    while (!m_before.Done() && m_before.Position() < position) {
      m_beforeEnd = m_before.End();
      if (m_holeSize != 0) NoteChunk(m_before.Position(), m_beforeEnd);
      m_before.Advance();
    }
    if (position - kChunkHeaderSize < m_beforeEnd ||
        (!m_before.Done() && m_before.Position() - kChunkHeaderSize < end)) {
      m_passed = false;
      return;
    }
    if (position >= m_listEnd) {
      while (m_list < m_lists.size() && position >= m_lists[m_list].end) ++m_list;
      m_listEnd = m_list < m_lists.size() ? m_lists[m_list].end : UINT64_MAX;
    }
    if (m_list != m_marked && m_list < m_lists.size() && position >= m_lists[m_list].first) {
      m_inList[m_list] = true;
      m_marked = m_list;
    }
    m_end = end;
    if (m_holeSize != 0) NoteChunk(position, end);
  }

  // Takes the chunks of `before` after this stream's last into the look for
  // room between chunks.
  void SeeTheRestOfBefore() {
    for (; !m_before.Done(); m_before.Advance())
      if (m_holeSize != 0 && m_passed) NoteChunk(m_before.Position(), m_before.End());
  }

  // Whether every entry seen passed.
  bool Passed() const { return m_passed; }
  uint64_t End() const { return m_end; }              // of the last chunk seen; 0 for none
  uint32_t FirstSize() const { return m_firstSize; }  // of the first non-empty entry; 0 for none
  bool InList(size_t i) const { return m_inList[i]; }
  // Whether list i has room between two chunks for one the index left out.
  bool RoomInList(size_t i) const { return m_roomIn[i]; }

 private:
  uint64_t m_fileSize;
  const std::vector<AVI_MOVIE_LIST>& m_lists;
  bool m_oneSize;
  bool m_passed = true;
  uint32_t m_firstSize = 0;
  uint64_t m_end = 0;  // where this stream's chunk before ends
  CAviDraftCursor m_before;
  uint64_t m_beforeEnd = 0;  // end of the last chunk of `before` that starts before the entry
  size_t m_list = 0;
  uint64_t m_listEnd;
  size_t m_marked = SIZE_MAX;  // the list last marked
  std::vector<bool> m_inList;
  // The look for room: chunks of both streams in file order. Chunks do not
  // overlap (the checks above), so the last one's end is where room begins.
  void NoteChunk(uint64_t position, uint64_t end) {
    if (position >= m_roomListEnd) EnterListOf(position);
    if (m_lastEnd < position && position - m_lastEnd >= m_roomNeeded) m_roomIn[m_roomList] = true;
    m_lastEnd = m_inRoomList ? end : UINT64_MAX;
  }
  void EnterListOf(uint64_t position);  // the movie list holding position, if any
  uint32_t m_holeSize;
  uint64_t m_roomNeeded;  // from one chunk's end to the next one's data: two headers and a chunk
  size_t m_roomList = 0;
  uint64_t m_roomListEnd = 0;  // where the list (or the bytes before it) ends
  bool m_inRoomList = false;
  uint64_t m_lastEnd = UINT64_MAX;  // of the list's last chunk; UINT64_MAX before its first
  std::vector<bool> m_roomIn;
};

// The first, last and up to kSampledChunks entries between them with data,
// at the spread of indices SampledChunksMatch reads: what the header check
// at open reads of a draft that passed.
[[nodiscard]] bool SpreadOfEntries(const AVI_INDEX_DRAFT& draft, AVI_CHUNK_LIST* samples);

// What the checks of both drafts of a file tell.
struct AVI_DRAFT_CHECK {
  bool passed = false;     // every entry of both passed, and video has data
  uint64_t end = 0;        // EndOfLastChunk of both drafts
  uint32_t frameSize = 0;  // size of the first non-empty video entry
  AVI_CHUNK_LIST videoSamples, audioSamples;  // SpreadOfEntries of each
  // Movie lists without a chunk of a stream, or with room between two
  // chunks for a frame the index does not list: walked whole.
  std::vector<bool> listsLacking;
};
// Sums up the checks of the video and (when `hasAudio`) audio drafts seen
// while they were collected; false when memory is short.
[[nodiscard]] bool FinishDraftCheck(const AVI_INDEX_DRAFT& video, const CAviEntryCheck& videoCheck,
                                    const AVI_INDEX_DRAFT& audio, const CAviEntryCheck& audioCheck, bool hasAudio,
                                    size_t listCount, AVI_DRAFT_CHECK* check);

}  // namespace qel::avi

#endif  // QEL_AVI_AVIENTRYCHECK_H
