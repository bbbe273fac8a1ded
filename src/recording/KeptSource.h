// KeptSource.h - the byte source a recording keeps for its reads: a file
// opened by its long-path name (the handle that was parsed is the one kept),
// a block of memory (tests, fuzzing) or a source of the caller's, with the lock every read holds and
// the path to open it again after ReleaseHandle.
//
// Threads: the open runs before any other thread can reach the recording,
// Close and the destructor after the last use. Release, Reopen and every
// Reading hold the lock, so a handle is never closed or replaced under a
// read.
#ifndef QEL_RECORDING_KEPTSOURCE_H
#define QEL_RECORDING_KEPTSOURCE_H

#include <cstdint>
#include <memory>

#include "recording/ByteSource.h"
#include "QelWin32.h"

namespace qel::recording {

class CKeptSource {
 public:
  CKeptSource();
  ~CKeptSource();
  CKeptSource(const CKeptSource&) = delete;
  CKeptSource& operator=(const CKeptSource&) = delete;

  // Opens the file at path (fully qualified, zero-terminated) for the
  // caller to examine, which then Keeps it or Closes the object. Null and
  // nothing changed after Close, over a source opened before (one open per
  // object) and for a path without a long-path form; null and Closed when
  // the file cannot be opened or memory is short.
  [[nodiscard]] IByteSource* OpenFile(const wchar_t* path);
  // The same on `size` bytes at `data`, which the caller keeps unchanged
  // until the object is destroyed.
  [[nodiscard]] IByteSource* OpenMemory(const uint8_t* data, uint64_t size);
  // The same on a source of the caller's (a plugin's reader over its
  // upstream element), which outlives the object; Release only stops the
  // reads through it and Reopen lets them go on.
  [[nodiscard]] IByteSource* OpenBorrowed(IByteSource& source);
  // The opened source serves reads from now on.
  void Keep() { m_pSource = m_pOpened; }
  // Frees the path, closes the handle and deletes the lock; the object then
  // only fails. A second Close does nothing more.
  void Close();
  // Closes the handle; reads fail until Reopen.
  void Release();

  // A read: holds the lock while it lives. Source() is null without a
  // handle; the object must not be Closed (IsUsable).
  class Reading {
   public:
    explicit Reading(CKeptSource& kept) : m_kept(kept) { EnterCriticalSection(&m_kept.m_lock); }
    ~Reading() { LeaveCriticalSection(&m_kept.m_lock); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    IByteSource* Source() const { return m_kept.m_pSource; }

   private:
    CKeptSource& m_kept;
  };
  // False after Close: no Reading may be made.
  bool IsUsable() const { return m_lockValid != 0; }
  // Inside `hold`: opens the stored path again when no handle is held; true
  // when a handle is held afterwards, *fileOpenedAgain when that is a file
  // opened anew (its bytes may have changed while none was held), which the
  // caller still inside `hold` forgets what it knew of them.
  [[nodiscard]] bool Reopen(const Reading& hold, bool* fileOpenedAgain);

 private:
  bool m_opened = false;  // OpenFile or OpenMemory ran
  std::unique_ptr<wchar_t[]> m_path;
  CFileSource m_file;
  std::unique_ptr<CMemorySource> m_memory;
  IByteSource* m_pOpened = nullptr;  // what the open gave, kept or not
  // m_file or *m_memory while reads may run, null without a handle.
  IByteSource* m_pSource = nullptr;
  CRITICAL_SECTION m_lock;
  uint32_t m_lockValid;
};

}  // namespace qel::recording

#endif  // QEL_RECORDING_KEPTSOURCE_H
