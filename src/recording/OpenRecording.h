// OpenRecording.h - the one place that tells the kinds of recording apart:
// a path or a memory block is opened as an AVI file first, then as a raw DV
// stream.
#ifndef QEL_RECORDING_OPENRECORDING_H
#define QEL_RECORDING_OPENRECORDING_H

#include <cstdint>
#include <memory>

#include "recording/ByteSource.h"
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
// Another recording of the file `opened` was opened from (path, as given to
// OpenRecording), with a handle and lock of its own, for a thread beside
// the one reading `opened`: an AVI file is opened and parsed again; a raw DV
// stream shares `opened`'s framing, so both serve the same frames and only
// the first frame's header is read again (CRawDvRecording::OpenFramedAs).
// `opened` must outlive the call only.
[[nodiscard]] RecordingOpen OpenRecordingAgain(const wchar_t* path, IStoredRecording& opened,
                                               std::unique_ptr<IStoredRecording>* recording);
// The same on a source of the caller's, which outlives the recording; every
// read goes through it (under the recording's lock).
[[nodiscard]] RecordingOpen OpenRecordingOnSource(IByteSource& source, std::unique_ptr<IStoredRecording>* recording);

}  // namespace qel::recording

#endif  // QEL_RECORDING_OPENRECORDING_H
