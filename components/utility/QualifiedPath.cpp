// QualifiedPath.cpp - path qualification on Windows and on POSIX.
#include "QualifiedPath.h"

#include "QelUtf8.h"
#include "QelWin32.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool WorkingDirectory(std::wstring* out) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  // A directory whose name is no UTF-8 has no wide name that CreateFileW
  // would turn back into it.
  return utf8::Widen(buffer.data(), std::strlen(buffer.data()), utf8::Policy::kRefuse, out);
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
