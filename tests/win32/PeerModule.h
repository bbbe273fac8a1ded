// PeerModule.h - a shared library with its own copy of the Win32 subset,
// for tests that pass handles between modules.
#ifndef QEL_TESTS_WIN32_PEER_MODULE_H
#define QEL_TESTS_WIN32_PEER_MODULE_H

#include "QelWin32.h"

#define QEL_PEER_API extern "C" __attribute__((visibility("default")))

// The peer's own CloseHandle, to show that it is another copy.
QEL_PEER_API void* PeerCloseHandleAddress();
// A suspended thread started by the peer's _beginthreadex; it returns 11.
QEL_PEER_API HANDLE PeerStartSuspended();
// The peer's WaitForSingleObject, GetExitCodeThread and CloseHandle.
QEL_PEER_API DWORD PeerWaitExitCodeAndClose(HANDLE thread);
// A thread procedure that ends through the peer's _endthreadex(77).
QEL_PEER_API unsigned PeerEndingProcedure(void* unused);
// The peer's CreateFileW (read, share read, existing) and ReadFile.
QEL_PEER_API HANDLE PeerOpenForReading(const wchar_t* path);
QEL_PEER_API DWORD PeerReadByte(HANDLE file);  // the byte, or 0x100 on failure

#endif  // QEL_TESTS_WIN32_PEER_MODULE_H
