#include "writing/OutputFile.h"

#include "console/Console.h"
#include "console/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace qel::dvavi {
namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size > 0) out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

void WriteWholeFile(const std::string& utf8Path, const uint8_t* data, size_t size) {
  std::FILE* file = OpenFile(utf8Path, "wb");
  if (!file) throw Failure(utf8Path + ": cannot create the file: " + std::strerror(errno));
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) throw Failure(utf8Path + ": cannot write the file (disk full?)");
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels, int stride) {
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(AppendBytes, &png, width, height, channels, pixels, stride)) png.clear();
  return png;
}

void WritePng(const std::string& utf8Path, const uint8_t* pixels, int width, int height, int channels, int stride) {
  const std::vector<uint8_t> png = EncodePng(pixels, width, height, channels, stride);
  if (png.empty()) throw Failure(utf8Path + ": cannot encode the PNG picture");
  WriteWholeFile(utf8Path, png.data(), png.size());
}

}  // namespace qel::dvavi
