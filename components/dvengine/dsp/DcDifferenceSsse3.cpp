// DcDifferenceSsse3.cpp - the DC counts with SSSE3.
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_X86)
#include <tmmintrin.h>

#include "dsp/DcDifference.h"

#define QEL_TARGET_SSSE3 __attribute__((target("ssse3")))
// The walk with everything it calls inlined into it, under SSSE3.
#define QEL_TARGET_SSSE3_FLAT __attribute__((target("ssse3"), flatten))

namespace qel::dvengine::dsp {
namespace {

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
  const __m128i y01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kDctAreaStart[0]));  // Y1 at 14
  const __m128i y23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kDctAreaStart[2]));  // Y3 at 14
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + kDctAreaStart[4]));    // Cb at 10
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

QEL_TARGET_SSSE3_FLAT DcCounts CountSsse3(const uint8_t* a, const uint8_t* b, uint32_t sequences) {
  int32_t net[kNetSlots] = {};
  // One sequence's differing blocks, and room for the 16 bytes the last
  // store writes.
  constexpr uint32_t kListRoom = 6 * kVideoBlocksPerSequence + 8;
  uint16_t listA[kListRoom], listB[kListRoom];
  uint32_t listed = 0;
  __m128i changedLanes = _mm_setzero_si128();  // per lane; below 1621

  DcCounts counts;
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
  counts.changed = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5];
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kLumaBins; ++i) {
    const int32_t luma = net[i] + net[kLumaBins + i] + net[2 * kLumaBins + i] + net[3 * kLumaBins + i];
    sum += static_cast<uint32_t>(luma < 0 ? -luma : luma);
  }
  for (uint32_t i = 4 * kLumaBins; i < 4 * kLumaBins + 2 * kChromaBins; ++i) {
    sum += static_cast<uint32_t>(net[i] < 0 ? -net[i] : net[i]);
  }
  counts.distance = sum;
  return counts;
}

}  // namespace

void InitDcDifferenceSsse3(Kernels& k) { k.dcDifference = CountSsse3; }

}  // namespace qel::dvengine::dsp
#else
namespace qel::dvengine::dsp {
void InitDcDifferenceSsse3(Kernels&) {}
}  // namespace qel::dvengine::dsp
#endif
