// FilePosition.h - the 64-bit file pointer through SetFilePointer, whose
// distance comes in two 32-bit halves and whose failure value is also a
// valid low half: INVALID_SET_FILE_POINTER is a failure only when the last
// error is set. The reader's file source and the writer's file sink both
// move their handles through these.
#ifndef QEL_PLATFORM_FILE_POSITION_H
#define QEL_PLATFORM_FILE_POSITION_H

#include <cstdint>

#include "QelWin32.h"

namespace qel::platform {

// Moves `file` to `distance` from `moveMethod` (FILE_BEGIN, FILE_END);
// *position, when given, becomes the new absolute position. False when the
// system refuses.
[[nodiscard]] inline bool MoveFilePointer(HANDLE file, uint64_t distance, DWORD moveMethod, uint64_t* position = nullptr) {
  LONG high = static_cast<LONG>(static_cast<uint32_t>(distance >> 32));
  SetLastError(0);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)), &high, moveMethod);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return false;
  if (position) *position = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low;
  return true;
}

// Moves `file` to the absolute position `position`.
[[nodiscard]] inline bool SeekFile(HANDLE file, uint64_t position) { return MoveFilePointer(file, position, FILE_BEGIN); }

// The size of `file`, its pointer left at the end.
[[nodiscard]] inline bool MeasureFile(HANDLE file, uint64_t* size) { return MoveFilePointer(file, 0, FILE_END, size); }

}  // namespace qel::platform

#endif  // QEL_PLATFORM_FILE_POSITION_H
