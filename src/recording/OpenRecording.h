// OpenRecording.h - the one place that tells the kinds of recording apart:
// a path or a memory block is opened as an AVI file first, then as a raw DV
// stream.
#ifndef QEL_RECORDING_OPENRECORDING_H
#define QEL_RECORDING_OPENRECORDING_H

#include <cstdint>
#include <memory>

#include "recording/IStoredRecording.h"

namespace qel::recording {

enum class RecordingOpen {
  Opened,
  NoMemory,  // no recording object could be made
  Refused,   // no file to open, or neither a DV AVI file nor a raw DV stream
};

// path: fully qualified, zero-terminated. Opened with *recording the open
// recording; otherwise *recording is empty.
[[nodiscard]] RecordingOpen OpenRecording(const wchar_t* path, std::unique_ptr<IStoredRecording>* recording);
// The same on `size` bytes at `data`, which the caller keeps unchanged until
// the recording is destroyed.
[[nodiscard]] RecordingOpen OpenRecordingInMemory(const uint8_t* data, uint64_t size,
                                                  std::unique_ptr<IStoredRecording>* recording);

}  // namespace qel::recording

#endif  // QEL_RECORDING_OPENRECORDING_H
