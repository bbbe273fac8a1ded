// UpstreamByteSource.h - the bytes of the recording as the demuxer gets
// them from the element upstream of its sink pad: pulled at any position
// (pull mode: gst_pad_pull_range), or collected buffer by buffer as they
// were pushed, kept without copying until the whole stream has come (push
// mode, where upstream cannot seek).
//
// Threads: a pulled source is read on the sink pad's streaming task only;
// a collected one is filled by the chain function and read by the task
// after the end of the stream, never both at once.
#ifndef QEL_GST_UPSTREAM_BYTE_SOURCE_H
#define QEL_GST_UPSTREAM_BYTE_SOURCE_H

#include <gst/gst.h>

#include <cstdint>
#include <vector>

#include "recording/ByteSource.h"

namespace qel::gst {

// Random access through the peer of `sinkpad`, which must be active in pull
// mode for as long as the source is read. Measured once, by the peer's
// duration in bytes.
class CPulledSource final : public recording::IByteSource {
 public:
  explicit CPulledSource(GstPad* sinkpad) : m_pad(sinkpad) {}
  // Asks upstream for its size; false when it does not know it.
  [[nodiscard]] bool Measure();
  uint64_t Size() const override { return m_size; }
  // A failed pull (flushing, error, end of stream) reads nothing.
  [[nodiscard]] uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override;

 private:
  GstPad* m_pad;
  uint64_t m_size = 0;
};

// The pushed buffers, each held by a reference, in the order they came.
// A buffer's offset field is not trusted: each begins where the one before
// ends.
class CCollectedSource final : public recording::IByteSource {
 public:
  CCollectedSource() = default;
  ~CCollectedSource() override { Clear(); }
  CCollectedSource(const CCollectedSource&) = delete;
  CCollectedSource& operator=(const CCollectedSource&) = delete;

  // Takes over the reference of `buffer`; empty buffers are dropped.
  void Append(GstBuffer* buffer);
  void Clear();
  uint64_t Size() const override { return m_size; }
  [[nodiscard]] uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override;

 private:
  std::vector<GstBuffer*> m_buffers;
  std::vector<uint64_t> m_starts;  // byte position of each buffer's first byte
  uint64_t m_size = 0;
};

}  // namespace qel::gst

#endif  // QEL_GST_UPSTREAM_BYTE_SOURCE_H
