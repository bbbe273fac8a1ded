// DvSegmentDecoder.cpp - the three passes over one video segment.
//
// Pass 1 decodes every block from its own area (100 bits after the 12-bit
// header in a luma block, 68 in a chroma block). Pass 2 lets the blocks of a
// macroblock that did not reach their EOB continue in the bits left over
// after the EOBs of the others, taken in block order. Pass 3 does the same
// across the segment with what the macroblocks left over. A codeword may be
// cut at the end of one bit range and continue in the next: its first bits
// are kept as the block's carry. Pass 3 is made only when the segment's
// macroblocks have the same STA: a deck that replaced some of them by those
// of another frame left spare bits that do not continue this frame's blocks.
#include "video/DvSegmentDecoder.h"

#include "dif/VideoDifBlock.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/DvStackAlignment.h"
#include "video/DvVideoTables.h"
#include "video/DvVlc.h"

namespace qel::dvengine::video {
namespace {

constexpr uint32_t kDifBytes = 80;
constexpr uint32_t kSegmentBytes = kDifBytes * kMacroblocksPerSegment;
constexpr uint32_t kPad = 16;  // BitCache64 reads up to 16 bytes past its position (BitCache32 up to 8)
constexpr uint32_t kNoStatus = 0xFF;

// A condition the compiler is told is seldom true, so that it keeps the
// code of the usual case in line: a codeword mostly fits its range (GCC
// otherwise put the 64-bit form's next step out of line behind a jump,
// 5% of the segment decode).
#if defined(__GNUC__)
#define QEL_RARELY(c) __builtin_expect(static_cast<bool>(c), 0)
#else
#define QEL_RARELY(c) (c)
#endif

enum AcResult : uint8_t { kAcIncomplete, kAcComplete, kAcDamaged };

struct AcState {
  int16_t* coef;
  const int32_t* factor;  // dequantisation factor by scan index
  const uint8_t* scan;    // position by scan index
  uint32_t q;             // scan index of the last symbol; >= 64 once done
  uint32_t carry;         // first bits of a cut codeword, MSB aligned, the rest zero
  uint32_t carryLen;      // 0..15
  AcResult result;
};

inline AcResult Finish(AcState& s) { return s.q >= kVlcEobAdvance ? kAcComplete : kAcDamaged; }

// A block's codewords read from its carry, then bits [pos, end) of buf, one
// at a time. Its state is kept in the lane, so that the compiler holds it in
// registers. Cache: BitCache64 or BitCache32.
template <class Cache>
class AcLane {
 public:
  AcLane(const AcState& s, const uint8_t* buf, uint32_t pos, uint32_t end)
      : m_bits(buf, pos, end, s.carry, s.carryLen),
        m_q(s.q),
        m_coef(s.coef),
        m_factor(s.factor),
        m_scan(s.scan) {}

  // Reads one codeword; false once the block is done or the next codeword
  // does not fit in the range (it is then not read).
  bool Step() {
    const VlcSymbol sym = DecodeVlc(m_bits.PeekIndex(), m_bits.Peek32());
    if (QEL_RARELY(sym.length > m_bits.Left())) return false;
    m_bits.Skip(sym.length);
    m_q += sym.advance;
    if (m_q >= 64) return false;
    m_coef[m_scan[m_q]] = static_cast<int16_t>((sym.level * m_factor[m_q] + kDequantRound) >> kDequantBits);
    return true;
  }

  // After Step gave false: the block's state back into s, pos where the lane
  // stopped in its range [.., end) (at end when the range ran out: the bits
  // left there start a codeword and become the carry).
  AcResult Stop(AcState& s, uint32_t end, uint32_t& pos) const {
    s.q = m_q;
    const uint32_t left = m_bits.Left();
    if (m_q >= 64) {
      s.carry = 0;
      s.carryLen = 0;
      pos = end - left;
      return Finish(s);
    }
    s.carryLen = left;
    s.carry = left != 0 ? m_bits.Peek32() & ~(0xFFFFFFFFu >> left) : 0;
    pos = end;
    return kAcIncomplete;
  }

 private:
  Cache m_bits;  // the range's bits, and how many are left
  uint32_t m_q;
  int16_t* m_coef;
  const int32_t* m_factor;
  const uint8_t* m_scan;
};

// Continues a block's codewords, its carry first, in bits [pos, end) of
// buf; pos ends after the last codeword read (at end when the range ran
// out).
template <class Cache>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline AcResult DecodeAc(AcState& s, const uint8_t* buf, uint32_t& pos, uint32_t end) {
  AcLane<Cache> lane(s, buf, pos, end);
  while (lane.Step()) {
  }
  return lane.Stop(s, end, pos);
}

// Bits [from, to) of buf: a piece of a pool.
struct BitRange {
  const uint8_t* buf;
  uint32_t from, to;
};

constexpr uint32_t kMacroblockAcBits = 4 * 100 + 2 * 68;
// Room for the ranges' bits, Gather's last word and the padding after it.
constexpr uint32_t kPoolBytes = kMacroblocksPerSegment * kMacroblockAcBits / 8 + 8 + kPad;

// The spare bit ranges of a pass, copied one after the other into one
// stream (zero padded for BitCache), where the blocks go on decoding.
class Pool {
 public:
  void Add(const uint8_t* buf, uint32_t from, uint32_t to) {
    if (from < to) m_range[m_count++] = {buf, from, to};
  }
  // Adds this pool's ranges, not gathered, to `other`.
  void AddRangesTo(Pool& other) const {
    std::copy(m_range, m_range + m_count, other.m_range + other.m_count);
    other.m_count += m_count;
  }
  // Adds bits [from, bits()) of this pool's gathered stream to `other`.
  void AddRestTo(Pool& other, uint32_t from) const { other.Add(m_data, from, m_bits); }

  // Copies the ranges together; returns the stream's length in bits. The
  // stream is the same whatever the word: its bits past the length are
  // zero, for the padding's 16 bytes at least.
  template <class Word>
  uint32_t Gather() {
    if constexpr (sizeof(Word) == 4) {
      return GatherByThrees();
    } else {
      return GatherInWords<Word>();
    }
  }
  const uint8_t* Data() const { return m_data; }

 private:
  // Up to 56 bits at a time go into a 64-bit word, which is stored after
  // every piece (a full one is kept, the rest of the piece starts the
  // next): no branch but the pieces' loop.
  template <class Word>
  uint32_t GatherInWords() {
    constexpr uint32_t kWordBits = 8 * sizeof(Word), kPiece = kWordBits - 8;
    Word acc = 0;  // the accBits (< kWordBits) bits after the first `bytes`, MSB first; the rest zero
    uint32_t accBits = 0, bytes = 0;
    const uint32_t count = m_count;
    for (uint32_t i = 0; i < count; ++i) {
      const BitRange r = m_range[i];  // a copy: the stores into m_data could alias the ranges
      for (uint32_t from = r.from; from < r.to;) {
        const uint32_t n = r.to - from < kPiece ? r.to - from : kPiece;
        const Word v = LoadBits<Word>(r.buf, from) & ~(~Word{0} >> n);  // its top n bits
        acc |= v >> accBits;
        StoreBigEndian(m_data + bytes, acc);
        const uint32_t total = accBits + n;
        const Word spill = (v << 1) << (kWordBits - 1 - accBits);  // what did not fit (none when accBits is 0)
        const uint32_t full = total / kWordBits;
        acc = full ? spill : acc;
        bytes += full * sizeof(Word);
        accBits = total % kWordBits;
        from += n;
      }
    }
    StoreBigEndian(m_data + bytes, acc);
    std::memset(m_data + bytes + sizeof(Word), 0, kPad);
    m_bits = bytes * 8 + accBits;
    return m_bits;
  }

  // For 32-bit words: a range three bytes a store, each the 25 or more bits
  // of one 32-bit load shifted to the place of the stream's next byte, the
  // first also keeping the bits of the byte the range shares with the one
  // before. Nothing is kept in a register from one range to the next, and a
  // long range costs a load, two byte swaps, a shift and a store per three
  // bytes. The fourth byte of a store, and the bits past a range, are left
  // for the next store (or the zeroing at the end) to replace.
  uint32_t GatherByThrees() {
    uint32_t at = 0;  // the stream's bits so far
    const uint32_t count = m_count;
    for (uint32_t i = 0; i < count; ++i) {
      const BitRange r = m_range[i];  // a copy: the stores into m_data could alias the ranges
      uint8_t* dst = m_data + (at >> 3);
      const uint32_t d = at & 7;  // bits of dst[0] that are the stream's already
      const uint32_t kept = (uint32_t{dst[0]} << 24) & ~(0xFFFFFFFFu >> d);
      StoreBigEndian(dst, kept | (LoadBits32(r.buf, r.from) >> d));
      const uint32_t length = r.to - r.from, next = r.from + 24 - d;  // the bit that goes to dst[3]
      const uint8_t* src = r.buf + (next >> 3);
      for (uint32_t done = 24 - d; done < length; done += 24, src += 3) {
        dst += 3;
        StoreBigEndian(dst, LoadBits32(src, next & 7));
      }
      at += length;
    }
    // The last byte's bits past the stream, what the stores left after it,
    // and the padding: zero.
    m_data[at >> 3] &= static_cast<uint8_t>(~(0xFFu >> (at & 7)));
    std::memset(m_data + (at >> 3) + 1, 0, 4 + kPad);
    m_bits = at;
    return at;
  }

  BitRange m_range[kMacroblocksPerSegment * kBlocksPerMacroblock];
  uint32_t m_count = 0;
  uint32_t m_bits = 0;
  uint8_t m_data[kPoolBytes];
};

// The index of the lowest set bit of a non-zero mask.
inline uint32_t LowestBit(uint32_t mask) {
#if defined(__GNUC__)
  return static_cast<uint32_t>(__builtin_ctz(mask));
#else
  uint32_t i = 0;
  for (; (mask & 1) == 0; mask >>= 1) ++i;
  return i;
#endif
}

// Bit i set when states[i] (of count) has not ended.
inline uint32_t UnfinishedBlocks(const AcState* states, uint32_t count) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) mask |= uint32_t{states[i].result == kAcIncomplete} << i;
  return mask;
}

// Passes 2 and 3: the unfinished blocks, states[i] for each bit i of
// `unfinished`, continue in order in the pool's bits. Stops at the first
// block that does not end (the pool ran out, or damage); true when all
// ended. *pos: where the next block would have started. (A mask rather
// than a test of each state: fewer branches the processor cannot guess.)
template <class Cache>
bool ContinueInPool(AcState* states, uint32_t unfinished, Pool& pool, uint32_t* pos) {
  const uint32_t bits = pool.Gather<typename Cache::Word>();
  for (; unfinished != 0; unfinished &= unfinished - 1) {
    AcState& s = states[LowestBit(unfinished)];
    s.result = DecodeAc<Cache>(s, pool.Data(), *pos, bits);
    if (s.result != kAcComplete) return false;
  }
  return true;
}

// All 64 coefficients to zero (a plain memset of this size may become a
// slow string instruction).
inline void ClearCoefficients(int16_t* coef) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) _mm_store_si128(reinterpret_cast<__m128i*>(coef + i), zero);
#else
  std::memset(coef, 0, 64 * sizeof(int16_t));
#endif
}


// The three passes, behind the entries below that realign the stack.
template <class Cache>
QEL_DVENGINE_NOINLINE uint32_t DecodeSegmentPasses(const uint8_t* const difBlocks[kMacroblocksPerSegment],
                                                   CoefficientMacroblock out[kMacroblocksPerSegment]) {
  using Word = typename Cache::Word;
  uint8_t seg[kSegmentBytes + kPad];
  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) std::memcpy(seg + kDifBytes * m, difBlocks[m], kDifBytes);
  std::memset(seg + kSegmentBytes, 0, kPad);

  AcState st[kMacroblocksPerSegment * kBlocksPerMacroblock];  // macroblock-major
  Pool segPool;
  Pool mbPools[kMacroblocksPerSegment];  // alive to the end: the segment pool may point into them
  uint32_t segmentUnfinished = 0;  // bit i: block i did not end in passes 1 and 2
  bool oneOrigin = true;  // every video macroblock of the segment has the same STA
  uint32_t firstStatus = kNoStatus;
  uint32_t damaged = 0;

  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
    CoefficientMacroblock& mb = out[m];
    const VideoDifBlock dif(seg + kDifBytes * m);
    mb.damaged = 0;
    mb.damagedBlocks = 0;
    if (!dif.IsVideo()) {
      for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        mb.block[b].coef[0] = 1024;
        mb.block[b].is248 = 0;
        mb.block[b].acUsed = 0;
        st[m * kBlocksPerMacroblock + b].result = kAcDamaged;
      }
      mb.damaged = 1;
      damaged += kBlocksPerMacroblock;
      continue;
    }
    const uint32_t qno = dif.QuantisationNumber();
    if (firstStatus == kNoStatus) firstStatus = dif.Status();
    oneOrigin &= dif.Status() == firstStatus;

    // Pass 1: each block in its own area; what follows an EOB is spare.
    Pool& mbPool = mbPools[m];
    bool unfinished = false, hurt = false;
    for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) {
      CoefficientBlock& blk = mb.block[b];
      const uint32_t m0 = dif.Is248(b) ? 1 : 0;
      const uint32_t cls = dif.ClassNumber(b);
      blk.is248 = static_cast<uint8_t>(m0);
      AcState& s = st[m * kBlocksPerMacroblock + b];
      const uint32_t base = kDifBytes * 8 * m;
      uint32_t pos = base + kDctAreaStart[b] * 8 + kDctAreaHeaderBits;
      const uint32_t end = base + kDctAreaEnd[b] * 8;
      // Most blocks of a picture end at once (EOB "0110" first): no AC, and
      // their AC positions are left as they are (acUsed stays 0).
      if ((LoadBits<Word>(seg, pos) >> (8 * sizeof(Word) - 4)) == 0x6) {
        s.q = kVlcEobAdvance;
        s.result = kAcComplete;
        pos += 4;
      } else {
        ClearCoefficients(blk.coef);
        s = AcState{blk.coef, kDequantFactors.f[m0][cls][qno], m0 ? kScan248 : kScan88, 0, 0, 0, kAcIncomplete};
        s.result = DecodeAc<Cache>(s, seg, pos, end);
      }
      blk.coef[0] = static_cast<int16_t>(dif.Dc(b) * 4 + 1024);  // AC codes never reach position 0
      if (s.result == kAcComplete) mbPool.Add(seg, pos, end);
      unfinished |= s.result == kAcIncomplete;
      hurt |= s.result == kAcDamaged;
    }

    // Pass 2: the unfinished blocks continue in the macroblock's spare bits.
    bool finished = !hurt;
    if (!unfinished) {  // nothing to decode: the spare bits go on as they are
      if (finished) mbPool.AddRangesTo(segPool);
      continue;
    }
    AcState* const mbStates = st + m * kBlocksPerMacroblock;
    uint32_t pos = 0;
    finished = ContinueInPool<Cache>(mbStates, UnfinishedBlocks(mbStates, kBlocksPerMacroblock), mbPool, &pos) && finished;
    // Only a macroblock whose blocks all ended gives its rest to the segment.
    if (finished) mbPool.AddRestTo(segPool, pos);
    segmentUnfinished |= UnfinishedBlocks(mbStates, kBlocksPerMacroblock) << (m * kBlocksPerMacroblock);
  }

  // Pass 3: what is still unfinished continues in the segment's spare bits.
  if (segmentUnfinished != 0 && oneOrigin) {
    uint32_t pos = 0;
    (void)ContinueInPool<Cache>(st, segmentUnfinished, segPool, &pos);
  }

  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
    if (out[m].damaged) continue;  // counted and made flat grey above
    for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) {
      const AcState& s = st[m * kBlocksPerMacroblock + b];
      CoefficientBlock& blk = out[m].block[b];
      if (s.result == kAcDamaged) {  // concealed: only its DC, which sits at a fixed place
        blk.acUsed = 0;
        out[m].damagedBlocks |= static_cast<uint8_t>(1u << b);
        ++damaged;
        continue;
      }
      // A block without EOB keeps what it has. With the segment pass made,
      // only damaged data ends so; without it (macroblocks of several
      // origins) the block only lacks the bits its own frame's neighbours
      // held, and its DC and first AC stand.
      if (s.result == kAcIncomplete && oneOrigin) {
        out[m].damagedBlocks |= static_cast<uint8_t>(1u << b);
        ++damaged;
      }
      const uint32_t last = s.result == kAcComplete ? s.q - kVlcEobAdvance : s.q;
      blk.acUsed = last != 0 ? 1 : 0;
    }
  }
  return damaged;
}

}  // namespace

template <class Cache>
QEL_DVENGINE_REALIGNS_STACK uint32_t DecodeSegmentWith(const uint8_t* const difBlocks[kMacroblocksPerSegment],
                                                       CoefficientMacroblock out[kMacroblocksPerSegment]) {
  return DecodeSegmentPasses<Cache>(difBlocks, out);
}

template uint32_t DecodeSegmentWith<BitCache64>(const uint8_t* const[kMacroblocksPerSegment],
                                                CoefficientMacroblock[kMacroblocksPerSegment]);
template uint32_t DecodeSegmentWith<BitCache32>(const uint8_t* const[kMacroblocksPerSegment],
                                                CoefficientMacroblock[kMacroblocksPerSegment]);

QEL_DVENGINE_REALIGNS_STACK uint32_t DecodeSegment(const uint8_t* const difBlocks[kMacroblocksPerSegment],
                                                   CoefficientMacroblock out[kMacroblocksPerSegment]) {
  return DecodeSegmentPasses<BitCache>(difBlocks, out);
}

}  // namespace qel::dvengine::video
