// CAviFileSink.h - a byte sink on a file that appears only when it is
// complete: the bytes go to a new temporary file beside the target, which
// Complete renames over the target. Until then the target is untouched, and a
// sink destroyed before Complete (a failed write, a full disk, an error of
// the caller) deletes its temporary file, so nothing is left behind.
#ifndef QEL_AVI_WRITER_CAVI_FILE_SINK_H
#define QEL_AVI_WRITER_CAVI_FILE_SINK_H

#include <memory>
#include <string>
#include <vector>

#include "avi/write/AviByteSink.h"
#include "QelWin32.h"

namespace qel::avi::writer {

class CAviFileSink final : public IAviByteSink {
 public:
  enum class OpenResult {
    Ok,
    TargetIsInput,  // the target names one of the files that must be kept
    CannotCreate,   // no temporary file could be made beside the target
  };

  // Creates the temporary file for `target`. `keep` lists files that must
  // never be replaced (the inputs): a target that is the same file as one of
  // them, under any name, is refused. Null on failure, *result says why and
  // *error holds the system's code.
  static std::unique_ptr<CAviFileSink> Create(const std::wstring& target, const std::vector<std::wstring>& keep,
                                              OpenResult* result, uint32_t* error);
  ~CAviFileSink() override;
  CAviFileSink(const CAviFileSink&) = delete;
  CAviFileSink& operator=(const CAviFileSink&) = delete;

  bool Append(const void* data, size_t size) override;
  bool Overwrite(uint64_t pos, const void* data, size_t size) override;
  uint64_t Size() const override { return m_size; }
  bool Complete() override;
  uint32_t LastError() const override { return m_error; }

  const std::wstring& TemporaryPath() const { return m_temporary; }

 private:
  CAviFileSink(HANDLE file, std::wstring temporary, std::wstring target);
  bool Flush();
  bool Fail();
  void Discard();

  HANDLE m_hFile;
  std::wstring m_temporary;
  std::wstring m_target;
  std::vector<uint8_t> m_buffer;  // appended bytes not yet written
  uint64_t m_written = 0;         // bytes in the file
  uint64_t m_size = 0;            // bytes appended
  uint32_t m_error = 0;
  bool m_failed = false;
  bool m_completed = false;
};

// True when both names lead to the same existing file (hard links and
// symbolic links included).
bool IsSameFile(const std::wstring& a, const std::wstring& b);

}  // namespace qel::avi::writer

#endif  // QEL_AVI_WRITER_CAVI_FILE_SINK_H
