// ByteSource.h - where the bytes of a stored recording come from: a file
// opened read-only, or a block of memory. Both recordings read through it
// alone (the AVI structure, its index builders and the AVI reader's
// positioned reads; the raw DV probe and its frame reads), so the same code
// runs on a file, in memory (tests, fuzzing) and on a source that hands its
// bytes out in small pieces.
//
// A source is measured once, when it is made or opened: Size() never
// changes, and nothing at or beyond it is read, so a file that grows while
// it is read looks as it was when it was opened.
//
// Not thread-safe: a file source moves one shared file pointer. Whoever
// shares a source between threads holds a lock around each ReadAt.
#ifndef QEL_RECORDING_BYTESOURCE_H
#define QEL_RECORDING_BYTESOURCE_H

#include <cstdint>

#include "QelWin32.h"

namespace qel::recording {

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Bytes in the source, measured when it was made.
  virtual uint64_t Size() const = 0;
  // Reads at most `size` bytes from `position` into `destination`; returns
  // how many it read. A source may read fewer than asked while more exist (a
  // short read); 0 means the position is at or beyond Size() or the read
  // failed.
  [[nodiscard]] virtual uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) = 0;
};

// Reads `size` bytes from `position`, crossing short reads; returns how many
// the source held before it ended or failed.
[[nodiscard]] uint32_t ReadUpTo(IByteSource& source, uint64_t position, void* destination, uint32_t size);
// ReadUpTo of all `size` bytes; false when the source ends or fails first
// (what was read stays in destination).
[[nodiscard]] inline bool ReadExactly(IByteSource& source, uint64_t position, void* destination, uint32_t size) {
  return ReadUpTo(source, position, destination, size) == size;
}

// A file, through one read-only handle that the source owns.
class CFileSource final : public IByteSource {
 public:
  CFileSource() = default;
  ~CFileSource() override { Close(); }
  CFileSource(const CFileSource&) = delete;
  CFileSource& operator=(const CFileSource&) = delete;

  // Opens and measures the file (closing a handle held before); false when
  // it cannot be opened or measured.
  [[nodiscard]] bool Open(const wchar_t* path);
  void Close();
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

  uint64_t Size() const override { return m_size; }
  [[nodiscard]] uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  uint64_t m_size = 0;
  // Where the handle's pointer stands, so that a read that goes on where the
  // last one ended (a chunk's header, then its data, then the next chunk)
  // costs no seek; kUnknownPosition after a failed seek or read.
  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
  uint64_t m_position = kUnknownPosition;
};

// A block of memory that the caller owns and keeps unchanged for as long as
// the source (and whatever reads through it) lives.
class CMemorySource final : public IByteSource {
 public:
  CMemorySource(const uint8_t* data, uint64_t size) : m_data(data), m_size(data ? size : 0) {}

  uint64_t Size() const override { return m_size; }
  [[nodiscard]] uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override;

 private:
  const uint8_t* m_data;
  uint64_t m_size;
};

}  // namespace qel::recording

#endif  // QEL_RECORDING_BYTESOURCE_H
