// WideArithmetic.h - a × b / c on unsigned 64-bit values without overflow in
// the product, for durations, bit rates and sample-to-frame conversions
// whose inputs (sizes, counts, rates and sample positions) may each use the
// full 32 or 64 bits. Portable: 32-bit x86 has no 128-bit integer type.
#ifndef QEL_DV_WIDE_ARITHMETIC_H
#define QEL_DV_WIDE_ARITHMETIC_H

#include <cstdint>

namespace qel {

// *quotient = floor(a × b / c), exact. False, with *quotient 0, when c is 0
// or the quotient does not fit 64 bits.
[[nodiscard]] inline bool MulDiv64(uint64_t a, uint64_t b, uint64_t c, uint64_t* quotient) {
  *quotient = 0;
  if (c == 0) return false;
  // The 128-bit product hi:lo from 32-bit halves.
  const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
  const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  if (hi >= c) return false;  // the quotient needs more than 64 bits
  // Long division of hi:lo by c, one bit at a time; the remainder stays
  // below c, so a carry out of it means it exceeded c.
  uint64_t rem = hi;
  uint64_t q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (rem >> 63) != 0;
    rem = (rem << 1) | ((lo >> bit) & 1u);
    q <<= 1;
    if (carry || rem >= c) {
      rem -= c;
      q |= 1u;
    }
  }
  *quotient = q;
  return true;
}

// floor(a × b / c) as the low 32 bits a 32-bit field stores; 0 when c is 0.
// A quotient beyond 64 bits gives 0xFFFFFFFF.
[[nodiscard]] inline uint32_t MulDivLow32(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t q = 0;
  if (c == 0) return 0;
  if (!MulDiv64(a, b, c, &q)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(q);
}

// A non-negative 64-bit count as the signed fields hold it, INT64_MAX at most.
[[nodiscard]] inline int64_t ToSigned64(uint64_t value) {
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

}  // namespace qel

#endif  // QEL_DV_WIDE_ARITHMETIC_H
