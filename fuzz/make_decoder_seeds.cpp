// Writes the seeds of decoder_fuzz: short type-1 and type-2 AVI files whose
// frames are real DV frames of the fixtures in tests/data, so the fuzzer
// starts from files that describe, decode and sound.
//
// Usage: make_decoder_seeds OUTPUT-FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

using namespace qel::test;

namespace {

std::vector<uint8_t> ReadFrame(const std::string& file, uint32_t frame, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return {};
  const bool ok = std::fseek(f, static_cast<long>(frame) * static_cast<long>(size), SEEK_SET) == 0 &&
                  std::fread(bytes.data(), 1, size, f) == size;
  std::fclose(f);
  return ok ? bytes : std::vector<uint8_t>{};
}

bool Write(const std::string& folder, const char* name, AviLayout layout, const std::string& dv) {
  const uint32_t size = DvFrameSize(layout.system);
  layout.frameData = [dv, size](uint32_t frame) { return ReadFrame(dv, frame, size); };
  const std::vector<uint8_t> bytes = AviBuilder(layout).Build();
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_decoder_seeds OUTPUT-FOLDER\n");
    return 2;
  }
  const std::string out = argv[1], data = QEL_FUZZ_DATA_DIR;
  AviLayout type1;
  type1.kind = AviKind::Type1;
  type1.system = DvSystem::System525_60;
  type1.frameCount = 2;
  AviLayout type2;
  type2.kind = AviKind::Type2;
  type2.system = DvSystem::System625_50;
  type2.frameCount = 1;
  type2.writeOpenDml = true;
  const bool ok = Write(out, "type1-ntsc-2frames.avi", type1, data + "/ntsc-411-48k.dv") &&
                  Write(out, "type2-pal-opendml.avi", type2, data + "/pal-420-48k.dv");
  if (!ok) std::fprintf(stderr, "make_decoder_seeds: cannot write the seeds into %s\n", out.c_str());
  return ok ? 0 : 1;
}
