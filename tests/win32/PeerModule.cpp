// PeerModule.cpp - the peer library's side of the cross-module tests.
#include "PeerModule.h"

namespace {
unsigned __stdcall ReturnsEleven(void*) { return 11; }
}  // namespace

void* PeerCloseHandleAddress() { return reinterpret_cast<void*>(&CloseHandle); }

HANDLE PeerStartSuspended() {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReturnsEleven, nullptr, CREATE_SUSPENDED, nullptr));
}

DWORD PeerWaitExitCodeAndClose(HANDLE thread) {
  DWORD code = 0xDEADu;
  // On failure the handle stays open and the caller gets 0xDEAD, which differs from the 11, 42 and
  // 77 the test threads end with.
  if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code)) return 0xDEADu;
  CloseHandle(thread);
  return code;
}

unsigned PeerEndingProcedure(void*) {
  _endthreadex(77);
  // Not reached, as _endthreadex does not return; an exit code of 1 would show that it had.
  return 1;
}

HANDLE PeerOpenForReading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD PeerReadByte(HANDLE file) {
  unsigned char byte = 0;
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with got at 0, so the count is checked too. 0x100
  // lies outside the byte range.
  if (!ReadFile(file, &byte, 1, &got, nullptr) || got != 1) return 0x100u;
  return byte;
}
