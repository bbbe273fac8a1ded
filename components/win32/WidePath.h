// WidePath.h - wide-character paths to the UTF-8 paths of POSIX.
#ifndef QEL_WIN32_WIDE_PATH_H
#define QEL_WIN32_WIDE_PATH_H

#include <string>

#include "QelWin32.h"

namespace qel::win32 {

// Converts a null-terminated wide path to UTF-8 in *out. wchar_t values are
// code points (32-bit wchar_t); a UTF-16 surrogate pair is also accepted.
// The Windows long-path prefix \\?\ is taken off and \\?\UNC\ becomes //; no
// other character is changed. Returns ERROR_SUCCESS, or ERROR_INVALID_NAME
// for a value that is no Unicode scalar value, ERROR_PATH_NOT_FOUND for an
// empty path, ERROR_NOT_ENOUGH_MEMORY when the string cannot grow.
[[nodiscard]] DWORD WidePathToUtf8(const wchar_t* path, std::string* out);

}  // namespace qel::win32

#endif  // QEL_WIN32_WIDE_PATH_H
