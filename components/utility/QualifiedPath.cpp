// QualifiedPath.cpp - path qualification on Windows and on POSIX.
#include "QualifiedPath.h"

#include <cstdint>

#include "platform/QelWin32.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace qel::utility {

#if defined(_WIN32)

bool QualifyPath(const wchar_t* path, std::wstring* out) {
  if (path == nullptr || *path == L'\0') return false;
  DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  // The working directory may change between the two calls; a few rounds
  // settle it.
  for (int attempt = 0; attempt < 4 && needed != 0; ++attempt) {
    out->assign(needed, L'\0');
    const DWORD written = GetFullPathNameW(path, needed, &(*out)[0], nullptr);
    if (written == 0) return false;
    // On success GetFullPathNameW returns the length without the terminator, which is less than
    // needed. When the buffer is too small it returns the size required with the terminator, and
    // that sizes the next round.
    if (written < needed) {
      out->resize(written);
      return true;
    }
    needed = written;
  }
  return false;
}

#else

// DecodeUtf8 stores each code point in one wchar_t; with 16 bits the cast would cut off values
// above 0xFFFF.
static_assert(sizeof(wchar_t) == 4, "wide characters are code points here");

namespace {

// Strict UTF-8 to code points; false for a malformed sequence, an overlong
// form, a surrogate or a value beyond U+10FFFF.
bool DecodeUtf8(const char* text, std::wstring* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t value = *p;
    int extra = 0;
    // The smallest value that needs this many bytes; anything lower is an overlong form. The bytes
    // C0 AF decode to 0x2F, below 0x80, and are refused.
    uint32_t least = 0;
    if (value < 0x80u) {
      extra = 0;
    } else if ((value & 0xE0u) == 0xC0u) {
      extra = 1, value &= 0x1Fu, least = 0x80u;
    } else if ((value & 0xF0u) == 0xE0u) {
      extra = 2, value &= 0x0Fu, least = 0x800u;
    } else if ((value & 0xF8u) == 0xF0u) {
      extra = 3, value &= 0x07u, least = 0x10000u;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0u) != 0x80u) return false;  // also stops at the terminator
      value = (value << 6) | (*p & 0x3Fu);
    }
    if (value < least || value > 0x10FFFFu || (value >= 0xD800u && value <= 0xDFFFu)) return false;
    out->push_back(static_cast<wchar_t>(value));
  }
  return true;
}

bool WorkingDirectory(std::wstring* out) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small: it doubles from 256 bytes up to 1 MiB, and beyond
    // that the call fails.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  return DecodeUtf8(buffer.data(), out);
}

}  // namespace

bool QualifyPath(const wchar_t* path, std::wstring* out) {
  out->clear();
  if (path == nullptr || *path == L'\0') return false;
  if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') {
    out->assign(path);
    return true;
  }
  std::wstring whole;
  if (path[0] != L'/') {
    if (!WorkingDirectory(&whole)) return false;
    whole.push_back(L'/');
  }
  whole.append(path);

  // Fold name by name; ".." at the root stays at the root.
  std::wstring::size_type begin = 0;
  // *out never ends in a slash here, so ".." can cut at the last one. With working directory /x/y
  // and path ../b//./c, whole is /x/y/../b//./c: *out grows to /x/y, shrinks to /x, skips the
  // empty name and the dot, and ends as /x/b/c.
  while (begin < whole.size()) {
    std::wstring::size_type end = whole.find(L'/', begin);
    if (end == std::wstring::npos) end = whole.size();
    const std::wstring::size_type length = end - begin;
    if (length == 2 && whole.compare(begin, 2, L"..") == 0) {
      const std::wstring::size_type last = out->rfind(L'/');
      out->resize(last == std::wstring::npos ? 0 : last);
    } else if (length != 0 && !(length == 1 && whole[begin] == L'.')) {
      out->push_back(L'/');
      out->append(whole, begin, length);
    }
    begin = end + 1;
  }
  // Paths such as "/" or "/x/.." fold to nothing, which stands for the root.
  if (out->empty()) out->push_back(L'/');
  return true;
}

#endif

}  // namespace qel::utility
