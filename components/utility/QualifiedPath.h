// QualifiedPath.h - the fully qualified form of a path, for CQelFile.
#ifndef QEL_UTILITY_QUALIFIED_PATH_H
#define QEL_UTILITY_QUALIFIED_PATH_H

#include <string>

namespace qel::utility {

// Sets *out to the qualified form of path and returns true, or returns
// false when path is null or empty or cannot be qualified. On Windows this
// is GetFullPathNameW. Elsewhere a relative path is taken against the
// working directory, "." and ".." are folded by name (as on Windows, without
// looking at links) and repeated slashes become one; a path that already
// carries the long-path prefix \\?\ is kept as it is, as Windows does. May
// throw std::bad_alloc.
[[nodiscard]] bool QualifyPath(const wchar_t* path, std::wstring* out);

}  // namespace qel::utility

#endif  // QEL_UTILITY_QUALIFIED_PATH_H
