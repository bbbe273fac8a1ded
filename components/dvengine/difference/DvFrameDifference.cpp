#include "difference/DvFrameDifference.h"

#include <cstring>

#include "QelDvEngine.h"
#include "dif/DifFrame.h"
#include "dif/DvPacks.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QEL_DIFFERENCE_SSSE3 1
#include <tmmintrin.h>
#define QEL_TARGET_SSSE3 __attribute__((target("ssse3")))
// The walk with everything it calls inlined into it, under SSSE3.
#define QEL_TARGET_SSSE3_FLAT __attribute__((target("ssse3"), flatten))
#endif

namespace qel::dvengine {
namespace {

// Block areas of a video DIF block: Y0..Y3 (14 bytes each), Cr, Cb (10).
constexpr uint32_t kBlockStart[6] = {4, 18, 32, 46, 60, 70};
constexpr uint32_t kLumaBins = 64;
constexpr uint32_t kChromaBins = 32;
// ID and STA of a video block in its place, as one masked word: STA
// (byte 3 b7..b4) 0000, neither concealed nor in error.
constexpr uint32_t kVideoIdMask = kDifIdMask | 0xF0000000u;

// Each frame's misplaced blocks (as CheckFrame counts them), and the
// macroblocks both frames carry intact.
struct PairCounts {
  uint32_t misplacedA = 0, misplacedB = 0;
  uint32_t macroblocks = 0;
};

// One pass over the blocks of both frames: every intact macroblock pair is
// handed to add(pa, pb), and flush() follows the video blocks of each DIF
// sequence.
template <typename Add, typename Flush>
void WalkVideoBlocks(const uint8_t* a, const uint8_t* b, uint32_t sequences, PairCounts* counts, Add&& add,
                     Flush&& flush) {
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    counts->misplacedA += CountMisplacedOtherBlocks(a, seq);
    counts->misplacedB += CountMisplacedOtherBlocks(b, seq);
    const uint32_t sequenceId = DifSequenceId(seq);
    for (uint32_t group = 0; group < kAudioBlocksPerSequence; ++group) {
      // An audio block, then 15 video blocks.
      const size_t first = VideoBlockOffset(seq, 15 * group);
      for (uint32_t j = 0; j < 15; ++j) {
        const uint8_t* pa = a + first + kDifBlockSize * j;
        const uint8_t* pb = b + first + kDifBlockSize * j;
        const uint32_t expected = DifIdWord(kSectionVideo, 15 * group + j) | sequenceId;
        const uint32_t idA = LoadIdWord(pa), idB = LoadIdWord(pb);
        // Left out: a block not in its place, or one whose STA flags an error.
        if (((idA & kVideoIdMask) ^ expected) | ((idB & kVideoIdMask) ^ expected)) {
          counts->misplacedA += (idA & kDifIdMask) != expected;
          counts->misplacedB += (idB & kDifIdMask) != expected;
          continue;
        }
        ++counts->macroblocks;
        add(pa, pb);
      }
    }
    flush();
  }
}

// The plain form, for any processor.
// DC: the first 9 bits of the block area, two's complement.
int32_t ReadDc(const uint8_t* area) {
  const int32_t dc = ((area[0] << 1) | (area[1] >> 7));
  return dc >= 256 ? dc - 512 : dc;
}

// DC -256..255 in bins of equal width. The six blocks of a macroblock
// count into six tables, summed at the end: in flat pictures every block
// falls into one bin, and one table would make each count wait for the
// one before.
class HistogramAccumulator {
 public:
  HistogramAccumulator() {
    std::memset(m_a, 0, sizeof m_a);
    std::memset(m_b, 0, sizeof m_b);
  }
  void Add(const uint8_t* pa, const uint8_t* pb) {
    for (uint32_t k = 0; k < 6; ++k) {
      const int32_t dcA = ReadDc(pa + kBlockStart[k]), dcB = ReadDc(pb + kBlockStart[k]);
      const uint32_t width = k < 4 ? 512 / kLumaBins : 512 / kChromaBins;
      ++m_a[k][static_cast<uint32_t>(dcA + 256) / width];
      ++m_b[k][static_cast<uint32_t>(dcB + 256) / width];
      m_changed += static_cast<uint32_t>(dcA - dcB + kDcChangeThreshold) > 2 * kDcChangeThreshold;
    }
  }
  uint64_t Changed() const { return m_changed; }
  // L1 distance: luma (the four tables summed), Cr, Cb.
  uint64_t Distance() const {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kLumaBins; ++i) {
      const int64_t net = int64_t{m_a[0][i]} + m_a[1][i] + m_a[2][i] + m_a[3][i] - m_b[0][i] - m_b[1][i] - m_b[2][i] -
                          m_b[3][i];
      sum += static_cast<uint64_t>(net < 0 ? -net : net);
    }
    for (uint32_t k = 4; k < 6; ++k) {
      for (uint32_t i = 0; i < kChromaBins; ++i) {
        sum += m_a[k][i] > m_b[k][i] ? m_a[k][i] - m_b[k][i] : m_b[k][i] - m_a[k][i];
      }
    }
    return sum;
  }

 private:
  uint32_t m_a[6][kLumaBins];
  uint32_t m_b[6][kLumaBins];
  uint64_t m_changed = 0;
};

#if defined(QEL_DIFFERENCE_SSSE3)
// For each set of differing lanes (bits 0..5), the byte shuffle that
// moves those lanes to the front, and how many there are.
struct PackTable {
  alignas(16) int8_t shuffle[64][16] = {};
  uint8_t count[64] = {};
  constexpr PackTable() {
    for (uint32_t set = 0; set < 64; ++set) {
      uint32_t n = 0;
      for (uint32_t lane = 0; lane < 6; ++lane) {
        if ((set >> lane & 1) == 0) continue;
        shuffle[set][2 * n] = static_cast<int8_t>(2 * lane);
        shuffle[set][2 * n + 1] = static_cast<int8_t>(2 * lane + 1);
        ++n;
      }
      for (uint32_t i = 2 * n; i < 16; ++i) shuffle[set][i] = -1;
      count[set] = static_cast<uint8_t>(n);
    }
  }
};
constexpr PackTable kPack{};

// The same counts with SSSE3, on processors that have it. The six DC
// fields of a macroblock are gathered into one vector per frame; the
// histograms are kept as one net table (counts of a minus counts of b),
// and only blocks whose bin differs between the frames touch it: equal
// bins cancel. Those blocks are packed into a list per DIF sequence by a
// byte shuffle, so no branch depends on the picture.

// Lanes 0..5: Y0..Y3, Cr, Cb, as the two bytes of each field in memory
// order taken as a big-endian 16-bit value; then the DC is its top 9 bits,
// signed. Lanes 6 and 7 are 0.
QEL_TARGET_SSSE3 __m128i LoadDc(const uint8_t* block) {
  const __m128i y01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kBlockStart[0]));  // Y1 at 14
  const __m128i y23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kBlockStart[2]));  // Y3 at 14
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kBlockStart[4]));    // Cb at 10
  const __m128i fields = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(y01, _mm_setr_epi8(1, 0, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(y23, _mm_setr_epi8(-1, -1, -1, -1, 1, 0, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1))),
      _mm_shuffle_epi8(c, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 11, 10, -1, -1, -1, -1)));
  return _mm_srai_epi16(fields, 7);
}

// The place in the net table of each lane's bin: (dc + 256) / 8 for luma,
// / 16 for chroma, after the tables of the lanes before (each lane has one);
// lanes 6 and 7 at a slot of their own, equal in both frames. Bin and table
// start in one step: (dc + 256 + 8 x start) / 8, or 16 x start and / 16,
// as the high half of the product with 8192 or 4096.
constexpr uint32_t kNetSlots = 4 * kLumaBins + 2 * kChromaBins + 1;
QEL_TARGET_SSSE3 __m128i NetSlot(__m128i dc) {
  const __m128i biased = _mm_add_epi16(dc, _mm_setr_epi16(256, 256 + 8 * 64, 256 + 8 * 128, 256 + 8 * 192,
                                                          256 + 16 * 256, 256 + 16 * 288, 8 * 320, 8 * 320));
  return _mm_mulhi_epu16(biased, _mm_setr_epi16(8192, 8192, 8192, 8192, 4096, 4096, 8192, 8192));
}

// One intact macroblock: its changed blocks counted in the lanes of
// *changed, the slots of its blocks whose bin differs appended to listA
// (frame a) and listB (frame b) at *listed.
QEL_TARGET_SSSE3 void AddMacroblock(const uint8_t* pa, const uint8_t* pb, __m128i* changed, uint16_t* listA,
                                    uint16_t* listB, uint32_t* listed) {
  const __m128i dcA = LoadDc(pa), dcB = LoadDc(pb);
  const __m128i d = _mm_sub_epi16(dcA, dcB);
  *changed = _mm_sub_epi16(*changed, _mm_cmpgt_epi16(_mm_abs_epi16(d), _mm_set1_epi16(kDcChangeThreshold)));

  const __m128i slotA = NetSlot(dcA), slotB = NetSlot(dcB);
  const __m128i same = _mm_cmpeq_epi16(slotA, slotB);
  const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(same, same))) & 0x3F;
  const __m128i pack = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[differ]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(listA + *listed), _mm_shuffle_epi8(slotA, pack));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(listB + *listed), _mm_shuffle_epi8(slotB, pack));
  *listed += kPack.count[differ];
}

QEL_TARGET_SSSE3_FLAT PairCounts WalkSsse3(const uint8_t* a, const uint8_t* b, uint32_t sequences, uint64_t* changed,
                                           uint64_t* distance) {
  int32_t net[kNetSlots] = {};
  // One sequence's differing blocks, and room for the 16 bytes the last
  // store writes.
  constexpr uint32_t kListRoom = 6 * kVideoBlocksPerSequence + 8;
  uint16_t listA[kListRoom], listB[kListRoom];
  uint32_t listed = 0;
  __m128i changedLanes = _mm_setzero_si128();  // per lane; below 1621

  PairCounts counts;
  auto add = [&](const uint8_t* pa, const uint8_t* pb) { AddMacroblock(pa, pb, &changedLanes, listA, listB, &listed); };
  auto flush = [&]() {
    for (uint32_t i = 0; i < listed; ++i) {
      ++net[listA[i]];
      --net[listB[i]];
    }
    listed = 0;
  };
  WalkVideoBlocks(a, b, sequences, &counts, add, flush);

  uint16_t lanes[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), changedLanes);
  *changed = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5];
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kLumaBins; ++i) {
    const int32_t luma = net[i] + net[kLumaBins + i] + net[2 * kLumaBins + i] + net[3 * kLumaBins + i];
    sum += static_cast<uint32_t>(luma < 0 ? -luma : luma);
  }
  for (uint32_t i = 4 * kLumaBins; i < 4 * kLumaBins + 2 * kChromaBins; ++i) {
    sum += static_cast<uint32_t>(net[i] < 0 ? -net[i] : net[i]);
  }
  *distance = sum;
  return counts;
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");  // set once; the processor does not change
  return have;
}
#endif

PairCounts WalkPlain(const uint8_t* a, const uint8_t* b, uint32_t sequences, uint64_t* changed, uint64_t* distance) {
  HistogramAccumulator accumulator;
  PairCounts counts;
  WalkVideoBlocks(
      a, b, sequences, &counts, [&](const uint8_t* pa, const uint8_t* pb) { accumulator.Add(pa, pb); }, [] {});
  *changed = accumulator.Changed();
  *distance = accumulator.Distance();
  return counts;
}

bool HasStartFlag(const uint8_t* frame, const DvFrameKind& kind) {
  const uint8_t* vsc = FindVauxPack(frame, kind, kPackVauxSourceControl);
  const uint8_t* asc = FindAauxPack(frame, 0, kind.sequences, kPackAauxSourceControl);
  return (vsc && IsRecordingStart(vsc)) || (asc && IsRecordingStart(asc));
}

bool IsNewRecording(const uint8_t* a, const DvFrameKind& kindA, const uint8_t* b, const DvFrameKind& kindB) {
  if (kindA.apt != kindB.apt) return true;
  if (HasStartFlag(b, kindB) && !HasStartFlag(a, kindA)) return true;
  int64_t timeA, timeB;
  if (FindRecordingTime(a, kindA, &timeA) && FindRecordingTime(b, kindB, &timeB)) {
    return timeB < timeA || timeB - timeA > 1;
  }
  return false;
}

// The header vote of CheckFrame when it names the given system; false when
// it does not (then CheckFrame refuses the frame, whatever its blocks).
bool HasHeadersOf(const uint8_t* frame, bool is625_50, DvFrameKind* kind) {
  return FindFrameKind(frame, FrameSize(is625_50), kind) == DVENGINE_OK && kind->is625_50 == is625_50;
}

}  // namespace

uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, uint32_t* difference) {
  return ComputeFrameDifference(a, b, is625_50, DifferenceKernel::Fastest, difference);
}

uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, DifferenceKernel kernel,
                                uint32_t* difference) {
  *difference = 0;
  // CheckFrame of a, then of b, with the block count of both in the pass
  // over the video blocks below; the rare frame whose headers fail takes
  // the checks as they are.
  DvFrameKind kindA, kindB;
  if (!HasHeadersOf(a, is625_50, &kindA) || !HasHeadersOf(b, is625_50, &kindB)) {
    uint32_t result = CheckFrame(a, is625_50, &kindA);
    if (result == DVENGINE_OK) result = CheckFrame(b, is625_50, &kindB);
    return result;
  }
  if (IsNewRecording(a, kindA, b, kindB)) {
    if (AreMostBlocksMisplaced(a, kindA) || AreMostBlocksMisplaced(b, kindB)) return DVENGINE_E_NOTDV;
    *difference = kDifferenceNewRecording;
    return DVENGINE_OK;
  }

  uint64_t changed = 0, distance = 0;
  PairCounts counts;
#if defined(QEL_DIFFERENCE_SSSE3)
  if (kernel == DifferenceKernel::Fastest && HaveSsse3()) {
    counts = WalkSsse3(a, b, kindA.sequences, &changed, &distance);
  } else {
    counts = WalkPlain(a, b, kindA.sequences, &changed, &distance);
  }
#else
  (void)kernel;
  counts = WalkPlain(a, b, kindA.sequences, &changed, &distance);
#endif
  if (IsMostOfFrame(counts.misplacedA, kindA) || IsMostOfFrame(counts.misplacedB, kindB)) return DVENGINE_E_NOTDV;
  if (counts.macroblocks == 0) return DVENGINE_OK;
  // changed / (6 m) and distance / (2 x 6 m), each worth half the scale.
  *difference = static_cast<uint32_t>(uint64_t{kDifferenceScale / 2} * (2 * changed + distance) /
                                      (12 * uint64_t{counts.macroblocks}));
  return DVENGINE_OK;
}

}  // namespace qel::dvengine
