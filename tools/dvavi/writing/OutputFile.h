// OutputFile.h - writing what dvavi produces: whole files, PNG pictures.
#ifndef DVAVI_OUTPUT_FILE_H
#define DVAVI_OUTPUT_FILE_H

#include "console/ReplacingFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

// Every file dvavi writes is a CReplacingFile: it replaces its target only
// when complete, and never one of the inputs (the command's input files,
// under any name).

// Throws Failure "OUTPUT: cannot write the file: REASON (nothing was kept)",
// or StopIfInterrupted's when the file was dropped for an interrupt.
[[noreturn]] void ThrowWriteFailure(const CReplacingFile& file);

// After Ctrl-C (InterruptRequested), throws Failure "OUTPUT: stopped
// before the file was complete" with the status of an interrupt; the
// output's CReplacingFile, dropped as the Failure unwinds, leaves nothing.
void StopIfInterrupted(const std::string& output);

// Commits the file, unless an interrupt came first (StopIfInterrupted). A
// failed commit throws as ThrowWriteFailure.
void CommitOutput(CReplacingFile& file);

// Writes bytes to a file of that UTF-8 name, replacing it; throws Failure
// naming the file when it cannot be written in full.
void WriteWholeFile(const std::string& utf8Path, const std::vector<std::string>& inputs, const uint8_t* data,
                    size_t size);

// A PNG of 8-bit pixels: channels 1 (grey), 3 (RGB) or 4 (RGBA); rows
// top-down, stride bytes apart. Empty when the encoder fails.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels, int stride);

// EncodePng, then WriteWholeFile.
void WritePng(const std::string& utf8Path, const std::vector<std::string>& inputs, const uint8_t* pixels, int width,
              int height, int channels, int stride);

}  // namespace qel::dvavi

#endif  // DVAVI_OUTPUT_FILE_H
