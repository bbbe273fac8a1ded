// DvVlc.h - the variable-length code of DV25 AC coefficients (IEC 61834-2
// video, the (run, amplitude) code) and the bit access used to read it.
//
// A codeword gives a pair (run, amp): amp > 0 is followed by a sign bit
// (1 = negative) and means run zeros then one coefficient; amp = 0 (no sign)
// means run + 1 zeros; "0110" is the end of block (EOB). Runs without their
// own code are escaped as "1111110" + 6-bit run (amp 0) and amplitudes as
// "1111111" + 8-bit amp + sign. The longest codeword with its sign is 16 bits.
//
// Decoding is by a 12-bit look-up table for every codeword whose length with
// sign is at most 12 bits; the rest (13- to 16-bit codes) take a short slow
// path. A decoded symbol is (advance, level, length): the scan position moves
// by advance (run + 1) and the coefficient there gets level (0 for zero runs);
// EOB advances by kVlcEobAdvance, far past the block.
#ifndef QEL_DVENGINE_VIDEO_DV_VLC_H
#define QEL_DVENGINE_VIDEO_DV_VLC_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qel::dvengine::video {

constexpr uint32_t kVlcEobAdvance = 128;
constexpr uint32_t kVlcTableBits = 12;

// Big-endian access: the 64 bits from byte pos / 8 of `buf`, shifted so that
// bit `pos` is b63 (57 or more of them are the buffer's). Reads 8 bytes from
// byte pos / 8: the buffer must have 8 readable bytes past the last byte of
// its bit range.
inline uint64_t LoadBits64(const uint8_t* buf, uint32_t pos) {
  uint64_t v;
  std::memcpy(&v, buf + (pos >> 3), 8);
#if defined(__GNUC__)
  v = __builtin_bswap64(v);
#else
  v = ((v & 0x00000000000000FFull) << 56) | ((v & 0x000000000000FF00ull) << 40) |
      ((v & 0x0000000000FF0000ull) << 24) | ((v & 0x00000000FF000000ull) << 8) |
      ((v & 0x000000FF00000000ull) >> 8) | ((v & 0x0000FF0000000000ull) >> 24) |
      ((v & 0x00FF000000000000ull) >> 40) | ((v & 0xFF00000000000000ull) >> 56);
#endif
  return v << (pos & 7);
}

// The same in 32 bits: the 32 bits from byte pos / 8, bit `pos` in b31 (25
// or more of them are the buffer's); reads 4 bytes from byte pos / 8.
inline uint32_t LoadBits32(const uint8_t* buf, uint32_t pos) {
  uint32_t v;
  std::memcpy(&v, buf + (pos >> 3), 4);
#if defined(__GNUC__)
  v = __builtin_bswap32(v);
#else
  v = ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) | ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
#endif
  return v << (pos & 7);
}

// LoadBits64 or LoadBits32 by the word it gives.
template <class Word>
Word LoadBits(const uint8_t* buf, uint32_t pos);
template <>
inline uint64_t LoadBits<uint64_t>(const uint8_t* buf, uint32_t pos) { return LoadBits64(buf, pos); }
template <>
inline uint32_t LoadBits<uint32_t>(const uint8_t* buf, uint32_t pos) { return LoadBits32(buf, pos); }

// The bits of bytes buf[0..7], buf[0] in b63..56.
inline uint64_t LoadBigEndian64(const uint8_t* buf) { return LoadBits64(buf, 0); }

// Stores v as bytes buf[0..sizeof v - 1], its top byte in buf[0].
inline void StoreBigEndian(uint8_t* buf, uint64_t v) {
#if defined(__GNUC__)
  v = __builtin_bswap64(v);
  std::memcpy(buf, &v, 8);
#else
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
#endif
}
inline void StoreBigEndian(uint8_t* buf, uint32_t v) {
#if defined(__GNUC__)
  v = __builtin_bswap32(v);
  std::memcpy(buf, &v, 4);
#else
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
#endif
}

// Two forms of one stream reader, held to each other by the tests: a cache
// of 64 bits for 64-bit processors and one of 32 for 32-bit ones, where a
// 64-bit word takes a register pair and each of its shifts several
// instructions. BitCache is the form of the build's processor. Both are
// topped up after every codeword without a branch.
//
// Both read a range: the first prefixLen (< 16) bits of prefix (MSB first,
// the rest of it zero), the first bits of a codeword cut at the end of an
// earlier range, then bits [pos, end) of buf. Peek32() is the next 32 bits,
// first bit in b31, of which the first kShown are the stream's (16 or more:
// the longest codeword with its sign); past the range's end they are what
// follows it in buf. PeekIndex() is the next kVlcTableBits bits, as a
// size_t, so that indexing with it needs no zero extension on the chain
// from one codeword's length to the next one's look-up. Left() is the
// range's bits not yet dropped (while there are any); Skip(n) drops
// 1 <= n <= 16 bits. Word is the form's word (the pools that
// feed a reader are gathered in words of that size too).

// The 64-bit form. The refill counts whole bytes only: m_count, the bits
// counted as loaded, is 56..63 after it, and the bits of m_bits past the
// count are the stream's too (a later refill ORs them in again). Reads up
// to 16 bytes past the byte of the read position.
class BitCache64 {
 public:
  using Word = uint64_t;
  static constexpr uint32_t kShown = 32;
  // Of the 57 or more bits loaded, six bytes' worth are counted, so that the
  // count stays below 64.
  BitCache64(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t prefix = 0, uint32_t prefixLen = 0)
      : m_bits((uint64_t{prefix} << 32) | (LoadBits64(buf, pos) >> prefixLen)),
        m_next(buf + (pos >> 3) + 6),
        m_count(prefixLen + 48 - (pos & 7)),
        m_left(end - pos + prefixLen),
        m_index(static_cast<size_t>(m_bits >> (64 - kVlcTableBits))) {}
  uint32_t Peek32() const { return static_cast<uint32_t>(m_bits >> 32); }
  // Peek32() >> (32 - kVlcTableBits) taken in one shift and kept: the chain
  // to the next look-up is a shift shorter, and no register holds a window.
  size_t PeekIndex() const { return m_index; }
  uint32_t Left() const { return m_left; }
  void Skip(uint32_t n) {
    const uint64_t kept = m_bits << n;
    m_count -= n;
    m_left -= n;
    // At least 41 of the stream's bits are left, so the look-up index is
    // taken before the refill (which only adds bits below them): the next
    // codeword's look-up does not wait for the refill's load.
    m_index = static_cast<size_t>(kept >> (64 - kVlcTableBits));
    m_bits = kept | (LoadBigEndian64(m_next) >> m_count);
    m_next += (63 - m_count) >> 3;
    m_count |= 56;
  }

 private:
  uint64_t m_bits;        // the stream from the read position, MSB first
  const uint8_t* m_next;  // the first byte not counted in m_count
  uint32_t m_count;
  uint32_t m_left;        // the range's bits not read
  size_t m_index;         // the top kVlcTableBits bits of m_bits
};

// The 32-bit form: all 32 bits of m_bits are the stream's, always. Its
// state is the word and one bit position, m_at, that of the bit just past
// the word's last in buf (for a prefix of p bits it starts p below pos +
// 32): the refill loads the word at m_at's byte and places its bit m_at
// where the bits a Skip frees begin, and the range's end is a bound on
// m_at, so no count, pointer and bits left are kept apart (x86 has seven
// registers for them, the block's and the look-up's). The look-up index is
// taken before the refill, which only adds bits below the 16 or more a Skip
// leaves. Reads up to 8 bytes past the byte of the read position.
class BitCache32 {
 public:
  using Word = uint32_t;
  static constexpr uint32_t kShown = 32;
  BitCache32(const uint8_t* buf, uint32_t pos, uint32_t end, uint32_t prefix = 0, uint32_t prefixLen = 0)
      : m_buf(buf), m_at(pos + 32 - prefixLen), m_end(end + 32) {
    // The 32 bits from pos, the second word's first ones below the first's
    // 25 or more.
    const uint32_t from = (LoadBits32(buf + (pos >> 3) + 4, 0) >> 1) >> (31 - (pos & 7));
    m_bits = prefix | ((LoadBits32(buf, pos) | from) >> prefixLen);
    m_index = m_bits >> (32 - kVlcTableBits);
  }
  uint32_t Peek32() const { return m_bits; }
  size_t PeekIndex() const { return m_index; }
  uint32_t Left() const { return m_end - m_at; }
  void Skip(uint32_t n) {
    const uint32_t kept = m_bits << n;
    m_index = kept >> (32 - kVlcTableBits);
    // The word of m_at's byte, shifted right by 32 - n - m_at % 8 (9..31):
    // bit m_at comes just below the 32 - n bits kept, which the bits before
    // it overlap with their own values.
    m_bits = kept | (LoadBits32(m_buf + (m_at >> 3), 0) >> (32 - n - (m_at & 7)));
    m_at += n;
  }

 private:
  const uint8_t* m_buf;
  uint32_t m_at;    // bit of buf just past m_bits' last
  uint32_t m_end;   // m_at's bound: the range's end + 32
  uint32_t m_bits;  // the stream from the read position, MSB first
  size_t m_index;   // the top kVlcTableBits bits of m_bits
};

using BitCache = std::conditional_t<(sizeof(void*) >= 8), BitCache64, BitCache32>;

// The 32 bits starting at bit `pos` of `buf`, first bit in b31.
inline uint32_t PeekBits32(const uint8_t* buf, uint32_t pos) { return static_cast<uint32_t>(LoadBits64(buf, pos) >> 32); }

// One explicit codeword of the code table (sign bit not included).
struct VlcCode {
  uint16_t code;
  uint8_t length;
  uint8_t run;  // 255: EOB
  uint8_t amp;
};

inline constexpr VlcCode kVlcCodes[] = {
    {0x0, 2, 0, 1},      {0x2, 3, 0, 2},      {0x6, 4, 255, 0},    {0x7, 4, 1, 1},      {0x8, 4, 0, 3},
    {0x9, 4, 0, 4},      {0x14, 5, 2, 1},     {0x15, 5, 1, 2},     {0x16, 5, 0, 5},     {0x17, 5, 0, 6},
    {0x30, 6, 3, 1},     {0x31, 6, 4, 1},     {0x32, 6, 0, 7},     {0x33, 6, 0, 8},     {0x68, 7, 5, 1},
    {0x69, 7, 6, 1},     {0x6A, 7, 2, 2},     {0x6B, 7, 1, 3},     {0x6C, 7, 1, 4},     {0x6D, 7, 0, 9},
    {0x6E, 7, 0, 10},    {0x6F, 7, 0, 11},    {0xE0, 8, 7, 1},     {0xE1, 8, 8, 1},     {0xE2, 8, 9, 1},
    {0xE3, 8, 10, 1},    {0xE4, 8, 3, 2},     {0xE5, 8, 4, 2},     {0xE6, 8, 2, 3},     {0xE7, 8, 1, 5},
    {0xE8, 8, 1, 6},     {0xE9, 8, 1, 7},     {0xEA, 8, 0, 12},    {0xEB, 8, 0, 13},    {0xEC, 8, 0, 14},
    {0xED, 8, 0, 15},    {0xEE, 8, 0, 16},    {0xEF, 8, 0, 17},    {0x1E0, 9, 11, 1},   {0x1E1, 9, 12, 1},
    {0x1E2, 9, 13, 1},   {0x1E3, 9, 14, 1},   {0x1E4, 9, 5, 2},    {0x1E5, 9, 6, 2},    {0x1E6, 9, 3, 3},
    {0x1E7, 9, 4, 3},    {0x1E8, 9, 2, 4},    {0x1E9, 9, 2, 5},    {0x1EA, 9, 1, 8},    {0x1EB, 9, 0, 18},
    {0x1EC, 9, 0, 19},   {0x1ED, 9, 0, 20},   {0x1EE, 9, 0, 21},   {0x1EF, 9, 0, 22},   {0x3E0, 10, 5, 3},
    {0x3E1, 10, 3, 4},   {0x3E2, 10, 3, 5},   {0x3E3, 10, 2, 6},   {0x3E4, 10, 1, 9},   {0x3E5, 10, 1, 10},
    {0x3E6, 10, 1, 11},  {0x7CE, 11, 0, 0},   {0x7CF, 11, 1, 0},   {0x7D0, 11, 6, 3},   {0x7D1, 11, 4, 4},
    {0x7D2, 11, 3, 6},   {0x7D3, 11, 1, 12},  {0x7D4, 11, 1, 13},  {0x7D5, 11, 1, 14},  {0xFAC, 12, 2, 0},
    {0xFAD, 12, 3, 0},   {0xFAE, 12, 4, 0},   {0xFAF, 12, 5, 0},   {0xFB0, 12, 7, 2},   {0xFB1, 12, 8, 2},
    {0xFB2, 12, 9, 2},   {0xFB3, 12, 10, 2},  {0xFB4, 12, 7, 3},   {0xFB5, 12, 8, 3},   {0xFB6, 12, 4, 5},
    {0xFB7, 12, 3, 7},   {0xFB8, 12, 2, 7},   {0xFB9, 12, 2, 8},   {0xFBA, 12, 2, 9},   {0xFBB, 12, 2, 10},
    {0xFBC, 12, 2, 11},  {0xFBD, 12, 1, 15},  {0xFBE, 12, 1, 16},  {0xFBF, 12, 1, 17},
};

// Calls put(index, length with sign, advance, level) for every index of
// a kVlcTableBits-bit look-up that starts with a codeword of at most that
// many bits (the others are the slow path's).
template <class Put>
constexpr void ForEachShortCode(Put put) {
  for (const VlcCode& c : kVlcCodes) {
    const bool eob = c.run == 255;
    const bool signed_ = !eob && c.amp != 0;
    const uint32_t total = c.length + (signed_ ? 1u : 0u);
    if (total > kVlcTableBits) continue;
    for (uint32_t sign = 0; sign < (signed_ ? 2u : 1u); ++sign) {
      const uint32_t pattern = signed_ ? (uint32_t{c.code} << 1 | sign) : c.code;
      const uint32_t first = pattern << (kVlcTableBits - total);
      const int32_t level = sign ? -int32_t{c.amp} : int32_t{c.amp};
      const uint32_t advance = eob ? kVlcEobAdvance : c.run + 1u;
      for (uint32_t k = 0; k < (1u << (kVlcTableBits - total)); ++k) put(first + k, total, advance, level);
    }
  }
}

// Look-up entry: the scan positions to move and the level. Fields of their
// own, so that the loop loads each instead of unpacking them.
struct VlcEntry {
  uint8_t advance;
  int16_t level;
};

struct VlcTable {
  VlcEntry e[1u << kVlcTableBits];
};

constexpr VlcTable MakeVlcTable() {
  VlcTable t{};
  ForEachShortCode([&t](uint32_t i, uint32_t, uint32_t advance, int32_t level) {
    t.e[i] = {static_cast<uint8_t>(advance), static_cast<int16_t>(level)};
  });
  return t;
}

inline constexpr VlcTable kVlcTable = MakeVlcTable();

// The codewords' lengths with sign (0: slow path), a table of their own: a
// byte table is read with an unscaled index, a cycle sooner than the 4-byte
// entries, and the length is what the next look-up waits for.
struct VlcLengths {
  uint8_t length[1u << kVlcTableBits];
};

constexpr VlcLengths MakeVlcLengths() {
  VlcLengths t{};
  ForEachShortCode([&t](uint32_t i, uint32_t length, uint32_t, int32_t) { t.length[i] = static_cast<uint8_t>(length); });
  return t;
}

inline constexpr VlcLengths kVlcLengths = MakeVlcLengths();

struct VlcSymbol {
  uint32_t length;   // bits with sign
  uint32_t advance;  // scan positions to move
  int32_t level;     // coefficient at the new position, 0 for a zero run
};

// Decodes the codeword at the top of `window` (32 bits, first bit in b31);
// index is its first kVlcTableBits bits.
inline VlcSymbol DecodeVlc(size_t index, uint32_t window) {
  const uint32_t length = kVlcLengths.length[index];
  const VlcEntry& e = kVlcTable.e[index];
  if (length != 0) return {length, e.advance, e.level};
  const uint32_t prefix7 = window >> 25;
  if (prefix7 == 0x7E) {  // 1111110 rrrrrr: a run of r + 1 zeros
    return {13, ((window >> 19) & 0x3F) + 1u, 0};
  }
  if (prefix7 == 0x7F) {  // 1111111 aaaaaaaa s: amplitude a
    const int32_t amp = static_cast<int32_t>((window >> 17) & 0xFF);
    return {16, 1, (window & 0x10000) ? -amp : amp};
  }
  // 11111011xxxx s: the 12-bit codes 0xFB0..0xFBF with their sign.
  const VlcCode& c = kVlcCodes[(window >> 20) - 0xFAC + 69];
  const int32_t amp = c.amp;
  return {13, c.run + 1u, (window & 0x80000) ? -amp : amp};
}

inline VlcSymbol DecodeVlc(uint32_t window) { return DecodeVlc(window >> (32 - kVlcTableBits), window); }

}  // namespace qel::dvengine::video

#endif  // QEL_DVENGINE_VIDEO_DV_VLC_H
