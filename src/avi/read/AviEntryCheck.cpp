// AviEntryCheck.cpp - see AviEntryCheck.h.
#include "avi/read/AviEntryCheck.h"

#include <algorithm>


namespace qel::avi {

// A null draft stands for no stream before: the cursor is done at once and must not be advanced,
// since Advance() reads through m_d. Otherwise it comes to rest on the first non-empty entry, or
// is done if there is none.
CAviDraftCursor::CAviDraftCursor(const AVI_INDEX_DRAFT* draft) : m_d(draft) {
  if (m_d == nullptr)
    m_done = true;
  else
    Advance();
}

// m_roomNeeded at UINT64_MAX means that no gap is large enough. With kOwnFirstSize it stays so
// until See() meets the first non-empty entry and puts in that size.
CAviEntryCheck::CAviEntryCheck(uint64_t fileSize, const std::vector<AVI_MOVIE_LIST>& lists, bool oneSize,
                               const AVI_INDEX_DRAFT* before, uint32_t holeSize)
    : m_fileSize(fileSize),
      m_lists(lists),
      m_oneSize(oneSize),
      m_before(before),
      m_listEnd(lists.empty() ? 0 : lists[0].end),
      m_inList(lists.size(), false),
      m_holeSize(holeSize),
      m_roomNeeded(holeSize == 0 || holeSize == kOwnFirstSize ? UINT64_MAX : 2 * kChunkHeaderSize + uint64_t{holeSize}),
      m_roomIn(lists.size(), false) {}

// m_roomList only moves forward, so the positions must come in file order.
void CAviEntryCheck::EnterListOf(uint64_t position) {
  while (m_roomList < m_lists.size() && position >= m_lists[m_roomList].end) ++m_roomList;
  // Room between two lists, or at a list's ends, holds index chunks and
  // list headers, not frames: only room between two chunks of a list counts.
  m_lastEnd = UINT64_MAX;
  if (m_roomList == m_lists.size()) {
    m_inRoomList = false;
    m_roomListEnd = UINT64_MAX;
  } else {
    m_inRoomList = position >= m_lists[m_roomList].first;
    // For a list from 1000 to 5000, position 400 sets the limit to 1000, so NoteChunk() calls
    // again once a chunk reaches the list; the limit then becomes 5000.
    m_roomListEnd = m_inRoomList ? m_lists[m_roomList].end : m_lists[m_roomList].first;
  }
}

namespace {

// Position of entry i of a draft whose segments hold it.
uint64_t PositionOf(const AVI_INDEX_DRAFT& draft, uint32_t i) {
  // r becomes the index inside segment s: with segments of 3 and 2 entries, i = 4 gives s = 1, r =
  // 1. The offsets are one array over all segments, so they are still read at i.
  uint32_t r = i;
  uint32_t s = 0;
  while (s < draft.segmentCount && r >= draft.segmentEntryCounts[s]) r -= draft.segmentEntryCounts[s++];
  return s < draft.segmentCount ? AddSaturated(draft.segmentBases[s], draft.offsets[i]) : UINT64_MAX;
}

// Entries the segments of a draft hold.
uint32_t EntriesInSegments(const AVI_INDEX_DRAFT& draft) {
  uint64_t n = 0;
  // Summed in 64 bits so that the counts cannot wrap before they are capped at entryCount.
  for (uint32_t s = 0; s < draft.segmentCount; ++s) n += draft.segmentEntryCounts[s];
  return static_cast<uint32_t>(std::min<uint64_t>(n, draft.entryCount));
}

}  // namespace

bool SpreadOfEntries(const AVI_INDEX_DRAFT& draft, AVI_CHUNK_LIST* samples) try {
  samples->clear();
  const uint32_t n = draft.entryCount;
  const uint32_t held = EntriesInSegments(draft);
  const uint32_t steps = n == 0 ? 0 : std::min<uint32_t>(n - 1, kSampledChunks + 1);
  uint64_t next = 0;  // the first index not yet looked at
  for (uint32_t k = 0; k <= steps && n != 0; ++k) {
    // For n = 11 and steps = 4 the targets are 0, 2, 5, 7 and 10. The product is taken in 64 bits
    // because n - 1 times k may not fit in 32.
    const uint32_t target = steps == 0 ? 0 : static_cast<uint32_t>(uint64_t{n - 1} * k / steps);
    if (target < next) continue;  // the entry taken last is at or after it
    uint32_t i = target;
    while (i < held && draft.sizes[i] == 0) ++i;
    // Later targets lie higher still, so they would find no data either.
    if (i >= held) break;
    samples->push_back({PositionOf(draft, i), draft.sizes[i]});
    next = uint64_t{i} + 1;
  }
  return true;
} catch (...) {
  return false;
}

bool FinishDraftCheck(const AVI_INDEX_DRAFT& video, const CAviEntryCheck& videoCheck, const AVI_INDEX_DRAFT& audio,
                      const CAviEntryCheck& audioCheck, bool hasAudio, size_t listCount, AVI_DRAFT_CHECK* check) try {
  *check = AVI_DRAFT_CHECK();
  check->frameSize = videoCheck.FirstSize();
  check->passed = videoCheck.Passed() && audioCheck.Passed() && check->frameSize != 0 &&
                  (!hasAudio || audio.entryCount != 0);
  // A failed check is still a result: true with `passed` unset. False is kept for short memory.
  if (!check->passed) return true;
  check->end = std::max(videoCheck.End(), audioCheck.End());
  check->listsLacking.assign(listCount, false);
  // listCount must not exceed the number of lists both checks were built with. Room with audio is
  // asked of the audio check, which must have had the video draft as `before`; otherwise video
  // between two audio chunks would count as room.
  for (size_t i = 0; i < listCount; ++i)
    check->listsLacking[i] = !videoCheck.InList(i) || (hasAudio && !audioCheck.InList(i)) ||
                             (hasAudio ? audioCheck : videoCheck).RoomInList(i);
  return SpreadOfEntries(video, &check->videoSamples) && SpreadOfEntries(audio, &check->audioSamples);
} catch (...) {
  return false;
}

}  // namespace qel::avi
