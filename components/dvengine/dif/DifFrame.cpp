#include "dif/DifFrame.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QelDvEngine.h"

namespace qel::dvengine {
namespace {

// The ID word (DifIdWord) that block `index` (0..149) of DIF sequence 0
// carries: its section and DBN; a sequence adds its number (DifSequenceId).
constexpr uint32_t ExpectedIdWord(uint32_t index) {
  return index == 0               ? DifIdWord(kSectionHeader, 0)
         : index < 3              ? DifIdWord(kSectionSubcode, index - 1)
         : index < 6              ? DifIdWord(kSectionVaux, index - 3)
         : (index - 6) % 16 == 0  ? DifIdWord(kSectionAudio, (index - 6) / 16)
                                  : DifIdWord(kSectionVideo, (index - 7) - (index - 7) / 16);
}

struct SequenceIds {
  uint32_t word[kDifBlocksPerSequence] = {};
  constexpr SequenceIds() {
    for (uint32_t i = 0; i < kDifBlocksPerSequence; ++i) word[i] = ExpectedIdWord(i);
  }
};
constexpr SequenceIds kSequenceIds;

#if defined(__SSE2__)
// LoadIdWord into lane 0 straight from memory (x86 is little-endian).
inline __m128i LoadIdLane(const uint8_t* block) {
  int32_t word;
  std::memcpy(&word, block, sizeof word);
  return _mm_cvtsi32_si128(word);
}
#endif

// Blocks [first, end) of DIF sequence `sequence` whose ID does not match
// their place.
uint32_t CountMisplaced(const uint8_t* frame, uint32_t sequence, uint32_t first, uint32_t end) {
  const uint8_t* block = frame + SequenceOffset(sequence) + size_t{kDifBlockSize} * first;
  const uint32_t sequenceId = DifSequenceId(sequence);
  uint32_t misplaced = 0;
  uint32_t i = first;
#if defined(__SSE2__)
  // Four blocks a step, their words gathered in registers (GCC's own
  // vectorising of the loop below, and _mm_set_epi32, went through the
  // stack, and each step waited for its stores to reach the load).
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kDifIdMask));
  const __m128i id = _mm_set1_epi32(static_cast<int>(sequenceId));
  __m128i matched = _mm_setzero_si128();
  for (; i + 4 <= end; i += 4, block += 4 * kDifBlockSize) {
    const __m128i words = _mm_unpacklo_epi64(_mm_unpacklo_epi32(LoadIdLane(block), LoadIdLane(block + kDifBlockSize)),
                                             _mm_unpacklo_epi32(LoadIdLane(block + 2 * kDifBlockSize),
                                                                LoadIdLane(block + 3 * kDifBlockSize)));
    __m128i expected;
    std::memcpy(&expected, &kSequenceIds.word[i], sizeof expected);
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(words, mask), _mm_or_si128(expected, id));
    matched = _mm_sub_epi32(matched, same);  // each lane counts its matches
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), matched);
  misplaced = (i - first) - (lanes[0] + lanes[1] + lanes[2] + lanes[3]);
#endif
  for (; i < end; ++i, block += kDifBlockSize) {
    misplaced += (LoadIdWord(block) & kDifIdMask) != (kSequenceIds.word[i] | sequenceId);
  }
  return misplaced;
}

// Header DIF block (IEC 61834-2): ID with SCT 000, DBN 0; byte 3 b7 DSF.
bool ReadHeader(const uint8_t* frame, uint32_t sequence, bool* is625_50, uint8_t* apt) {
  const uint8_t* block = frame + SequenceOffset(sequence);
  if (!HasBlockId(block, kSectionHeader, sequence, 0)) return false;
  *is625_50 = (block[3] & 0x80) != 0;
  *apt = block[4] & 0x07;
  return true;
}

}  // namespace

uint32_t CountMisplacedBlocks(const uint8_t* frame, const DvFrameKind& kind) {
  uint32_t misplaced = 0;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) misplaced += CountMisplaced(frame, seq, 0, kDifBlocksPerSequence);
  return misplaced;
}

uint32_t CountMisplacedOtherBlocks(const uint8_t* frame, uint32_t sequence) {
  uint32_t misplaced = CountMisplaced(frame, sequence, 0, 6);  // header, subcode, VAUX
  for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
    misplaced += CountMisplaced(frame, sequence, 6 + 16 * a, 7 + 16 * a);
  }
  return misplaced;
}

bool AreMostBlocksMisplaced(const uint8_t* frame, const DvFrameKind& kind) {
  // Counting stops as soon as the answer is certain, so an intact frame is
  // looked at in its first half only.
  uint32_t misplaced = 0;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    misplaced += CountMisplaced(frame, seq, 0, kDifBlocksPerSequence);
    if (IsMostOfFrame(misplaced, kind)) return true;
    // Even with every block of the sequences left misplaced: not most.
    if (!IsMostOfFrame(misplaced + (kind.sequences - 1 - seq) * kDifBlocksPerSequence, kind)) return false;
  }
  return false;
}

uint32_t FindFrameKind(const uint8_t* frame, size_t size, DvFrameKind* kind) {
  if (size < kFrameSize525) return DVENGINE_E_ARGUMENT;
  const uint32_t available = size >= kFrameSize625 ? kSequences625 : kSequences525;

  // Every sequence repeats the header; the majority decides, so a header
  // lost to a dropout does not lose the frame.
  uint32_t votes625 = 0, votes525 = 0;
  uint8_t apt625 = 0, apt525 = 0;
  for (uint32_t seq = 0; seq < available; ++seq) {
    bool is625 = false;
    uint8_t apt = 0;
    if (!ReadHeader(frame, seq, &is625, &apt)) continue;
    if (is625) {
      if (votes625++ == 0) apt625 = apt;
    } else if (seq < kSequences525) {
      if (votes525++ == 0) apt525 = apt;
    }
  }
  if (votes625 == 0 && votes525 == 0) return DVENGINE_E_NOTDV;

  DvFrameKind found;
  found.is625_50 = votes625 > votes525;
  found.apt = found.is625_50 ? apt625 : apt525;
  found.sequences = SequenceCount(found.is625_50);
  if (found.sequences > available) return DVENGINE_E_SYSTEM;
  *kind = found;
  return DVENGINE_OK;
}

uint32_t ClassifyFrame(const uint8_t* frame, size_t size, DvFrameKind* kind) {
  DvFrameKind found;
  const uint32_t result = FindFrameKind(frame, size, &found);
  if (result != DVENGINE_OK) return result;
  if (AreMostBlocksMisplaced(frame, found)) return DVENGINE_E_NOTDV;
  *kind = found;
  return DVENGINE_OK;
}

uint32_t CheckFrame(const uint8_t* frame, bool is625_50, DvFrameKind* kind) {
  DvFrameKind found;
  const uint32_t result = ClassifyFrame(frame, FrameSize(is625_50), &found);
  if (result != DVENGINE_OK) return result;
  if (found.is625_50 != is625_50) return DVENGINE_E_SYSTEM;
  *kind = found;
  return DVENGINE_OK;
}

}  // namespace qel::dvengine
