// EachFile.h - a command given several input files: each file's work in
// turn, a failure of one printed with the file's name and the others done
// all the same; the command's status is non-zero when any file failed, and
// the failed files are named again at the end.
#ifndef DVAVI_EACH_FILE_H
#define DVAVI_EACH_FILE_H

#include <functional>
#include <string>
#include <vector>

namespace qel::dvavi {

class CEachFile {
 public:
  explicit CEachFile(const std::vector<std::string>& files) : m_files(files) {}

  const std::vector<std::string>& Files() const { return m_files; }
  bool Several() const { return m_files.size() > 1; }

  // Runs the work of one file, which returns its status; false when it is
  // not 0. Of several files, a Failure (or another exception) is printed on
  // standard error, as "dvavi: FILE: message", and counted, as is a status
  // other than 0, whose message the work printed itself; Ctrl-C's Failure
  // ends the whole command (thrown on). The only file's Failure is thrown
  // on, as every command's.
  bool Run(const std::string& file, const std::function<int()>& work);
  // The message of the last failure ("" when it printed its own).
  const std::string& LastError() const { return m_lastError; }

  // The command's status: 0 when every file succeeded, else the first
  // failure's. With several files, the failed ones are named on standard
  // error.
  int Finish() const;

 private:
  std::vector<std::string> m_files;
  std::vector<std::string> m_failed;
  int m_status = 0;
  std::string m_lastError;
};

// "==> FILE <==" before each file's text when there are several, with a
// blank line before all but the first.
void PrintFileHeading(const CEachFile& each, size_t index);

// Where the one output file of each input goes: with one input, `output`
// itself, unless it is a folder that exists; with several, or into that
// folder, FOLDER/NAME.ext after each input's name without its ending. A
// folder missing is made. Throws Failure when two inputs would give the
// same name, or several would go to the standard output.
std::vector<std::string> OutputsPerFile(const std::vector<std::string>& files, const std::string& output,
                                        const char* extension);

}  // namespace qel::dvavi

#endif  // DVAVI_EACH_FILE_H
