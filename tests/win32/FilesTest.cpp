// Tests of the file half of the Win32 subset: opening by wide path, creation
// dispositions, share modes, reads and writes, 64-bit positions, errors.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ProcessCounts.h"
#include "QelWin32.h"
#include "support/TempFile.h"

namespace {

using qel::test::ReadBytes;
using qel::test::TempDir;
using qel::test::Wide;
using qel::test::WriteBytes;

// Opens real files in a temporary folder through CreateFileW, works on the handles, and compares
// results, last errors and the bytes left on disk. The fixture gives each test a new folder, so
// file names may repeat between tests. Handles are plain values that nothing closes by itself: a
// test closes what it opened, because a handle left open would go on refusing conflicting opens
// and holding a descriptor. Many checks set the last error to a known value first, so that a stale
// code can't pass for a fresh one.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Shares reading only, so while such a handle is open any open that asks for write access is
// refused. RefusedTruncationLeavesTheFileAlone and the descriptor test depend on that.
HANDLE OpenRead(const std::wstring& path) { return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class FilesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  // WideNamesBecomeUtf8 appends a name to Path(""), so the result for an empty name has to end in
  // a separator.
  std::wstring Path(const std::string& name) const { return Wide(m_dir.File(name)); }
  TempDir m_dir{"qel-win32"};
};

// ---------------------------------------------------------------------------
// Creation dispositions, on a missing and on an existing file.
struct DispositionCase {
  DWORD disposition;
  bool fileExists;
  bool opens;
  // Checked after successful opens too: CREATE_ALWAYS and OPEN_ALWAYS on an existing file return a
  // valid handle and still report ERROR_ALREADY_EXISTS.
  DWORD lastError;
  // An empty string means that the file exists with no bytes, which is a different outcome from
  // nullptr.
  const char* contentAfter;  // nullptr: no file
};

// Each disposition runs once without and once with a file holding "old". For example,
// CREATE_ALWAYS on the existing file opens, empties it and reports ERROR_ALREADY_EXISTS, while
// OPEN_ALWAYS reports the same code but keeps "old". Access is read and write throughout, which
// TRUNCATE_EXISTING needs.
TEST_F(FilesTest, CreationDispositionsFollowWindows) {
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int index = 0;
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    // The index goes up only here, after the trace has used it, so case 3 works on file d3. A file
    // per case keeps one row's result out of the next.
    const auto file = m_dir.File("d" + std::to_string(index++));
    if (c.fileExists) {
      ASSERT_TRUE(WriteBytes(file, Bytes("old")));
    }
    // No row expects this value, so an open that leaves the last error untouched fails its row,
    // even where ERROR_SUCCESS is expected.
    SetLastError(12345);
    HANDLE h = Open(Wide(file), GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // Read before CloseHandle and the file checks, which could change the last error.
    EXPECT_EQ(GetLastError(), c.lastError);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter == nullptr) {
      // A refused open must not create the file as a side effect.
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      EXPECT_EQ(ReadBytes(file), Bytes(c.contentAfter));
    }
  }
}

// Every row must fail with its own code. A missing last component gives ERROR_FILE_NOT_FOUND,
// while a missing folder, or a plain file used as a folder, gives ERROR_PATH_NOT_FOUND.
// Dispositions 0 and 6 lie just outside the range from CREATE_NEW (1) to TRUNCATE_EXISTING (5).
TEST_F(FilesTest, RefusesBadArgumentsAndMissingPaths) {
  ASSERT_TRUE(WriteBytes(m_dir.File("f"), Bytes("x")));
  struct {
    std::wstring path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  } const cases[] = {
      {Path("missing"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("no-folder/f"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("no-folder/f"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("f/below-a-file"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Wide(m_dir.Path()), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder
      {Path("f"), GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},  // needs write access
      {Path("f"), GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {Path("f"), GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
      {L"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Narrows character by character, which is good enough for a label in the failure message.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, FILE_SHARE_READ, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The null path stands apart from the table because a std::wstring can't hold one.
  SetLastError(0);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // TRUNCATE_EXISTING without write access has to be refused before anything is cut, so the byte
  // is still there.
  EXPECT_EQ(ReadBytes(m_dir.File("f")), Bytes("x"));
}

// ---------------------------------------------------------------------------
// Wide paths.
TEST_F(FilesTest, LongPathPrefixesAreTakenOff) {
  const auto file = m_dir.File("long.bin");
  ASSERT_TRUE(WriteBytes(file, Bytes("data")));
  const std::wstring plain = Wide(file);
  // The UNC form below drops the first character and relies on it being the slash: /tmp/a becomes
  // \\?\UNC\tmp/a, which is read as //tmp/a.
  ASSERT_EQ(plain[0], L'/');
  const std::wstring forms[] = {
      L"\\\\?\\" + plain,
      // \\?\UNC\ becomes //, which POSIX systems such as Linux read as /.
      L"\\\\?\\UNC\\" + plain.substr(1),
  };
  for (const std::wstring& form : forms) {
    HANDLE h = OpenRead(form);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[8] = {};
    DWORD got = 0;
    // The buffer is larger than the file, so the read comes back short and got, not the buffer
    // size, gives the length of the text.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "data");
    CloseHandle(h);
  }
  // Only a leading prefix counts.
  EXPECT_EQ(OpenRead(Wide(m_dir.Path()) + L"/\\\\?\\long.bin"), INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, WideNamesBecomeUtf8) {
  // é, 日本 and U+1F600 (four UTF-8 bytes).
  const std::wstring name = L"\u00e9t\u00e9-\u65e5\u672c-\U0001F600.bin";
  HANDLE h = Open(Path("") + name, GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  // Looks the file up by its raw UTF-8 bytes, so a wrong conversion can't hide by being applied
  // the same way on both sides.
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.bin"));

  // The same name spelt with a UTF-16 surrogate pair opens the same file.
  const std::wstring paired = Path("") + L"\u00e9t\u00e9-\u65e5\u672c-" + wchar_t(0xD83D) + wchar_t(0xDE00) + L".bin";
  // Where wchar_t has 32 bits, U+1F600 is one element in name but two here. The pair has to be
  // joined: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  h = OpenRead(paired);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  // A high surrogate with nothing after it, a low one with nothing before it, and the first value
  // above 0x10FFFF have no valid UTF-8 form. The name must be refused, not altered to some other
  // name.
  for (wchar_t bad : {wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0x110000)}) {
    SetLastError(0);
    EXPECT_EQ(OpenRead(Path("x") + bad), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
}

// ---------------------------------------------------------------------------
// Share modes among handles of this layer.
struct ShareCase {
  // The two opens happen in this order on one file, the second while the first handle is still
  // open.
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

// The check runs both ways: the second access must be allowed by the first handle's share mode,
// and the first access by the second's. In {RW, SRW, R, SR} the first handle allows everything,
// but the second open shares only reading while a writer is already there, so it fails.
TEST_F(FilesTest, ShareModesKeepConflictingHandlesOut) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const ShareCase cases[] = {
      // Readers that share reading: the reader's own arguments.
      {R, SR, R, SR, true},
      // FILE_SHARE_READ alone keeps writers out, both ways round.
      {R, SR, W, SRW, false},
      {RW, SRW, R, SR, false},
      {R, SR, RW, SR, false},
      // No sharing at all.
      {R, 0, R, SRW, false},
      {W, 0, R, SRW, false},
      {R, SRW, R, 0, false},
      // Everything shared.
      {RW, SRW, RW, SRW, true},
      {W, SRW, R, SRW, true},
      // A reader that shares only writing admits a writer but no reader.
      {R, SW, W, SRW, true},
      {R, SW, R, SRW, false},
      // No access: no share check.
      {0, 0, RW, 0, true},
      {RW, 0, 0, 0, true},
  };
  const std::wstring path = Path("shared.bin");
  ASSERT_TRUE(WriteBytes(m_dir.File("shared.bin"), Bytes("x")));
  int index = 0;
  for (const ShareCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second != INVALID_HANDLE_VALUE) {
      // Has to be closed before the open is repeated below. In {0, 0, RW, 0} the second handle
      // shares nothing and would refuse its own repetition.
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(first);
    // Closing the first handle lifts its restrictions.
    second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    // Succeeding alone shows that the row's second arguments are valid in themselves and that only
    // the first handle stood in the way.
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
  }
}

// CREATE_ALWAYS empties an existing file, so the share check has to come before the truncation.
// Passing O_TRUNC to the system's open would lose the content before the conflict was noticed.
TEST_F(FilesTest, RefusedTruncationLeavesTheFileAlone) {
  const auto file = m_dir.File("keep.bin");
  ASSERT_TRUE(WriteBytes(file, Bytes("precious")));
  HANDLE reader = OpenRead(Wide(file));
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // This open shares everything, so the reader's share mode is the only ground for refusal.
  EXPECT_EQ(Open(Wide(file), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(reader);
  EXPECT_EQ(ReadBytes(file), Bytes("precious"));
}

// ---------------------------------------------------------------------------
// Reads, writes and access rights.
TEST_F(FilesTest, ReadsAndWritesMoveOnePosition) {
  HANDLE h = Open(Path("rw.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  // A move by zero from the current position changes nothing and returns where the handle stands,
  // here just after the ten bytes written.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
  // Four back from the end of ten bytes is 6, the same position that the next read starts from.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "6789");  // short at the end
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);  // at the end: success with nothing
  // A request for zero bytes succeeds as well, even with the position at the end.
  EXPECT_TRUE(ReadFile(h, buffer, 0, &done, nullptr));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 10);
  EXPECT_TRUE(CloseHandle(h));
}

// A handle opened for one direction refuses the other with ERROR_ACCESS_DENIED, and the file keeps
// its bytes.
TEST_F(FilesTest, AccessRightsAreEnforced) {
  ASSERT_TRUE(WriteBytes(m_dir.File("a.bin"), Bytes("abc")));
  char buffer[4];
  // Starts away from zero so that the check below proves that a failed write clears the count.
  DWORD done = 7;
  HANDLE reader = OpenRead(Path("a.bin"));
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(done, 0u);
  CloseHandle(reader);
  // Opened with no sharing, so the reader must be closed by now or this open would be refused.
  HANDLE writer = Open(Path("a.bin"), GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writer);
  EXPECT_EQ(ReadBytes(m_dir.File("a.bin")), Bytes("abc"));
}

// ---------------------------------------------------------------------------
// 64-bit positions, on a sparse file of 5 GiB.
TEST_F(FilesTest, PositionsBeyondFourGigabytes) {
  const int64_t kSize = 5LL << 30;
  const int64_t kMark = (1LL << 32) + 16;  // 4 GiB + 16
  HANDLE h = Open(Path("big.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The distance is passed in two halves. For 4 GiB + 16 the high half is 1 and the low half 16;
  // the new position comes back the same way, low half as the result and high half through the
  // pointer.
  LONG high = static_cast<LONG>(kMark >> 32);
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(kMark & 0xFFFFFFFF), &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "MARK", 4, &done, nullptr));
  high = static_cast<LONG>(kSize >> 32);
  // The low half of 5 GiB is 0x40000000, so taking 1 from it gives 0x3FFFFFFF without a borrow
  // from the high half, which stays 1.
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(kSize & 0xFFFFFFFF) - 1, &high, FILE_BEGIN),
            static_cast<DWORD>((kSize - 1) & 0xFFFFFFFF));
  // One byte at the last offset brings the size to exactly kSize. The ranges skipped over are
  // never written and read back as zeros.
  ASSERT_TRUE(WriteFile(h, "E", 1, &done, nullptr));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, kSize);

  // Back from the end with a negative 64-bit distance (high part -1).
  const int64_t back = kMark - kSize;
  // The distance is 16 - 2^30, or 0xFFFFFFFFC0000010 in 64 bits: high half -1, low half
  // 0xC0000010. Added to 5 GiB it lands on 4 GiB + 16, the start of the mark.
  high = static_cast<LONG>(back >> 32);
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(back & 0xFFFFFFFF), &high, FILE_END), 16u);
  EXPECT_EQ(high, 1);
  char buffer[4];
  ASSERT_TRUE(ReadFile(h, buffer, 4, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "MARK");

  // 0xFFFFFFFF is a valid position, told apart by a cleared last error.
  high = 0;
  // A non-zero code has to be in place first, or the NO_ERROR check below would pass without the
  // call clearing anything.
  SetLastError(ERROR_INVALID_FUNCTION);
  // With a high part given, the low half counts as unsigned, so -1 with high 0 means position
  // 4294967295 and not one byte before the start.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(high, 0);
  // Relative moves from there use the 64-bit position.
  high = 0;
  // 0xFFFFFFFF + 17 = 0x100000010, which comes back as low half 16 and high half 1.
  EXPECT_EQ(SetFilePointer(h, 17, &high, FILE_CURRENT), 16u);
  EXPECT_EQ(high, 1);

  // Before the start: fails and the position stays.
  high = -1;
  // High -1 with low 0 is a distance of -2^32 from the beginning.
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // A failed move leaves the caller's high part as it was passed in.
  EXPECT_EQ(high, -1);
  // Without a high part the position must fit in 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  // The end lies at 5 GiB, which one 32-bit result can't express.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a high part the distance is a signed 32-bit value.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // The move methods are 0 to 2, so 3 is the first invalid one.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(ReadFile(h, buffer, 1, &done, nullptr));
  EXPECT_EQ(done, 1u);  // still at 0 after the failures
  // Offset 0 lies in a range that was never written, so it reads as zero.
  EXPECT_EQ(buffer[0], 0);
  CloseHandle(h);
}

// ---------------------------------------------------------------------------
// Handles.
TEST_F(FilesTest, InvalidHandlesAreRefused) {
  char buffer[4];
  DWORD done;
  LARGE_INTEGER size;
  // A live handle of the wrong kind: the file calls have to check what a handle refers to, not
  // just that it is one.
  const uintptr_t thread =
      _beginthreadex(nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, 0u);
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(thread)}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_FALSE(GetFileSizeEx(h, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The refused file calls must not have damaged the thread handle, which still closes normally
  // although the thread was never resumed.
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(thread)));
}

TEST_F(FilesTest, DescriptorsAreCloseOnExecAndNeverLeak) {
  ASSERT_TRUE(WriteBytes(m_dir.File("f"), Bytes("x")));
  HANDLE h = OpenRead(Path("f"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Found through the links in /proc/self/fd. Only one handle is open on this file here, so the
  // match can't be another one.
  const int fd = qel::test::DescriptorOf(m_dir.File("f").string());
  ASSERT_GE(fd, 0);
  // With the flag set, a program started by exec doesn't inherit the descriptor.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // Every way an open can fail after the descriptor exists, and closes.
  const int before = qel::test::DescriptorCount();
  // Twenty rounds make even one leaked descriptor per round show clearly. The first two opens are
  // refused because h shares only reading, the third because the path is a folder; the last one
  // opens and closes normally.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Open(Path("f"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(Path("f"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenRead(Wide(m_dir.Path())), INVALID_HANDLE_VALUE);
    HANDLE other = OpenRead(Path("f"));
    EXPECT_TRUE(CloseHandle(other));
  }
  EXPECT_EQ(qel::test::DescriptorCount(), before);
  CloseHandle(h);
  // The count before the loop included the descriptor of h, so closing it must give back exactly
  // one.
  EXPECT_EQ(qel::test::DescriptorCount(), before - 1);
}

// A new thread starts with ERROR_SUCCESS instead of the 1111 set here, and the 2222 it sets
// doesn't reach this thread. The join makes it fine to read seenByOther without a lock.
TEST(LastErrorTest, IsKeptPerThread) {
  SetLastError(1111);
  DWORD seenByOther = 0;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(2222);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), 1111u);
}

}  // namespace
