// Console.h - what dvavi needs from the operating system: its arguments as
// UTF-8, wide paths for the library, files by UTF-8 name, whether a stream
// is a terminal, and Ctrl-C as a flag.
//
// This file and ReplacingFile.cpp are the only ones of the program that
// differ between Windows and POSIX.
#ifndef DVAVI_CONSOLE_H
#define DVAVI_CONSOLE_H

#include <cstdio>
#include <string>
#include <vector>

namespace qel::dvavi {

// The command line as UTF-8 strings, argv[0] first. On Windows they come
// from the wide command line, so names in any script survive; elsewhere
// argv is taken as it is (UTF-8 by convention).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The wide-character path of a UTF-8 name (UTF-16 on Windows, UTF-32
// elsewhere) in *wide. False for a name that is no UTF-8: it is refused, not
// mended, since the mended name would be another file's.
[[nodiscard]] bool WidenPath(const std::string& utf8Path, std::wstring* wide);

// fopen with a UTF-8 name; mode as for fopen ("rb", "wb", "r+b"). On
// Windows a name that is no UTF-8 opens nothing (errno EILSEQ); elsewhere
// the name's bytes are the path, as for every POSIX program.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// Deletes a file by UTF-8 name (as OpenFile takes it); false when it could
// not.
bool RemoveFile(const std::string& utf8Path);

bool IsTerminal(std::FILE* stream);

// Makes the console show UTF-8 text (Windows); nothing elsewhere.
void PrepareConsole();

// Ctrl-C (SIGINT, SIGTERM, SIGHUP; on Windows the console's Ctrl-C and
// Ctrl-Break) sets a flag instead of ending the program. A second one ends
// it at once (on POSIX deleting the temporary files of CReplacingFile).
void CatchInterrupts();
bool InterruptRequested();

}  // namespace qel::dvavi

#endif  // DVAVI_CONSOLE_H
