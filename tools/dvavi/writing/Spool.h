// Spool.h - bytes held back until they can be written in their place (the
// content of an element whose attributes are known only at its end): in
// memory up to a limit, beyond it in a temporary file, so any amount takes
// bounded memory.
#ifndef DVAVI_SPOOL_H
#define DVAVI_SPOOL_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace qel::dvavi {

class CSpool {
 public:
  explicit CSpool(size_t memoryLimit = 4 * 1024 * 1024) : m_limit(memoryLimit) {}
  ~CSpool();
  CSpool(const CSpool&) = delete;
  CSpool& operator=(const CSpool&) = delete;

  // Throws Failure when the temporary file cannot be made or written.
  void Append(const char* data, size_t size);
  // Hands every byte held, in order and in pieces, to `sink`, then holds
  // none (the temporary file is kept for the next bytes).
  void Drain(const std::function<void(const char*, size_t)>& sink);
  bool Empty() const { return m_memory.empty() && m_fileBytes == 0; }
  bool Spilled() const { return m_file != nullptr; }

 private:
  size_t m_limit;
  std::string m_memory;
  std::FILE* m_file = nullptr;  // made on the first overflow; deleted by the system when closed
  size_t m_fileBytes = 0;
};

}  // namespace qel::dvavi

#endif  // DVAVI_SPOOL_H
