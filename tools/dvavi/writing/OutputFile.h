// OutputFile.h - writing what dvavi produces: whole files, PNG pictures.
#ifndef DVAVI_OUTPUT_FILE_H
#define DVAVI_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

// Writes bytes to a file of that UTF-8 name, replacing it; throws Failure
// naming the file when it cannot be written in full.
void WriteWholeFile(const std::string& utf8Path, const uint8_t* data, size_t size);

// A PNG of 8-bit pixels: channels 1 (grey), 3 (RGB) or 4 (RGBA); rows
// top-down, stride bytes apart. Empty when the encoder fails.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels, int stride);

// EncodePng, then WriteWholeFile.
void WritePng(const std::string& utf8Path, const uint8_t* pixels, int width, int height, int channels, int stride);

}  // namespace qel::dvavi

#endif  // DVAVI_OUTPUT_FILE_H
