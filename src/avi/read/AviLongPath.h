// AviLongPath.h - the Windows long-path form of a fully qualified path.
#ifndef QEL_AVI_AVILONGPATH_H
#define QEL_AVI_AVILONGPATH_H

#include <memory>

namespace qel::avi {

// A drive path D:\dir\a.avi becomes \\?\D:\dir\a.avi; a UNC path
// \\server\share\a.avi becomes \\?\UNC\server\share\a.avi; a path that
// already begins with \\?\ is copied unchanged. The buffer has room for
// the path's length + 9 wide characters (both prefixes and the terminator).
// Null for a path shorter than 4 characters or when memory is short.
std::unique_ptr<wchar_t[]> MakeLongPath(const wchar_t* path);

}  // namespace qel::avi

#endif  // QEL_AVI_AVILONGPATH_H
