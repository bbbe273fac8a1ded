/*
 * Gathers appended bytes in memory, writes them to a temporary file and finally renames that file
 * over the target. Data goes from Append through m_buffer to Flush and WriteAll, so m_written
 * trails m_size by what the buffer still holds. Between calls the file pointer stands at
 * m_written, which is why Overwrite seeks back there after a patch. The first failure is latched
 * by Fail and turns down later writes, and the destructor deletes the temporary file unless
 * Complete has succeeded.
 */
#include "avi/write/CAviFileSink.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/FilePosition.h"

namespace qel::avi::writer {
namespace {

// Appends are gathered to this size before they go to the file, so a frame
// and its small audio chunks and headers cost one system call.
constexpr size_t kBufferBytes = 4u << 20;
// One WriteFile moves at most this much (its count is 32-bit).
constexpr size_t kMaxWrite = 1u << 30;
// Temporary names tried beside the target before giving up.
constexpr int kTemporaryNames = 100;

// Access 0 suffices to query a file's identity and does not clash with the share modes of other
// open handles.
HANDLE OpenForIdentity(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    // 2.5 GiB goes out as 1, 1 and 0.5 GiB; uncapped, the cast would cut sizes from 4 GiB up.
    const DWORD part = static_cast<DWORD>(std::min(size, kMaxWrite));
    DWORD written = 0;
    if (!WriteFile(file, data, part, &written, nullptr) || written != part) return false;
    data += part;
    size -= part;
  }
  return true;
}

}  // namespace

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  HANDLE fa = OpenForIdentity(a);
  if (fa == INVALID_HANDLE_VALUE) return false;
  // Both handles stay open during the comparison, since a file index is only sure to identify a
  // file while it is open.
  HANDLE fb = OpenForIdentity(b);
  bool same = false;
  if (fb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (GetFileInformationByHandle(fa, &ia) && GetFileInformationByHandle(fb, &ib)) {
      same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
             ia.nFileIndexLow == ib.nFileIndexLow;
    }
    CloseHandle(fb);
  }
  CloseHandle(fa);
  return same;
}

std::unique_ptr<CAviFileSink> CAviFileSink::Create(const std::wstring& target, const std::vector<std::wstring>& keep,
                                                   OpenResult* result, uint32_t* error) {
  *error = 0;
  for (const std::wstring& input : keep) {
    // Equal names are refused even when the file cannot be opened, where IsSameFile gives false.
    if (input == target || IsSameFile(input, target)) {
      *result = OpenResult::TargetIsInput;
      return nullptr;
    }
  }
  for (int n = 0; n < kTemporaryNames; ++n) {
    // Tries target.part, then target.part1 to target.part99. Staying in the target's directory
    // lets Complete rename without copying.
    std::wstring temporary = target + L".part";
    if (n > 0) temporary += std::to_wstring(n);
    // CREATE_NEW: an existing file of that name (another writer's) is never
    // taken over.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      std::unique_ptr<CAviFileSink> sink(new (std::nothrow) CAviFileSink(file, std::move(temporary), target));
      if (!sink) {
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        *error = ERROR_NOT_ENOUGH_MEMORY;
        *result = OpenResult::CannotCreate;
        return nullptr;
      }
      *result = OpenResult::Ok;
      return sink;
    }
    const DWORD why = GetLastError();
    // Only a taken name is worth another try; other errors end the search.
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) {
      *error = why;
      break;
    }
    *error = why;
  }
  *result = OpenResult::CannotCreate;
  return nullptr;
}

CAviFileSink::CAviFileSink(HANDLE file, std::wstring temporary, std::wstring target)
    : m_hFile(file), m_temporary(std::move(temporary)), m_target(std::move(target)) {}

CAviFileSink::~CAviFileSink() {
  if (!m_completed) Discard();
}

// Must directly follow the failing call, before another one changes the last error.
bool CAviFileSink::Fail() {
  if (!m_failed) m_error = GetLastError();
  if (m_error == 0) m_error = ERROR_WRITE_FAULT;
  m_failed = true;
  return false;
}

void CAviFileSink::Discard() {
  // The handle does not share delete access, so it must be closed before the file can be deleted.
  if (m_hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  if (!m_temporary.empty()) DeleteFileW(m_temporary.c_str());
}

bool CAviFileSink::Flush() {
  if (m_failed) return false;
  if (m_buffer.empty()) return true;
  if (!WriteAll(m_hFile, m_buffer.data(), m_buffer.size())) return Fail();
  m_written += m_buffer.size();
  m_buffer.clear();
  return true;
}

bool CAviFileSink::Append(const void* data, size_t size) {
  if (m_failed) return false;
  if (size == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  try {
    // Reserved once in full, so the insert below never reallocates outside this try.
    if (m_buffer.capacity() < kBufferBytes) m_buffer.reserve(kBufferBytes);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Fail();
  }
  // With 3 MiB waiting, a 2 MiB append flushes first and is then buffered. Larger blocks bypass
  // the buffer, after this flush has kept the order.
  if (m_buffer.size() + size > kBufferBytes && !Flush()) return false;
  if (size >= kBufferBytes) {
    if (!WriteAll(m_hFile, bytes, size)) return Fail();
    m_written += size;
  } else {
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
  }
  m_size += size;
  return true;
}

bool CAviFileSink::Overwrite(uint64_t pos, const void* data, size_t size) {
  if (m_failed) return false;
  // Written as a subtraction because pos + size could wrap around.
  if (pos > m_size || size > m_size - pos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Fail();
  }
  // The bytes to patch may still be in the buffer.
  if (!Flush()) return false;
  if (!qel::platform::SeekFile(m_hFile, pos) || !WriteAll(m_hFile, static_cast<const uint8_t*>(data), size) ||
      !qel::platform::SeekFile(m_hFile, m_written)) {
    return Fail();
  }
  return true;
}

bool CAviFileSink::Complete() {
  if (m_completed) return true;
  if (!Flush()) {
    Discard();
    return false;
  }
  // On the device before the name changes, so a crash never leaves a
  // complete-looking name on a file that is not.
  if (!FlushFileBuffers(m_hFile)) {
    Fail();
    Discard();
    return false;
  }
  // The rename needs the handle closed, as it denies delete sharing.
  const BOOL closed = CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  if (!closed || !MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Fail();
    Discard();
    return false;
  }
  m_completed = true;
  return true;
}

}  // namespace qel::avi::writer
