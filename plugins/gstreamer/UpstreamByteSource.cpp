// The demuxer's byte sources over its sink pad.
#include "UpstreamByteSource.h"

#include <algorithm>

namespace qel::gst {

bool CPulledSource::Measure() {
  gint64 bytes = -1;
  if (!gst_pad_peer_query_duration(m_pad, GST_FORMAT_BYTES, &bytes) || bytes <= 0) return false;
  m_size = static_cast<uint64_t>(bytes);
  return true;
}

uint32_t CPulledSource::ReadAt(uint64_t position, void* destination, uint32_t size) {
  if (position >= m_size || size == 0) return 0;
  size = static_cast<uint32_t>(std::min<uint64_t>(size, m_size - position));
  GstBuffer* buffer = nullptr;
  if (gst_pad_pull_range(m_pad, position, size, &buffer) != GST_FLOW_OK || buffer == nullptr) return 0;
  // Upstream may hand back fewer bytes than asked (a short read), never
  // more than are copied.
  const gsize got = gst_buffer_extract(buffer, 0, destination, size);
  gst_buffer_unref(buffer);
  return static_cast<uint32_t>(got);
}

void CCollectedSource::Append(GstBuffer* buffer) {
  const gsize bytes = gst_buffer_get_size(buffer);
  if (bytes == 0) {
    gst_buffer_unref(buffer);
    return;
  }
  m_buffers.push_back(buffer);
  m_starts.push_back(m_size);
  m_size += bytes;
}

void CCollectedSource::Clear() {
  for (GstBuffer* buffer : m_buffers) gst_buffer_unref(buffer);
  m_buffers.clear();
  m_starts.clear();
  m_size = 0;
}

uint32_t CCollectedSource::ReadAt(uint64_t position, void* destination, uint32_t size) {
  if (position >= m_size || size == 0) return 0;
  // The last buffer that begins at or before position holds it.
  const size_t i = static_cast<size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin()) - 1;
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  for (size_t k = i; k < m_buffers.size() && done < size; ++k) {
    const uint64_t at = position + done - m_starts[k];
    done += static_cast<uint32_t>(gst_buffer_extract(m_buffers[k], static_cast<gsize>(at), out + done, size - done));
  }
  return done;
}

}  // namespace qel::gst
