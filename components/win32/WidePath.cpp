// WidePath.cpp - wide-character paths to UTF-8.
#include "WidePath.h"

#include <new>

namespace qel::win32 {

namespace {

// A text shorter than the prefix fails at its terminator, so nothing past its end is read.
bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The lead byte carries the length and the top bits, each later byte six more: 0x20AC gives E2 82
// AC. Surrogates and values above 0x10FFFF must be rejected by the caller.
void AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80u) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800u) {
    out->push_back(static_cast<char>(0xC0u | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80u | (codePoint & 0x3Fu)));
  } else if (codePoint < 0x10000u) {
    out->push_back(static_cast<char>(0xE0u | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu)));
    out->push_back(static_cast<char>(0x80u | (codePoint & 0x3Fu)));
  } else {
    out->push_back(static_cast<char>(0xF0u | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80u | ((codePoint >> 12) & 0x3Fu)));
    out->push_back(static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu)));
    out->push_back(static_cast<char>(0x80u | (codePoint & 0x3Fu)));
  }
}

bool IsHighSurrogate(uint32_t value) { return value >= 0xD800u && value <= 0xDBFFu; }
bool IsLowSurrogate(uint32_t value) { return value >= 0xDC00u && value <= 0xDFFFu; }

}  // namespace

DWORD WidePathToUtf8(const wchar_t* path, std::string* out) {
  out->clear();
  if (path == nullptr || *path == L'\0') return ERROR_PATH_NOT_FOUND;
  const wchar_t* rest = path;
  try {
    // Tested before the shorter prefix, which also matches these paths and would leave "UNC\" in
    // the result.
    if (StartsWith(path, L"\\\\?\\UNC\\")) {
      out->append("//");
      rest = path + 8;
    } else if (StartsWith(path, L"\\\\?\\")) {
      rest = path + 4;
    }
    for (; *rest != L'\0'; ++rest) {
      uint32_t value = static_cast<uint32_t>(*rest);
      // Reading rest[1] stays within the string: after a last character it is the terminator,
      // which is no low surrogate.
      if (IsHighSurrogate(value) && IsLowSurrogate(static_cast<uint32_t>(rest[1]))) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        value = 0x10000u + ((value - 0xD800u) << 10) + (static_cast<uint32_t>(rest[1]) - 0xDC00u);
        ++rest;
      } else if (IsHighSurrogate(value) || IsLowSurrogate(value) || value > 0x10FFFFu) {
        // Drops what was already converted, so a failure leaves no partial path.
        out->clear();
        return ERROR_INVALID_NAME;
      }
      AppendUtf8(value, out);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (out->empty()) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

}  // namespace qel::win32
