// QelUtf8.h - UTF-8 to code points and to wide characters: the one decoder
// of the library, its utility library, dvavi and the hosts' UTF-8 factory.
//
// It ships with the public headers because QelDvAviDecode.h's UTF-8 factory
// is inline code in a host and must need nothing but these headers, while
// the utility library and dvavi see include/ anyway. So it is header-only,
// C++11 and includes no other header of the project.
//
// What is UTF-8 is Unicode's table 3-7 (well-formed byte sequences): no
// overlong form, no surrogate (U+D800 to U+DFFF), nothing beyond U+10FFFF,
// no byte C0, C1 or F5 to FF. What becomes of anything else is the caller's
// policy.
#ifndef QEL_UTF8_H
#define QEL_UTF8_H

#include <cstddef>
#include <string>

namespace qel {
namespace utf8 {

enum class Policy {
  // A text that is not UTF-8 is refused as a whole: for paths, where a
  // mended name would be the name of another file.
  kRefuse,
  // Each maximal ill-formed subpart becomes one U+FFFD (Unicode's
  // recommended practice, as the WHATWG Encoding Standard decodes): for
  // text shown to a person.
  kReplace,
};

const char32_t kReplacementCharacter = 0xFFFD;

// One sequence at the front of a text.
struct Sequence {
  std::size_t length;  // bytes taken, at least 1
  bool valid;          // false: the bytes are a maximal ill-formed subpart
  char32_t codePoint;  // the scalar value; U+FFFD when not valid
};

// Reads the sequence at text[0, size); size must be at least 1. An
// ill-formed sequence takes its lead byte and those continuation bytes that
// could still have begun a well-formed sequence, so the byte that breaks it
// (or a lead byte that never leads) begins the next one.
inline Sequence ReadSequence(const unsigned char* text, std::size_t size) {
  const Sequence invalid1 = {1, false, kReplacementCharacter};
  const unsigned char lead = text[0];
  if (lead < 0x80u) {
    const Sequence ascii = {1, true, lead};
    return ascii;
  }
  std::size_t more = 0;
  char32_t value = 0;
  // The second byte's range is narrower after four lead bytes: E0 (no
  // overlong three-byte form), ED (no surrogate), F0 (no overlong four-byte
  // form) and F4 (nothing beyond U+10FFFF).
  unsigned char low = 0x80u, high = 0xBFu;
  if (lead >= 0xC2u && lead <= 0xDFu) {
    more = 1, value = lead & 0x1Fu;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    more = 2, value = lead & 0x0Fu;
    if (lead == 0xE0u) low = 0xA0u;
    if (lead == 0xEDu) high = 0x9Fu;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    more = 3, value = lead & 0x07u;
    if (lead == 0xF0u) low = 0x90u;
    if (lead == 0xF4u) high = 0x8Fu;
  } else {
    return invalid1;
  }
  for (std::size_t i = 1; i <= more; ++i) {
    if (i >= size || text[i] < low || text[i] > high) {
      const Sequence cut = {i, false, kReplacementCharacter};
      return cut;
    }
    value = (value << 6) | (text[i] & 0x3Fu);
    low = 0x80u, high = 0xBFu;
  }
  const Sequence whole = {more + 1, true, value};
  return whole;
}

// Passes the code points of text[0, size) to put(char32_t), in order. With
// kRefuse, returns false at the first ill-formed sequence (put has then
// seen the code points before it, which the caller discards); with kReplace
// each ill-formed subpart is passed as U+FFFD and the result is true.
template <typename Put>
bool DecodeCodePoints(const char* text, std::size_t size, Policy policy, Put put) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (size > 0) {
    const Sequence s = ReadSequence(p, size);
    if (!s.valid && policy == Policy::kRefuse) return false;
    put(s.codePoint);
    p += s.length;
    size -= s.length;
  }
  return true;
}

// As DecodeCodePoints, with each code point passed to put(wchar_t) as wide
// characters: UTF-32 where wchar_t has 32 bits, UTF-16 where it has 16
// (Windows), a code point beyond U+FFFF then being a surrogate pair. Never
// more wide characters than bytes: room for size + 1 holds the text and a
// terminator.
template <typename Put>
bool DecodeWide(const char* text, std::size_t size, Policy policy, Put put) {
  return DecodeCodePoints(text, size, policy, [&put](char32_t c) {
    if (sizeof(wchar_t) == 2 && c >= 0x10000u) {
      put(static_cast<wchar_t>(0xD800u + ((c - 0x10000u) >> 10)));
      c = 0xDC00u + ((c - 0x10000u) & 0x3FFu);
    }
    put(static_cast<wchar_t>(c));
  });
}

// The wide form of text[0, size) in *wide (replacing what it held); false,
// with *wide empty, when policy is kRefuse and the text is not UTF-8. May
// throw std::bad_alloc.
inline bool Widen(const char* text, std::size_t size, Policy policy, std::wstring* wide) {
  wide->clear();
  wide->reserve(size);
  if (DecodeWide(text, size, policy, [wide](wchar_t c) { wide->push_back(c); })) return true;
  wide->clear();
  return false;
}

}  // namespace utf8
}  // namespace qel

#endif  // QEL_UTF8_H
