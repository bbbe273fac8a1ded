// ReplacingFile.h - a file dvavi writes, which appears under its name only
// when it is complete.
//
// The bytes go to a temporary file beside the target, "NAME.dvavi-part";
// Commit renames it over the target. Until then the target is as it was,
// and a file dropped before Commit (a failed write, a full disk, an
// interrupt, an exception of the caller) deletes its temporary file. A
// temporary file of that name left by an earlier run that was killed is
// removed; one that another run is still writing (it holds it locked, or on
// Windows open) is left alone and the next name tried ("NAME.dvavi-part2").
// While a temporary file exists, Ctrl-C, SIGTERM and SIGHUP only set the
// interrupt flag (CatchInterrupts), a second one deletes the temporary files
// as it ends the program, and a file-size limit (SIGXFSZ) is a failed write.
//
// The target "-" is the standard output: the bytes go there as they come,
// nothing is renamed or deleted, and Overwrite fails (a pipe cannot be
// written back), so a format that patches its header states its sizes up
// front there.
//
// A target that exists and is no regular file (a device such as /dev/null,
// a pipe) has nothing to replace: it is written directly. A symbolic link to
// a file (POSIX) stays a link: the file it leads to is replaced.
#ifndef DVAVI_REPLACING_FILE_H
#define DVAVI_REPLACING_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

// The output name that stands for the standard output.
inline bool IsStandardOutput(const std::string& utf8Target) { return utf8Target == "-"; }

// True when both UTF-8 names lead to the same existing file: the same
// device and file number, through hard links and symbolic links alike.
bool IsSameFile(const std::string& a, const std::string& b);

// Throws Failure "OUTPUT: that is the input file" when the output is one of
// the inputs under any name, and "cannot create the file" when it is a
// folder. The standard output ("-") passes. Cheap: commands call it before their work, the file again when it
// is made.
void RefuseAsOutput(const std::string& output, const std::vector<std::string>& inputs);

// For the interrupt handler, safe in a signal handler: deletes the
// temporary files that exist now, as a second interrupt ends the program.
void DeleteTemporariesNow();

class CReplacingFile {
 public:
  // RefuseAsOutput, then makes the temporary file; throws Failure
  // "OUTPUT: cannot create the file: REASON" when it cannot.
  CReplacingFile(const std::string& utf8Target, const std::vector<std::string>& inputs);
  // Deletes the temporary file unless committed.
  ~CReplacingFile();
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  // Appends bytes at the end (gathered into large writes). False when they
  // could not all be written; after a false the file takes nothing more and
  // ErrorText says why.
  bool Append(const void* data, size_t size);
  // Overwrites bytes appended before: pos + size must not exceed Size().
  // False on the standard output.
  bool Overwrite(uint64_t pos, const void* data, size_t size);
  uint64_t Size() const { return m_size; }
  // Writes what is gathered, puts the file on the device and renames it over
  // the target. False when that fails or an interrupt came before the
  // rename, and the temporary file is gone.
  bool Commit();
  // Drops the temporary file now (what the destructor does).
  void Discard();

  // The first failure in words ("the disk is full", the system's text).
  const std::string& ErrorText() const { return m_errorText; }
  bool DiskFull() const { return m_diskFull; }
  // Whether Commit gave up for an interrupt (InterruptRequested).
  bool WasInterrupted() const { return m_interrupted; }
  const std::string& Target() const { return m_target; }
  bool ToStandardOutput() const { return m_standardOutput; }

 private:
  bool Flush();
  bool WriteOut(const uint8_t* data, size_t size);
  bool Fail();
  void Interrupted();
  // Forgets the standard output's handle, which stays open.
  void LetGoOfStandardOutput();

  std::string m_target;       // the name the caller gave
  std::string m_destination;  // the file Commit replaces: the target, or where its link leads
  std::string m_temporary;    // beside the destination; empty when the target is written directly
#if defined(_WIN32)
  void* m_handle;
#else
  int m_fd = -1;
#endif
  int m_registration = -1;  // slot of the interrupt handler's list, -1: none
  std::vector<uint8_t> m_buffer;  // appended bytes not yet written
  uint64_t m_written = 0;         // bytes in the file
  uint64_t m_size = 0;            // bytes appended
  bool m_standardOutput = false;  // the handle is the process's, never closed
  bool m_failed = false;
  bool m_diskFull = false;
  bool m_interrupted = false;
  bool m_done = false;  // committed or discarded
  std::string m_errorText;
};

}  // namespace qel::dvavi

#endif  // DVAVI_REPLACING_FILE_H
