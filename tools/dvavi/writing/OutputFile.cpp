#include "writing/OutputFile.h"

#include "console/Console.h"
#include "console/Failure.h"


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

void ThrowWriteFailure(const CReplacingFile& file) {
  if (file.WasInterrupted()) StopIfInterrupted(file.Target());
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
  if (!stbi_write_png_to_func(AppendBytes, &png, width, height, channels, pixels, stride)) png.clear();
  return png;
}

void WritePng(const std::string& utf8Path, const std::vector<std::string>& inputs, const uint8_t* pixels, int width,
              int height, int channels, int stride) {
  const std::vector<uint8_t> png = EncodePng(pixels, width, height, channels, stride);
  if (png.empty()) throw Failure(utf8Path + ": cannot encode the PNG picture");
  WriteWholeFile(utf8Path, inputs, png.data(), png.size());
}

}  // namespace qel::dvavi
