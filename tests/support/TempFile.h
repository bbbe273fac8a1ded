// TempFile.h - temporary folders and files for tests.
//
// A TempDir is a fresh, uniquely named folder under the system's temporary
// folder (TMPDIR on POSIX, GetTempPath under Windows and Wine), removed with
// everything in it when the object goes. Paths come as std::filesystem::path;
// Wide() gives the absolute wide-character form the library's paths take.
#ifndef QEL_TESTS_SUPPORT_TEMP_FILE_H
#define QEL_TESTS_SUPPORT_TEMP_FILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::test {

class TempDir {
 public:
  // prefix: the start of the folder's name, for finding leftovers.
  explicit TempDir(const std::string& prefix = "qel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the folder could not be made; every path then is empty.
  bool Ok() const { return !m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }
  // The path of `name` inside the folder (nothing is created).
  std::filesystem::path File(const std::string& name) const;

 private:
  std::filesystem::path m_path;
};

// Absolute wide-character form of a path.
std::wstring Wide(const std::filesystem::path& path);

// Whole-file helpers; false (or empty) on failure.
bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_TEMP_FILE_H
