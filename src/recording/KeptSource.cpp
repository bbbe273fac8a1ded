// The kept byte source of a recording: opening, releasing and reopening.
#include "recording/KeptSource.h"

#include <new>
#include <utility>

#include "avi/read/AviLongPath.h"

namespace qel::recording {

// Holds one byte source per object and switches reads on and off. An open call sets m_pOpened,
// Keep copies it to m_pSource, which reads use; Release clears m_pSource and Reopen restores it
// from m_pOpened. The lock lives from construction until Close, and m_lockValid records whether it
// still exists.
CKeptSource::CKeptSource() : m_lockValid(1) { InitializeCriticalSection(&m_lock); }

CKeptSource::~CKeptSource() { Close(); }

IByteSource* CKeptSource::OpenFile(const wchar_t* path) {
  if (!m_lockValid || m_opened) return nullptr;
  std::unique_ptr<wchar_t[]> longPath = avi::MakeLongPath(path);
  if (!longPath) return nullptr;
  m_opened = true;
  if (!m_file.Open(longPath.get())) {
    Close();
    return nullptr;
  }
  // Stored only after a successful open: a non-null m_path is what tells Reopen that the source is
  // a file.
  m_path = std::move(longPath);
  m_pOpened = &m_file;
  return m_pOpened;
}

IByteSource* CKeptSource::OpenMemory(const uint8_t* data, uint64_t size) {
  if (!m_lockValid || m_opened) return nullptr;
  m_opened = true;
  m_memory.reset(new (std::nothrow) CMemorySource(data, size));
  if (!m_memory) Close();
  m_pOpened = m_memory.get();
  return m_pOpened;
}

IByteSource* CKeptSource::OpenBorrowed(IByteSource& source) {
  if (!m_lockValid || m_opened) return nullptr;
  m_opened = true;
  m_pOpened = &source;
  return m_pOpened;
}

void CKeptSource::Close() {
  m_path.reset();
  m_pSource = nullptr;
  m_pOpened = nullptr;
  m_file.Close();
  m_memory.reset();
  // The destructor calls Close again after an explicit Close; the flag keeps the lock from being
  // deleted twice.
  if (m_lockValid) {
    DeleteCriticalSection(&m_lock);
    m_lockValid = 0;
  }
}

bool CKeptSource::Reopen(const Reading& /*hold*/, bool* fileOpenedAgain) {
  *fileOpenedAgain = false;
  if (m_pSource == nullptr && m_pOpened != nullptr) {
    if (!m_path) {
      m_pSource = m_pOpened;  // memory or a borrowed source: still there
    } else if (m_file.Open(m_path.get())) {
      m_pSource = &m_file;
      *fileOpenedAgain = true;
    }
  }
  return m_pSource != nullptr;
}

void CKeptSource::Release() {
  if (!m_lockValid) return;  // Closed: no handle is held
  Reading hold(*this);
  // m_pOpened and m_path stay set, since Reopen needs both.
  m_pSource = nullptr;
  m_file.Close();
}

}  // namespace qel::recording
