// QelMemory.cpp - aligned work buffers kept between calls.
#include <cstdlib>
#include <cstring>

#include "QelUtility.h"

QelMemory::QelMemory() : m_pBlock(nullptr), m_pAligned(nullptr), m_size(0), m_alignment(0) {}

QelMemory::~QelMemory() { ReleaseBuffer(); }

// Any call that does not reuse the block frees it, even one failing on a bad alignment, so
// addresses handed out earlier die with it; only a null address leaves it alone.
bool QelMemory::Initialize(void** address, uint32_t size, uint32_t alignment) {
  if (address == nullptr) return false;
  *address = nullptr;
  if (alignment == 0) alignment = 1;
  if ((alignment & (alignment - 1)) != 0) {
    ReleaseBuffer();
    return false;
  }
  // The test is on the address itself, not m_alignment, so a block that happens to be aligned
  // strictly enough is reused, old contents included.
  if (m_pAligned != nullptr && m_size >= size && reinterpret_cast<uintptr_t>(m_pAligned) % alignment == 0) {
    *address = m_pAligned;
    return true;
  }
  // Freeing first means the old contents are not carried over, and a failed malloc leaves the
  // object empty.
  ReleaseBuffer();
  // A block of size + alignment - 1 bytes holds an aligned run of size
  // bytes; a zero size still gets storage of its own.
  const uint32_t wanted = size == 0 ? 1u : size;
  const size_t slack = static_cast<size_t>(alignment) - 1u;
  if (static_cast<size_t>(wanted) > SIZE_MAX - slack) return false;
  void* block = std::malloc(static_cast<size_t>(wanted) + slack);
  if (block == nullptr) return false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Rounds up to the alignment: start 0x1008 with alignment 16 has slack 15, and 0x1017 with the
  // low four bits cleared is 0x1010.
  const uintptr_t aligned = (start + slack) & ~static_cast<uintptr_t>(slack);
  m_pBlock = block;
  m_pAligned = reinterpret_cast<void*>(aligned);
  m_size = size;
  m_alignment = alignment;
  *address = m_pAligned;
  return true;
}

void QelMemory::ReleaseBuffer() {
  std::free(m_pBlock);
  m_pBlock = nullptr;
  m_pAligned = nullptr;
  m_size = 0;
  m_alignment = 0;
}

void QelMemory::Set(void* dst, int value, uint32_t size) {
  if (dst != nullptr && size != 0) std::memset(dst, value, size);
}

// A short destination gets what fits and the result is false: count 10 into dstSize 4 copies 4
// bytes. The ranges may overlap.
bool QelMemory::Copy(void* dst, uint32_t dstSize, const void* src, uint32_t count) {
  if (count == 0) return true;
  if (dst == nullptr || src == nullptr) return false;
  const uint32_t copied = count < dstSize ? count : dstSize;
  std::memmove(dst, src, copied);
  return copied == count;
}
