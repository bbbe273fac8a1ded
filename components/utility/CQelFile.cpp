// CQelFile.cpp - a file opened for reading and measured.
#include "QelUtility.h"

#include <new>
#include <string>

#include "QualifiedPath.h"

// A failed open does not throw: m_hFile stays INVALID_HANDLE_VALUE and m_error keeps the reason,
// so callers must ask GetError() after construction.
CQelFile::CQelFile(const wchar_t* path, uint32_t access, const void* openMode)
    : m_hFile(INVALID_HANDLE_VALUE), m_error(ERROR_SUCCESS) {
  if (path == nullptr || access != ACCESS_READ || openMode != nullptr) {
    m_error = ERROR_INVALID_PARAMETER;
    return;
  }
  // Sharing only reads makes the open fail while another handle has write access, and keeps new
  // writers out until the destructor closes this one.
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    m_error = GetLastError();
    // A failed open must never read as success.
    if (m_error == ERROR_SUCCESS) m_error = ERROR_GEN_FAILURE;
  }
}

CQelFile::~CQelFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

uint32_t CQelFile::GetError() const { return m_error; }

// -1 covers both a failed open and a failed query, which keeps 0 for an empty file; m_error is not
// updated here.
int64_t CQelFile::GetFileSize() const {
  if (m_hFile == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_hFile, &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

uint32_t CQelFile::GetAllocationSizeForAbsolutePath(const wchar_t* path) {
  try {
    std::wstring qualified;
    // Refusing UINT32_MAX characters keeps the + 1 for the terminator from wrapping to 0, the
    // failure value.
    if (!qel::utility::QualifyPath(path, &qualified) || qualified.size() >= UINT32_MAX) return 0;
    return static_cast<uint32_t>(qualified.size() + 1);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool CQelFile::PathSearchAndQualify(const wchar_t* path, wchar_t* buffer, uint32_t bufferChars) {
  if (buffer == nullptr || bufferChars == 0) return false;
  buffer[0] = L'\0';
  try {
    std::wstring qualified;
    // The >= leaves room for the terminator: a buffer of 8 takes at most 7 characters. A longer
    // path is not cut; the buffer stays empty.
    if (!qel::utility::QualifyPath(path, &qualified) || qualified.size() >= bufferChars) return false;
    qualified.copy(buffer, qualified.size());
    buffer[qualified.size()] = L'\0';
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
