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

// The target of an output option that may be left out: the file named, or
// the standard output ("-") when none is.
inline std::string OutputOrStandard(const std::string& output) { return output.empty() ? std::string("-") : output; }

// Throws Failure "OUTPUT: cannot write the file: REASON (nothing was kept)"
// ("standard output: cannot write: REASON" there), or StopIfInterrupted's
// when the file was dropped for an interrupt.
[[noreturn]] void ThrowWriteFailure(const CReplacingFile& file);

// After Ctrl-C (InterruptRequested), throws Failure "OUTPUT: stopped
// before the file was complete" with the status of an interrupt; the
// output's CReplacingFile, dropped as the Failure unwinds, leaves nothing.
void StopIfInterrupted(const std::string& output);

// Commits the file, unless an interrupt came first (StopIfInterrupted). A
// failed commit throws as ThrowWriteFailure.
void CommitOutput(CReplacingFile& file);

// The file `name` in the folder `dir` ("" for the working folder), with
// one separator between them.
std::string JoinPath(const std::string& dir, const std::string& name);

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

// The picture files dvavi writes, known by the ending of their names.
enum class PictureKind { Png, Jpeg, Ppm };

// The kind a name ends in: ".png", ".jpg" or ".jpeg", ".ppm", in any case;
// the standard output ("-") takes PNG. Throws Failure (a wrong command
// line) naming the endings for any other name.
PictureKind PictureKindOf(const std::string& utf8Path);

// The kind a name ends in as PictureKindOf, false for a name of another
// ending and for the standard output.
bool NamedPictureKind(const std::string& utf8Path, PictureKind* kind);

// "png", "jpg", "ppm": the kinds as --format names them.
PictureKind PictureKindNamed(const std::string& name);

// The shape of one pixel: its width to its height (16:15 for a 625/50 4:3
// DV picture), 1:1 for square pixels.
struct PixelAspect {
  uint32_t width = 1;
  uint32_t height = 1;
  bool IsSquare() const { return width == height; }
};

// JPEG quality of the pictures dvavi writes: high enough that a DV
// picture's detail and its damage stay visible.
constexpr int kPictureJpegQuality = 90;

// A picture of 8-bit RGB pixels, rows top-down, stride bytes apart, in that
// kind. A PNG states a pixel aspect that is not square in a pHYs chunk and
// a JPEG in its JFIF density (both as an aspect ratio, no unit); a PPM has
// no place for it. A JPEG at jpegQuality (1 to 100). Empty when the encoder
// fails.
std::vector<uint8_t> EncodePicture(PictureKind kind, const uint8_t* rgb, int width, int height, int stride,
                                   PixelAspect aspect, int jpegQuality = kPictureJpegQuality);

// EncodePicture, then WriteWholeFile.
void WritePicture(const std::string& utf8Path, PictureKind kind, const std::vector<std::string>& inputs,
                  const uint8_t* rgb, int width, int height, int stride, PixelAspect aspect);

}  // namespace qel::dvavi

#endif  // DVAVI_OUTPUT_FILE_H
