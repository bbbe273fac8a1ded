/*
 * Runs the same work over one or more input files and folds the outcomes into one exit status.
 * With a single file, exceptions pass straight through; with several, a failure is printed and
 * recorded so that the next file can still run. Finish belongs after the last Run, since it
 * reports the failures and the first non-zero status that Run gathered.
 */
#include "commands/EachFile.h"

#include "console/Failure.h"
#include "console/ReplacingFile.h"
#include "writing/OutputFile.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>

namespace qel::dvavi {
namespace {

// The message naming the file, as the commands' own messages mostly do.
std::string Named(const std::string& file, const std::string& message) {
  // The 2 covers the colon and the space: for a.avi, "a.avi: no frames" stays as it is and "no
  // frames" gets the prefix. A message shorter than the prefix simply compares unequal.
  return message.compare(0, file.size() + 2, file + ": ") == 0 ? message : file + ": " + message;
}

}  // namespace

bool CEachFile::Run(const std::string& file, const std::function<int()>& work) {
  std::string message;
  int status = 0;
  // One file fails as every command does: its Failure ends the program.
  if (!Several()) {
    status = work();
    if (m_status == 0) m_status = status;
    return status == 0;
  }
  try {
    status = work();
  } catch (const Failure& e) {
    if (e.Status() == EXIT_INTERRUPTED) throw;
    message = Named(file, e.what());
    status = e.Status();
  } catch (const std::bad_alloc&) {
    message = Named(file, "out of memory");
    status = EXIT_FAILED;
  } catch (const std::exception& e) {
    message = Named(file, e.what());
    status = EXIT_FAILED;
  }
  if (status == 0) return true;
  // Buffered output of this file goes out first, so the error follows it when both streams reach
  // the same terminal.
  std::fflush(stdout);
  if (!message.empty()) std::fprintf(stderr, "dvavi: %s\n", message.c_str());
  m_lastError = message;
  m_failed.push_back(file);
  if (m_status == 0) m_status = status;
  return false;
}

int CEachFile::Finish() const {
  if (Several() && !m_failed.empty()) {
    std::string names;
    for (const std::string& f : m_failed) names += (names.empty() ? "" : ", ") + f;
    std::fflush(stdout);
    std::fprintf(stderr, "dvavi: %zu of %zu files failed: %s\n", m_failed.size(), m_files.size(), names.c_str());
  }
  return m_status;
}

void PrintFileHeading(const CEachFile& each, size_t index) {
  if (!each.Several()) return;
  std::printf("%s==> %s <==\n", index == 0 ? "" : "\n", each.Files()[index].c_str());
}

std::vector<std::string> OutputsPerFile(const std::vector<std::string>& files, const std::string& output,
                                        const char* extension) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::u8path(output);
  // With an error_code, a path that does not exist gives false here instead of an exception.
  const bool isFolder = !IsStandardOutput(output) && std::filesystem::is_directory(folder, error);
  if (files.size() == 1 && !isFolder) return {output};
  if (IsStandardOutput(output)) {
    throw Failure("several files give several outputs, and standard output takes one: give a folder", EXIT_USAGE);
  }
  std::vector<std::string> outputs;
  std::map<std::string, std::string> taken;  // output name -> the input that gives it
  for (const std::string& file : files) {
    const std::string name = std::filesystem::u8path(file).stem().u8string() + extension;
    const std::string target = JoinPath(output, name);
    // emplace leaves an existing entry alone, so on a clash at->second is still the earlier input:
    // a/x.avi and b/x.avi meet under the same name.
    const auto [at, fresh] = taken.emplace(name, file);
    if (!fresh) {
      throw Failure(file + " and " + at->second + " would both be written to " + target +
                        ": give the files one at a time, or rename one",
                    EXIT_USAGE);
    }
    outputs.push_back(target);
  }
  if (!isFolder) {
    // Made only after the names are checked, so a refused command leaves no new folder behind.
    std::filesystem::create_directories(folder, error);
    if (error) throw Failure(output + ": cannot make the folder: " + error.message());
  }
  return outputs;
}

}  // namespace qel::dvavi
