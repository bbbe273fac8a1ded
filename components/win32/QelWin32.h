// QelWin32.h - the subset of the Win32 API the system calls.
//
// On Windows this is the real API. Elsewhere the same names are declared
// here and implemented beside this header (the static library qel_win32),
// so code outside the platform layer never tests for the operating system.
// Every layer that calls the system finds it through qel_platform.
#ifndef QEL_WIN32_H
#define QEL_WIN32_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <process.h>

#else  // POSIX

#include <pthread.h>

#include <cstddef>
#include <cstdint>

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef LONG* PLONG;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED* LPOVERLAPPED;

// A 64-bit file size or position, as the Windows SDK lays it out
// (little-endian: the low part first).
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFFu))
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define NO_ERROR 0u
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u

#ifndef __stdcall
#define __stdcall
#endif
#define WINAPI

// The values GLib gives them too, so a file that includes both builds clean.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A recursive lock, as on Windows: the owning thread may enter it again and
// leaves it as often as it entered. The lock lives inside the structure, so
// it must not be copied or moved between Initialize and Delete.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

// Handles. Each HANDLE is a self-contained, reference-counted object (a kind
// tag, a count and the object's own state), so a handle made by one module's
// copy of this library may be used or closed by another's. Last error is kept
// per thread (and per module).
//
// Files. Handles are 64-bit positioned descriptors opened with O_CLOEXEC;
// wide paths are converted to UTF-8 and a leading \\?\ is taken off
// (\\?\UNC\ becomes //). Share modes are kept among the handles of this
// layer with advisory locks on the open file description (Linux OFD locks):
// an open is refused with ERROR_SHARING_VIOLATION when it asks for read or
// write access that an open handle does not share, or when it does not share
// an access that an open handle has. So GENERIC_READ with FILE_SHARE_READ
// alone lets other readers in and keeps writers of this layer out (and is
// kept out while a writer is open). Programs that do not use this layer are
// not stopped (POSIX locks are advisory), FILE_SHARE_DELETE is implied
// (a POSIX file can always be unlinked), and handles without read or write
// access take part in no share check. Directories are refused with
// ERROR_ACCESS_DENIED. Overlapped I/O is not supported.
[[nodiscard]] HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// A read short of bytesToRead has met the end of the file (TRUE, *bytesRead
// what was read; 0 at the end).
[[nodiscard]] BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
[[nodiscard]] BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                             LPOVERLAPPED overlapped);
// With distanceToMoveHigh the distance is the signed 64-bit value of both
// parts and the new position's high part is written back; without it the
// distance is the signed low part and the new position must fit in 32 bits.
// Failure: INVALID_SET_FILE_POINTER with the last error set (a position
// before the start is ERROR_NEGATIVE_SEEK) and the position unchanged. A new
// position whose low part is 0xFFFFFFFF returns that with last error 0.
[[nodiscard]] DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
[[nodiscard]] BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Writes what the file holds to the device (fsync).
BOOL FlushFileBuffers(HANDLE file);

// What tells two files apart: the volume serial number and file index of
// Windows (on POSIX the device and inode numbers). Only those fields are set.
typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  DWORD ftCreationTime[2];
  DWORD ftLastAccessTime[2];
  DWORD ftLastWriteTime[2];
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

// Renames a file (rename(2)); with MOVEFILE_REPLACE_EXISTING an existing
// target is replaced in one step, else the move fails with
// ERROR_ALREADY_EXISTS. Other flags are not supported.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CloseHandle(HANDLE object);
[[nodiscard]] DWORD GetLastError();
void SetLastError(DWORD error);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Threads. The handle is a thread object shared by the handle and the running
// thread; CloseHandle on a running thread's handle lets the thread go on and
// free itself when it ends. A thread made with CREATE_SUSPENDED waits before
// its procedure; if it is terminated or its handle closed before it is ever
// resumed, it ends without running the procedure. TerminateThread ends only
// such never-resumed threads (a running thread cannot be stopped safely:
// FALSE with ERROR_NOT_SUPPORTED). _endthreadex unwinds the calling thread
// back to the top of its procedure (destructors run) and ends it with the
// code (it throws a private type caught there); it must be called on a
// thread started by _beginthreadex, outside any handler that swallows every
// exception. Priorities are stored and read back; on Linux, priorities below
// normal also raise the thread's nice value by one step per level (IDLE: 19)
// while normal and higher keep the value it started with, so no privilege is
// needed and nothing is given more than its share. WaitForSingleObject waits on
// thread and event handles. A thread keeps the module whose copy of this
// library started it loaded until it has left that module: a host may
// unload the module while such a thread is still ending, and the module
// goes once the thread is gone (glibc keeps a module whose thread_local
// destructors are pending; each thread holds one until it ends).
[[nodiscard]] uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* startAddress)(void*),
                                       void* argList, unsigned initFlag, unsigned* threadId);
void _endthreadex(unsigned exitCode);
DWORD ResumeThread(HANDLE thread);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
void Sleep(DWORD milliseconds);

// Events, unnamed (a name is refused with ERROR_NOT_SUPPORTED). A
// manual-reset event stays signalled until ResetEvent and releases every
// waiter; an auto-reset one releases one waiter and becomes unsignalled.
// Each operation holds the event while it works, so a handle may be closed
// as soon as SetEvent has released the waiter that closes it.
[[nodiscard]] HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Modules. GetModuleHandleExW takes a reference on the shared object that
// holds an address (flags GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the
// address in moduleName; any other use fails with ERROR_NOT_SUPPORTED);
// FreeLibrary gives one back. FreeLibraryAndExitThread gives back the
// reference and ends the calling thread with the code, as _endthreadex does
// (the same rules); the module stays loaded until the thread has left it.
typedef void* HMODULE;
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u
[[nodiscard]] BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
BOOL FreeLibrary(HMODULE module);
[[noreturn]] void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);

// The processors the process may run on. GetCurrentProcess is the pseudo
// handle of the calling process (the only one GetProcessAffinityMask takes;
// another fails with ERROR_INVALID_HANDLE). On Linux the process mask is the
// calling thread's affinity (sched_getaffinity), which the threads it starts
// inherit; the system mask is every processor the system has online. A
// processor numbered at or beyond the mask's width sets bit (number modulo
// the width), as Windows shows a process one group of at most that many.
typedef uintptr_t DWORD_PTR;
typedef DWORD_PTR* PDWORD_PTR;
[[nodiscard]] HANDLE GetCurrentProcess();
[[nodiscard]] BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);

#endif  // _WIN32

#endif  // QEL_WIN32_H
