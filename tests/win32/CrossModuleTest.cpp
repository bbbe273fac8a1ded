// Handles made by one module's copy of the Win32 subset and used or closed
// by another's, as between the product's shared libraries.
#include <gtest/gtest.h>

#include "PeerModule.h"
#include "ProcessCounts.h"
#include "support/TempFile.h"

namespace {

TEST(CrossModuleTest, PeerIsASeparateCopy) {
  EXPECT_NE(PeerCloseHandleAddress(), reinterpret_cast<void*>(&CloseHandle));
}

TEST(CrossModuleTest, ThreadHandlesCrossModules) {
  const int threadsBefore = qel::test::ThreadCount();
  // Made there, resumed, waited and closed here.
  HANDLE thread = PeerStartSuspended();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 11u);
  EXPECT_TRUE(CloseHandle(thread));

  // Started here with a procedure there that ends through the other copy's
  // _endthreadex; waited and closed there.
  thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PeerEndingProcedure, nullptr, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(PeerWaitExitCodeAndClose(thread), 77u);

  // Made there and closed here before it ever ran.
  thread = PeerStartSuspended();
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(qel::test::Eventually([&] { return qel::test::ThreadCount() <= threadsBefore; }));
}

TEST(CrossModuleTest, FileHandlesAndShareModesCrossModules) {
  qel::test::TempDir dir("qel-win32");
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("f"), {'A', 'B'}));
  const std::wstring path = qel::test::Wide(dir.File("f"));
  HANDLE file = PeerOpenForReading(path.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The other copy's reader keeps this copy's writer out.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  unsigned char byte = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
  EXPECT_EQ(byte, 'A');
  EXPECT_EQ(PeerReadByte(file), static_cast<DWORD>('B'));
  EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
