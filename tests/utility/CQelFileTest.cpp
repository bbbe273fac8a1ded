// Tests of CQelFile: opening and measuring, and path qualification into a
// caller's buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QelUtility.h"
#include "support/TempFile.h"

namespace {

using qel::test::TempDir;
using qel::test::Wide;

// No handle other than the caller's is open on path.
bool NobodyElseHasItOpen(const std::wstring& path) {
  // Share mode 0 asks for the file exclusively, so the open fails while another handle to it
  // exists. The file must exist and be writable, since every failure, not just a sharing conflict,
  // reads as false here.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Gives each test a fresh temporary folder; the assertion in SetUp keeps the test body from
// running when the folder could not be made.
class CQelFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  TempDir m_dir{"qel-utility"};
};

TEST_F(CQelFileTest, MeasuresAnExistingFileAndClosesIt) {
  const auto file = m_dir.File("f.avi");
  ASSERT_TRUE(qel::test::WriteBytes(file, std::vector<uint8_t>(1234, 7)));
  const std::wstring path = Wide(file);
  {
    CQelFile first(path.c_str(), CQelFile::ACCESS_READ, nullptr);
    EXPECT_EQ(first.GetError(), 0u);
    EXPECT_EQ(first.GetFileSize(), 1234);
    // Readers share: the AVI reader opens the file beside it.
    CQelFile second(path.c_str(), CQelFile::ACCESS_READ, nullptr);
    EXPECT_EQ(second.GetError(), 0u);
    // Proves the probe can say no while handles are open; without this the true expected after the
    // block would mean little.
    EXPECT_FALSE(NobodyElseHasItOpen(path));
  }
  // Both objects were destroyed at the end of the block, so an exclusive open now succeeds only if
  // their destructors closed their handles.
  EXPECT_TRUE(NobodyElseHasItOpen(path));
}

TEST_F(CQelFileTest, SizesBeyondFourGigabytes) {
  const auto file = m_dir.File("big.avi");
  ASSERT_TRUE(qel::test::WriteBytes(file, {}));
  std::error_code error;
  // Sets the length without writing data. 5 GiB + 3 is 5368709123, past the 32-bit range: a size
  // cut to 32 bits would come out as 1073741827, and the extra 3 shows that the low bytes count
  // too.
  std::filesystem::resize_file(file, (5ULL << 30) + 3, error);
  if (error) GTEST_SKIP() << "no room for a sparse 5 GiB file: " << error.message();
  CQelFile big(Wide(file).c_str(), CQelFile::ACCESS_READ, nullptr);
  EXPECT_EQ(big.GetError(), 0u);
  EXPECT_EQ(big.GetFileSize(), (5LL << 30) + 3);
}

TEST_F(CQelFileTest, ReportsWhyItDidNotOpen) {
  ASSERT_TRUE(qel::test::WriteBytes(m_dir.File("f"), {1}));
  const std::wstring existing = Wide(m_dir.File("f"));
  // Only the address matters: a non-null third argument must be refused even where path and access
  // are valid.
  const int mode = 0;
  struct {
    std::wstring path;
    uint32_t access;
    const void* openMode;
    uint32_t error;
  } const cases[] = {
      {Wide(m_dir.File("missing.avi")), CQelFile::ACCESS_READ, nullptr, ERROR_FILE_NOT_FOUND},
      {Wide(m_dir.File("none")) + L"/x.avi", CQelFile::ACCESS_READ, nullptr, ERROR_PATH_NOT_FOUND},
      {existing, 2, nullptr, ERROR_INVALID_PARAMETER},
      {existing, CQelFile::ACCESS_READ, &mode, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    CQelFile file(c.path.c_str(), c.access, c.openMode);
    EXPECT_EQ(file.GetError(), c.error);
    // -1 keeps a failed open apart from an empty file, whose size is 0.
    EXPECT_EQ(file.GetFileSize(), -1);
  }
  // For a null path only some error is required, not a particular code.
  CQelFile none(nullptr, CQelFile::ACCESS_READ, nullptr);
  EXPECT_NE(none.GetError(), 0u);
  // The two refused opens of the existing file must not have left a handle behind.
  EXPECT_TRUE(NobodyElseHasItOpen(existing));
}

// ---------------------------------------------------------------------------
// Path qualification.
std::wstring Qualified(const std::wstring& path) {
  const uint32_t size = CQelFile::GetAllocationSizeForAbsolutePath(path.c_str());
  if (size == 0) return L"<none>";
  // Four guard characters follow the size passed on, so a write past the end shows up as a changed
  // '#'.
  std::vector<wchar_t> buffer(size + 4, L'#');
  EXPECT_TRUE(CQelFile::PathSearchAndQualify(path.c_str(), buffer.data(), size));
  // Terminated at size - 1, nothing written beyond the size given.
  EXPECT_EQ(buffer[size - 1], L'\0');
  for (uint32_t i = size; i < size + 4; ++i) EXPECT_EQ(buffer[i], L'#');
  return std::wstring(buffer.data());
}

std::wstring WorkingFolder() { return std::filesystem::current_path().wstring(); }

struct QualifyCase {
  std::wstring path, expected;
};

TEST(PathQualifyTest, MakesPathsAbsoluteAndFolds) {
#if defined(_WIN32)
  const std::wstring cwd = WorkingFolder();
  // The root of a drive already ends in a backslash; adding another would make the expected path
  // wrong there.
  const std::wstring sep = cwd.back() == L'\\' ? L"" : L"\\";
  const QualifyCase cases[] = {
      {L"C:\\v\\a.avi", L"C:\\v\\a.avi"},
      {L"C:\\v\\.\\x\\..\\a.avi", L"C:\\v\\a.avi"},
      {L"C:/v/a.avi", L"C:\\v\\a.avi"},
      {L"clip.avi", cwd + sep + L"clip.avi"},
      {L"\\\\srv\\share\\a.avi", L"\\\\srv\\share\\a.avi"},
  };
#else
  // In the root folder the prefix is left empty, so that clip.avi is expected as /clip.avi and not
  // //clip.avi.
  const std::wstring cwd = WorkingFolder() == L"/" ? L"" : WorkingFolder();
  const QualifyCase cases[] = {
      {L"/v/a.avi", L"/v/a.avi"},
      {L"/v/./x/../a.avi", L"/v/a.avi"},
      {L"//v///a.avi/", L"/v/a.avi"},
      {L"/../../a.avi", L"/a.avi"},
      {L"/v/..", L"/"},
      {L"clip.avi", cwd + L"/clip.avi"},
      {L"./sub/../clip.avi", cwd + L"/clip.avi"},
      {L"\u00e9t\u00e9/\U0001F600.avi", cwd + L"/\u00e9t\u00e9/\U0001F600.avi"},
      // The long-path form is qualified already.
      {L"\\\\?\\/v/../a.avi", L"\\\\?\\/v/../a.avi"},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(Qualified(c.path), c.expected) << std::string(c.path.begin(), c.path.end());
  }
  EXPECT_EQ(CQelFile::GetAllocationSizeForAbsolutePath(L""), 0u);
  EXPECT_EQ(CQelFile::GetAllocationSizeForAbsolutePath(nullptr), 0u);
}

TEST(PathQualifyTest, NeverWritesBeyondTheBuffer) {
  const wchar_t* path = L"some/relative/./name.avi";
  const uint32_t size = CQelFile::GetAllocationSizeForAbsolutePath(path);
  // Also keeps size - 1 below from wrapping around at 0, and apart from the other room tried, 1.
  ASSERT_GT(size, 10u);
  // One character too few, then room for the terminator alone.
  for (uint32_t room : {size - 1, 1u}) {
    std::vector<wchar_t> buffer(size + 2, L'#');
    EXPECT_FALSE(CQelFile::PathSearchAndQualify(path, buffer.data(), room));
    EXPECT_EQ(buffer[0], L'\0');  // an empty string, not a cut one
    for (uint32_t i = room; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], L'#');
  }
  wchar_t untouched = L'#';
  // With no room at all, not even the terminator may be written.
  EXPECT_FALSE(CQelFile::PathSearchAndQualify(path, &untouched, 0));
  EXPECT_EQ(untouched, L'#');
  EXPECT_FALSE(CQelFile::PathSearchAndQualify(path, nullptr, size));
  wchar_t small[4] = {L'#', L'#', L'#', L'#'};
  // The buffer is large enough here; the empty path alone makes the call fail, and the buffer
  // still ends up as an empty string.
  EXPECT_FALSE(CQelFile::PathSearchAndQualify(L"", small, 4));
  EXPECT_EQ(small[0], L'\0');
}

TEST(PathQualifyTest, QualifiedPathOpensTheFile) {
  TempDir dir("qel-utility");
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("clip.avi"), {1, 2, 3}));
  std::error_code error;
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path(), error);
  ASSERT_FALSE(error);
  // The folder x was never created, so the .. has to be folded in the text, not looked up on disk.
  const std::wstring qualified = Qualified(L"./x/../clip.avi");
  // The working directory is shared by the whole process. Going back before the open also makes
  // the test count: a path still relative would no longer lead to clip.avi.
  std::filesystem::current_path(saved, error);
  CQelFile file(qualified.c_str(), CQelFile::ACCESS_READ, nullptr);
  EXPECT_EQ(file.GetError(), 0u);
  EXPECT_EQ(file.GetFileSize(), 3);
}

#if !defined(_WIN32)
// The working directory is taken as UTF-8: a name in it beyond U+FFFF comes
// out whole, and a folder whose name is no UTF-8 leaves relative paths
// unqualified (no wide name would lead back to it), absolute ones not.
TEST(PathQualifyTest, WorkingDirectoryIsTakenAsUtf8OrNotAtAll) {
  TempDir dir("qel-utility");
  const std::filesystem::path good = dir.Path() / "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
  // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here, so the name
  // cannot be decoded.
  const std::filesystem::path bad = dir.Path() / "caf\xE9";  // Latin-1
  std::error_code error;
  std::filesystem::create_directory(good, error);
  std::filesystem::create_directory(bad, error);
  const std::filesystem::path saved = std::filesystem::current_path();

  std::filesystem::current_path(good, error);
  ASSERT_FALSE(error);
  const std::wstring qualified = Qualified(L"clip.avi");
  std::filesystem::current_path(bad, error);
  ASSERT_FALSE(error);
  // Only the size is asked for: 0 is the answer for a path that cannot be qualified.
  const uint32_t relative = CQelFile::GetAllocationSizeForAbsolutePath(L"clip.avi");
  const std::wstring absolute = Qualified(L"/v/./a.avi");
  // Back to the saved folder before the results are compared, so a failed expectation cannot leave
  // later tests in the badly named one.
  std::filesystem::current_path(saved, error);

  EXPECT_EQ(qualified, dir.Path().wstring() + L"/\u00e9t\u00e9 \U0001F600/clip.avi");
  EXPECT_EQ(relative, 0u);
  EXPECT_EQ(absolute, L"/v/a.avi");
}
#endif

}  // namespace
