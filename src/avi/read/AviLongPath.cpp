// AviLongPath.cpp - see AviLongPath.h.
#include "avi/read/AviLongPath.h"

#include <cwchar>
#include <new>

namespace qel::avi {

namespace {

const wchar_t kLongPathPrefix[] = L"\\\\?\\";  // \\?\ (4 characters)
const wchar_t kUncWord[] = L"UNC\\";           // UNC\ (4 characters)
// The UNC case needs the most: 4 + 4 characters of prefix and one terminator. The drive case uses
// 5 of the 9.
constexpr size_t kExtraCharacters = 9;         // both words and the terminator

// Appends `text` at *length, never past `capacity` characters (terminator
// included).
void Append(wchar_t* buffer, size_t capacity, size_t* length, const wchar_t* text) {
  // The + 1 keeps one slot free, so the terminator written after the loop still lies inside the
  // buffer.
  for (; *text != 0 && *length + 1 < capacity; ++text) buffer[(*length)++] = *text;
  buffer[*length] = 0;
}

}  // namespace

std::unique_ptr<wchar_t[]> MakeLongPath(const wchar_t* path) {
  if (path == nullptr) return nullptr;
  const size_t n = std::wcslen(path);
  // At least four characters make path[2] and path[3] below part of the string.
  if (n < 4) return nullptr;
  const size_t capacity = n + kExtraCharacters;
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[capacity]);
  if (!buffer) return nullptr;
  size_t length = 0;
  buffer[0] = 0;
  if (path[0] != L'\\' || path[1] != L'\\') {
    Append(buffer.get(), capacity, &length, kLongPathPrefix);
    Append(buffer.get(), capacity, &length, path);
  } else if (path[2] != L'?' || path[3] != L'\\') {
    Append(buffer.get(), capacity, &length, kLongPathPrefix);
    Append(buffer.get(), capacity, &length, kUncWord);
    // The two leading backslashes are left out because the prefix supplies its own: \\server\share
    // becomes \\?\UNC\server\share.
    Append(buffer.get(), capacity, &length, path + 2);
  } else {
    Append(buffer.get(), capacity, &length, path);
  }
  return buffer;
}

}  // namespace qel::avi
