// CAviChunkIndex.cpp - see CAviChunkIndex.h.
#include "avi/read/CAviChunkIndex.h"

#include "avi/read/CAviByteReader.h"

namespace qel::avi {

// Converts chunk entries between a draft of segments with 32-bit offsets and a flat list of
// absolute positions, and looks up positions in the arrays an index adopts. Entries are stored
// flat across segments: segment s owns the next segmentEntryCounts[s] of them, so finding an
// entry's base means counting through the segments in order.
bool AVI_INDEX_DRAFT::AllocateSegments(uint32_t segments) {
  segmentEntryCounts = AllocateArray<uint32_t>(segments);
  segmentBases = AllocateArray<uint64_t>(segments);
  return segmentEntryCounts && segmentBases;
}

bool AVI_INDEX_DRAFT::AllocateEntries(uint32_t entryRoom) {
  offsets = AllocateArray<uint32_t>(entryRoom);
  sizes = AllocateArray<uint32_t>(entryRoom);
  return offsets && sizes;
}

void RepeatOffsetsOfEmptyEntries(AVI_INDEX_DRAFT* draft) {
  uint32_t i = 0;
  bool havePrevious = false;
  uint64_t previous = 0;  // position of the entry before entry i
  for (uint32_t s = 0; s < draft->segmentCount; ++s) {
    const uint64_t base = draft->segmentBases[s];
    const uint32_t end = i + draft->segmentEntryCounts[s];
    uint32_t leadingEmpty = i;  // start of a run of empty entries with nothing to repeat
    bool inLeadingRun = false;
    for (; i < end; ++i) {
      if (draft->sizes[i] == 0) {
        // The previous entry may lie in an earlier segment. If it is at 5000, a base of 1000 gives
        // offset 4000, while a base of 9000 cannot express it and the entry joins the leading run.
        if (havePrevious && previous >= base && previous - base <= UINT32_MAX) {
          draft->offsets[i] = static_cast<uint32_t>(previous - base);
        } else if (!inLeadingRun) {
          inLeadingRun = true;
          leadingEmpty = i;
        }
      } else if (inLeadingRun) {
        for (uint32_t k = leadingEmpty; k < i; ++k) draft->offsets[k] = draft->offsets[i];
        inLeadingRun = false;
      }
      // Offsets in an open leading run are not settled yet, so previous keeps the last settled
      // position, even into the next segment.
      if (!inLeadingRun) {
        previous = AddSaturated(base, draft->offsets[i]);
        havePrevious = true;
      }
    }
  }
}

bool DraftToChunkList(const AVI_INDEX_DRAFT& draft, AVI_CHUNK_LIST* list) {
  try {
    list->clear();
    list->reserve(draft.entryCount);
    uint32_t i = 0;
    for (uint32_t s = 0; s < draft.segmentCount; ++s)
      for (uint32_t end = i + draft.segmentEntryCounts[s]; i < end && i < draft.entryCount; ++i)
        list->push_back({AddSaturated(draft.segmentBases[s], draft.offsets[i]), draft.sizes[i]});
    return true;
  } catch (...) {
    list->clear();
    return false;
  }
}

bool ChunkListToDraft(const AVI_CHUNK_LIST& list, AVI_INDEX_DRAFT* draft) {
  *draft = AVI_INDEX_DRAFT();
  // Entry counts are 32-bit, so a longer list is refused before the cast below could truncate it.
  if (list.empty() || list.size() > UINT32_MAX) return false;
  const uint32_t count = static_cast<uint32_t>(list.size());
  // Segments: counted first, so the arrays are allocated once.
  auto startsSegment = [](const AVI_CHUNK_ENTRY& e, bool first, uint64_t base) {
    return first || (e.size != 0 && (e.position < base || e.position - base > UINT32_MAX));
  };
  uint32_t segments = 0;
  uint64_t base = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (startsSegment(list[i], i == 0, base)) {
      ++segments;
      base = list[i].position;
    }
  if (!draft->AllocateSegments(segments) || !draft->AllocateEntries(count)) {
    *draft = AVI_INDEX_DRAFT();
    return false;
  }
  uint32_t s = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const AVI_CHUNK_ENTRY& e = list[i];
    // This pass must split exactly as the counting pass did, or s would run past the arrays sized
    // from it. The base left over from that pass is harmless, since entry 0 starts a segment
    // regardless.
    if (startsSegment(e, i == 0, base)) {
      if (i != 0) ++s;
      base = e.position;
      draft->segmentBases[s] = base;
      draft->segmentEntryCounts[s] = 0;
    }
    // Only an empty chunk can fail this, as one with data would have started a new segment.
    const bool fits = e.position >= base && e.position - base <= UINT32_MAX;
    draft->offsets[i] = fits ? static_cast<uint32_t>(e.position - base) : 0;
    draft->sizes[i] = e.size;
    ++draft->segmentEntryCounts[s];
  }
  draft->segmentCount = segments;
  draft->entryCount = count;
  return true;
}

}  // namespace qel::avi

using qel::avi::AddSaturated;

// Uses r only to find the segment; the offset is read with i. With segment counts 3 and 2, entry 4
// leaves r = 1 in segment 1 and reads m_entryOffsets[4].
uint64_t CAviChunkIndex::GetPosition(uint32_t i) const {
  if (i >= m_entryCount) return UINT64_MAX;
  uint32_t r = i;
  uint32_t s = 0;
  while (s < m_segmentCount && r >= m_segmentEntryCounts[s]) {
    r -= m_segmentEntryCounts[s];
    ++s;
  }
  if (s == m_segmentCount) return UINT64_MAX;  // counts short of the entries: not for a built index
  return AddSaturated(m_segmentBases[s], m_entryOffsets[i]);
}

void CAviChunkIndex::Clear() {
  m_chunkPrefix = 0;
  m_segmentCount = 0;
  m_entryCount = 0;
  m_segmentEntryCounts.reset();
  m_segmentBases.reset();
  m_entryOffsets.reset();
}

// The sizes stay in the draft for the caller, but the three moved arrays become null there while
// its counts remain set.
void CAviChunkIndex::Adopt(qel::avi::AVI_INDEX_DRAFT* draft) {
  m_segmentCount = draft->segmentCount;
  m_entryCount = draft->entryCount;
  m_segmentEntryCounts = std::move(draft->segmentEntryCounts);
  m_segmentBases = std::move(draft->segmentBases);
  m_entryOffsets = std::move(draft->offsets);
}
