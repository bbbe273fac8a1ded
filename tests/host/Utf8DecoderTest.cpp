// The UTF-8 decoder of QelUtf8.h, as a host includes it: every edge of
// Unicode's table of well-formed sequences under both policies, and the
// wide characters of both targets (UTF-16 on Windows, UTF-32 elsewhere).
#include "QelUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::utf8::Policy;

struct Case {
  const char* what;
  std::string bytes;
  bool utf8;                // what kRefuse answers
  std::u32string replaced;  // the code points under kReplace
  std::u16string utf16;     // the wide characters where wchar_t has 16 bits
};

constexpr char32_t R = 0xFFFD;

const Case kCases[] = {
    {"empty", "", true, U"", u""},
    {"ASCII", "a/b.avi", true, U"a/b.avi", u"a/b.avi"},
    {"a NUL inside", std::string("a\0b", 3), true, std::u32string{U'a', 0, U'b'}, std::u16string{u'a', 0, u'b'}},
    {"last one-byte", "\x7F", true, U"\x7F", u"\x7F"},
    {"first two-byte", "\xC2\x80", true, U"\u0080", u"\u0080"},
    {"last two-byte", "\xDF\xBF", true, U"\u07FF", u"\u07FF"},
    {"first three-byte", "\xE0\xA0\x80", true, U"\u0800", u"\u0800"},
    {"last before the surrogates", "\xED\x9F\xBF", true, U"\uD7FF", u"\uD7FF"},
    {"first after the surrogates", "\xEE\x80\x80", true, U"\uE000", u"\uE000"},
    {"last three-byte", "\xEF\xBF\xBF", true, U"\uFFFF", u"\uFFFF"},
    {"first four-byte", "\xF0\x90\x80\x80", true, U"\U00010000", std::u16string{0xD800, 0xDC00}},
    {"four-byte emoji", "\xF0\x9F\x98\x80", true, U"\U0001F600", std::u16string{0xD83D, 0xDE00}},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, U"\U0010FFFF", std::u16string{0xDBFF, 0xDFFF}},
    {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true, U"a\u00E9\u20AC\U0001F600z",
     std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'z'}},
    // Overlong forms: the lead byte or the second byte is out of range, so
    // each byte is an ill-formed subpart of its own.
    {"overlong NUL", "\xC0\x80", false, {R, R}, {}},
    {"overlong two-byte", "\xC1\xBF", false, {R, R}, {}},
    {"overlong three-byte", "\xE0\x80\xAF", false, {R, R, R}, {}},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, {R, R, R, R}, {}},
    // Surrogate halves, alone and as a pair encoded one by one (CESU-8).
    {"high surrogate", "\xED\xA0\x80", false, {R, R, R}, {}},
    {"low surrogate", "\xED\xBF\xBF", false, {R, R, R}, {}},
    {"surrogate pair one by one", "\xED\xA0\xBD\xED\xB8\x80", false, {R, R, R, R, R, R}, {}},
    // Beyond U+10FFFF, and bytes that never lead.
    {"U+110000", "\xF4\x90\x80\x80", false, {R, R, R, R}, {}},
    {"lead byte F5", "\xF5\x80\x80\x80", false, {R, R, R, R}, {}},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false, {R, R, R, R, R}, {}},
    {"byte FF", "a\xFF", false, {U'a', R}, {}},
    {"stray continuation byte", "x\x80y", false, {U'x', R, U'y'}, {}},
    // Truncated sequences: what was read so far is one subpart, and the
    // byte that cut it begins the next character.
    {"cut at the end after two of three", "ab\xE2\x82", false, {U'a', U'b', R}, {}},
    {"cut at the end after three of four", "\xF0\x9F\x98", false, {R}, {}},
    {"cut at the end after one of two", "\xC3", false, {R}, {}},
    {"cut by ASCII", "\xE2\x82x", false, {R, U'x'}, {}},
    {"cut by another lead byte", "\xE2\x82\xC3\xA4", false, {R, U'\u00E4'}, {}},
    {"cut four-byte then a whole one", "\xF0\x9F\xF0\x9F\x98\x80", false, {R, U'\U0001F600'}, {}},
};

std::wstring AsWide(const std::u32string& points, const std::u16string& units) {
  std::wstring wide;
  if (sizeof(wchar_t) == 2) {
    wide.assign(units.begin(), units.end());
  } else {
    wide.assign(points.begin(), points.end());
  }
  return wide;
}

TEST(Utf8Decoder, RefusesWhatIsNoUtf8AndReplacesItForDisplay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::u32string points;
    const bool refused = !qel::utf8::DecodeCodePoints(c.bytes.data(), c.bytes.size(), Policy::kRefuse,
                                                      [&points](char32_t p) { points.push_back(p); });
    EXPECT_EQ(c.utf8, !refused);

    points.clear();
    EXPECT_TRUE(qel::utf8::DecodeCodePoints(c.bytes.data(), c.bytes.size(), Policy::kReplace,
                                            [&points](char32_t p) { points.push_back(p); }));
    EXPECT_EQ(c.replaced, points);
  }
}

TEST(Utf8Decoder, WideCharactersAreUtf16OnWindowsAndCodePointsElsewhere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::wstring wide = L"left over";
    const bool utf8 = qel::utf8::Widen(c.bytes.data(), c.bytes.size(), Policy::kRefuse, &wide);
    ASSERT_EQ(c.utf8, utf8);
    // A refused text leaves nothing half-decoded behind.
    EXPECT_EQ(utf8 ? AsWide(c.replaced, c.utf16) : std::wstring(), wide);

    // Replaced, a text never takes more wide characters than bytes (the
    // public header's factory sizes its buffer so).
    ASSERT_TRUE(qel::utf8::Widen(c.bytes.data(), c.bytes.size(), Policy::kReplace, &wide));
    EXPECT_LE(wide.size(), c.bytes.size());
    if (utf8) {
      EXPECT_EQ(AsWide(c.replaced, c.utf16), wide);
    }
  }
}

// Every sequence's length, so a caller stepping with ReadSequence lands on
// the next character: the byte that breaks a sequence is never swallowed.
TEST(Utf8Decoder, AnIllFormedSequenceEndsBeforeTheByteThatBrokeIt) {
  struct Step {
    const char* bytes;
    size_t length;
    bool valid;
  };
  const Step steps[] = {
      {"\xE2\x82\xAC", 3, true}, {"\xE2\x82", 2, false},   {"\xE2\x82x", 2, false}, {"\xE2x", 1, false},
      {"\xE0\x9F\x80", 1, false}, {"\xED\xA0\x80", 1, false}, {"\xF4\x8F\xBF", 3, false},
      {"\xF4\x90", 1, false},     {"\x80", 1, false},          {"\xC2\xC2", 1, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(std::string(s.bytes)));
    const qel::utf8::Sequence read =
        qel::utf8::ReadSequence(reinterpret_cast<const unsigned char*>(s.bytes), std::char_traits<char>::length(s.bytes));
    EXPECT_EQ(s.length, read.length);
    EXPECT_EQ(s.valid, read.valid);
    if (!s.valid) {
      EXPECT_EQ(qel::utf8::kReplacementCharacter, read.codePoint);
    }
  }
}

}  // namespace
