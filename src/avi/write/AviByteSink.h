// AviByteSink.h - where the writer puts the bytes of a file: appended in
// order, with the header fields that are only known at the end patched in
// place, and a last step that makes the file visible as a whole.
#ifndef QEL_AVI_WRITER_AVI_BYTE_SINK_H
#define QEL_AVI_WRITER_AVI_BYTE_SINK_H

#include <cstddef>
#include <cstdint>

namespace qel::avi::writer {

class IAviByteSink {
 public:
  virtual ~IAviByteSink() = default;
  // Appends size bytes at the end. False when they could not all be written;
  // after a false the sink takes nothing more.
  virtual bool Append(const void* data, size_t size) = 0;
  // Overwrites bytes appended before: pos + size must not exceed Size().
  virtual bool Overwrite(uint64_t pos, const void* data, size_t size) = 0;
  // Bytes appended so far.
  virtual uint64_t Size() const = 0;
  // The file is complete: flush it and make it visible under its name. False
  // when that fails; the sink then leaves nothing behind.
  virtual bool Complete() = 0;
  // The system's error code of the first failure (Win32 last error), 0 when
  // nothing failed or the sink has none.
  virtual uint32_t LastError() const = 0;
};

}  // namespace qel::avi::writer

#endif  // QEL_AVI_WRITER_AVI_BYTE_SINK_H
