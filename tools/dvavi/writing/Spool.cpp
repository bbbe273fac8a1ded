/*
 * Collects bytes in memory and, when an append would pass the limit, moves the held bytes and the
 * new ones to a temporary file together. Later appends that fit gather in memory again. The file's
 * bytes are therefore older than the memory's, and Drain hands them out first.
 */
#include "writing/Spool.h"

#include "console/Failure.h"

#include <vector>

namespace qel::dvavi {

CSpool::~CSpool() {
  if (m_file) std::fclose(m_file);
}

void CSpool::Append(const char* data, size_t size) {
  if (m_memory.size() + size <= m_limit) {
    m_memory.append(data, size);
    return;
  }
  if (!m_file) {
    m_file = std::tmpfile();
    if (!m_file) throw Failure("cannot make a temporary file for the analysis");
  }
  // Held bytes go out before the new ones to keep the order: with a limit of 4 MiB, 3 MiB held and
  // 2 MiB added put 5 MiB in the file.
  if ((!m_memory.empty() && std::fwrite(m_memory.data(), 1, m_memory.size(), m_file) != m_memory.size()) ||
      std::fwrite(data, 1, size, m_file) != size) {
    throw Failure("cannot write the temporary file of the analysis (is the disk full?)");
  }
  m_fileBytes += m_memory.size() + size;
  m_memory.clear();
}

void CSpool::Drain(const std::function<void(const char*, size_t)>& sink) {
  if (m_fileBytes > 0) {
    // The file holds the first bytes, the memory those after them.
    if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
      throw Failure("cannot read the temporary file of the analysis");
    }
    std::vector<char> piece(256 * 1024);
    size_t left = m_fileBytes;
    while (left > 0) {
      const size_t want = left < piece.size() ? left : piece.size();
      if (std::fread(piece.data(), 1, want, m_file) != want) {
        throw Failure("cannot read the temporary file of the analysis");
      }
      sink(piece.data(), want);
      left -= want;
    }
    // The next spill overwrites from the start, so m_fileBytes, not the file's length, tells how
    // much Drain may read.
    std::fseek(m_file, 0, SEEK_SET);
    m_fileBytes = 0;
  }
  if (!m_memory.empty()) sink(m_memory.data(), m_memory.size());
  m_memory.clear();
}

}  // namespace qel::dvavi
