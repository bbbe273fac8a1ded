// CAviCheckedChunks.h - one bit per entry of a chunk index: set once a read
// found the chunk header before the entry's data to be the stream's, with
// the size the index gives, so later reads of that chunk skip the header
// read. The marks belong to one open of one file; a reader sets and tests
// them inside its lock.
#ifndef QEL_AVI_CAVICHECKEDCHUNKS_H
#define QEL_AVI_CAVICHECKEDCHUNKS_H

#include <cstdint>
#include <memory>

class CAviCheckedChunks {
 public:
  // Room for `count` entries, none checked. Without the memory no entry is
  // ever marked: every read checks its header, as it would without marks.
  void Reset(uint32_t count);
  // Every entry unchecked again, the room kept.
  void Forget();
  bool IsChecked(uint32_t i) const { return i < m_count && (m_bits[i >> 3] >> (i & 7u) & 1u) != 0; }
  void MarkChecked(uint32_t i) {
    if (i < m_count) m_bits[i >> 3] = static_cast<uint8_t>(m_bits[i >> 3] | 1u << (i & 7u));
  }

 private:
  std::unique_ptr<uint8_t[]> m_bits;
  uint32_t m_count = 0;  // entries with a bit
};

#endif  // QEL_AVI_CAVICHECKEDCHUNKS_H
