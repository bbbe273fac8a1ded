/*
 * Encodes pixels as PNG, JPEG or PPM bytes in memory and writes finished buffers through a
 * CReplacingFile, which takes its target name only at Commit. A picture passes from EncodePicture,
 * which adds a pixel aspect by editing the encoder's bytes, to WriteWholeFile, so an encoding
 * failure comes up before the output is opened. Encoders report failure as an empty vector, which
 * the picture-writing functions turn into a Failure. Failed writes end in ThrowWriteFailure and
 * commits pass through CommitOutput, and both look for an interrupt first.
 */
#include "writing/OutputFile.h"

#include "console/Console.h"
#include "console/Failure.h"

#include <cctype>
#include <cstring>

#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace qel::dvavi {
namespace {

// The encoder hands over its output in pieces over many calls, so this appends to the vector
// passed as context and must not clear it.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size > 0) out->insert(out->end(), bytes, bytes + size);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A pHYs chunk after IHDR, which the encoder writes first (8 bytes of
// signature, then the 25 bytes of the IHDR chunk); it must come before the
// image data. Pixels per unit: a pixel's width is 1/x, its height 1/y, so
// the aspect's width goes into y and its height into x; unit 0, a ratio.
void InsertPhys(std::vector<uint8_t>& png, PixelAspect aspect) {
  constexpr size_t kAfterIhdr = 8 + 25;
  if (png.size() < kAfterIhdr) return;
  std::vector<uint8_t> chunk;
  // The length counts only the 9 data bytes, two 32-bit densities and the unit byte, not the type
  // or the CRC.
  PutBe32(chunk, 9);
  chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
  PutBe32(chunk, aspect.height);
  PutBe32(chunk, aspect.width);
  chunk.push_back(0);
  // The CRC covers type and data but not the length, hence the 4 bytes skipped: 13 of the 17 bytes
  // so far.
  PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
  png.insert(png.begin() + kAfterIhdr, chunk.begin(), chunk.end());
}

// The JFIF header the encoder writes: FF D8, APP0 of 16 bytes, "JFIF\0",
// version 1.1, units at 13, densities at 14 and 16. Units 0: the densities
// are the pixel's aspect, height per width, as PNG's.
void SetJfifAspect(std::vector<uint8_t>& jpeg, PixelAspect aspect) {
  // The size test has to come first, as the others read the buffer; 18 bytes are enough because
  // index 17 is the highest one touched.
  if (jpeg.size() < 18 || jpeg[3] != 0xE0 || std::memcmp(&jpeg[6], "JFIF", 5) != 0) return;
  if (aspect.width > 0xFFFFu || aspect.height > 0xFFFFu) return;
  jpeg[13] = 0;
  // Big-endian, and patched in place because JFIF has no checksum to renew: an aspect of 16:15
  // gives 00 0F 00 10.
  jpeg[14] = static_cast<uint8_t>(aspect.height >> 8);
  jpeg[15] = static_cast<uint8_t>(aspect.height);
  jpeg[16] = static_cast<uint8_t>(aspect.width >> 8);
  jpeg[17] = static_cast<uint8_t>(aspect.width);
}

// Only the name's characters are lowered, so the ending must be passed in lower case.
bool EndsWith(const std::string& name, const char* ending) {
  const size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[name.size() - n + i];
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) return false;
  }
  return true;
}

}  // namespace

void ThrowWriteFailure(const CReplacingFile& file) {
  // Comes first so that an interrupted write reports the interrupt and its exit status; when no
  // interrupt is requested, the call returns and the write error is thrown.
  if (file.WasInterrupted()) StopIfInterrupted(file.Target());
  if (file.ToStandardOutput()) throw Failure("standard output: cannot write: " + file.ErrorText());
  throw Failure(file.Target() + ": cannot write the file: " + file.ErrorText() + " (nothing was kept)");
}

void StopIfInterrupted(const std::string& output) {
  if (InterruptRequested()) {
    throw Failure(output + ": stopped before the file was complete (nothing was kept)", EXIT_INTERRUPTED);
  }
}

void CommitOutput(CReplacingFile& file) {
  StopIfInterrupted(file.Target());
  if (!file.Commit()) ThrowWriteFailure(file);
}

void WriteWholeFile(const std::string& utf8Path, const std::vector<std::string>& inputs, const uint8_t* data,
                    size_t size) {
  CReplacingFile file(utf8Path, inputs);
  if (!file.Append(data, size)) ThrowWriteFailure(file);
  CommitOutput(file);
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels, int stride) {
  std::vector<uint8_t> png;
  // A failing encoder may already have delivered some bytes; clearing them keeps an empty vector
  // as the sign of failure.
  if (!stbi_write_png_to_func(AppendBytes, &png, width, height, channels, pixels, stride)) png.clear();
  return png;
}

void WritePng(const std::string& utf8Path, const std::vector<std::string>& inputs, const uint8_t* pixels, int width,
              int height, int channels, int stride) {
  const std::vector<uint8_t> png = EncodePng(pixels, width, height, channels, stride);
  if (png.empty()) throw Failure(utf8Path + ": cannot encode the PNG picture");
  WriteWholeFile(utf8Path, inputs, png.data(), png.size());
}

bool NamedPictureKind(const std::string& utf8Path, PictureKind* kind) {
  if (EndsWith(utf8Path, ".png")) *kind = PictureKind::Png;
  else if (EndsWith(utf8Path, ".jpg") || EndsWith(utf8Path, ".jpeg")) *kind = PictureKind::Jpeg;
  else if (EndsWith(utf8Path, ".ppm")) *kind = PictureKind::Ppm;
  else return false;
  return true;
}

PictureKind PictureKindOf(const std::string& utf8Path) {
  PictureKind kind = PictureKind::Png;
  // The standard output skips the second test and keeps the Png set above; NamedPictureKind
  // changes kind only when it returns true.
  if (IsStandardOutput(utf8Path) || NamedPictureKind(utf8Path, &kind)) return kind;
  throw Failure(utf8Path + ": the name says no picture kind: end it in .png, .jpg (or .jpeg) or .ppm", EXIT_USAGE);
}

PictureKind PictureKindNamed(const std::string& name) {
  if (name == "jpg") return PictureKind::Jpeg;
  if (name == "ppm") return PictureKind::Ppm;
  return PictureKind::Png;
}

std::vector<uint8_t> EncodePicture(PictureKind kind, const uint8_t* rgb, int width, int height, int stride,
                                   PixelAspect aspect, int jpegQuality) {
  std::vector<uint8_t> out;
  // Rows may be padded but may not overlap: 720 pixels need a stride of at least 2160.
  if (width <= 0 || height <= 0 || stride < width * 3) return out;
  switch (kind) {
    case PictureKind::Png:
      out = EncodePng(rgb, width, height, 3, stride);
      if (!out.empty() && !aspect.IsSquare()) InsertPhys(out, aspect);
      return out;
    case PictureKind::Jpeg: {
      // The encoder takes rows packed, without a stride.
      std::vector<uint8_t> packed;
      const uint8_t* rows = rgb;
      if (stride != width * 3) {
        // Padding is dropped here: at 720 pixels and a stride of 2176, each row loses its last 16
        // bytes.
        packed.resize(static_cast<size_t>(width) * 3 * height);
        for (int y = 0; y < height; ++y)
          std::memcpy(&packed[static_cast<size_t>(y) * width * 3], rgb + static_cast<size_t>(y) * stride, width * 3u);
        rows = packed.data();
      }
      if (!stbi_write_jpg_to_func(AppendBytes, &out, width, height, 3, rows, jpegQuality)) out.clear();
      if (!out.empty() && !aspect.IsSquare()) SetJfifAspect(out, aspect);
      return out;
    }
    case PictureKind::Ppm: {
      // A text header, then the rows without padding: 720 x 576 gives 15 header bytes and 1244160
      // of pixels.
      const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
      out.assign(header.begin(), header.end());
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb + static_cast<size_t>(y) * stride;
        out.insert(out.end(), row, row + static_cast<size_t>(width) * 3);
      }
      return out;
    }
  }
  return out;
}

void WritePicture(const std::string& utf8Path, PictureKind kind, const std::vector<std::string>& inputs,
                  const uint8_t* rgb, int width, int height, int stride, PixelAspect aspect) {
  const std::vector<uint8_t> bytes = EncodePicture(kind, rgb, width, height, stride, aspect);
  if (bytes.empty()) throw Failure(utf8Path + ": cannot encode the picture");
  WriteWholeFile(utf8Path, inputs, bytes.data(), bytes.size());
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  // Either slash counts as a separator already there: "out" and "out/" both give "out/a.png".
  return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

}  // namespace qel::dvavi
