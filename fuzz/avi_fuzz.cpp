// libFuzzer harness over the AVI reader: the input is a whole file, read
// in memory. When the open succeeds every query and a spread of frame and audio reads run, into
// buffers of exactly the size each read may fill, so AddressSanitizer sees a
// byte written past them. A result the reader does not document traps.
//
// Seeds: fuzz/corpus/avi, made by make_avi_seeds (fuzz/make_avi_seeds.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "avi/CDvAviReader.h"

namespace {

using qel::fuzz::Check;

void ReadFrame(CDvAviReader& reader, uint32_t frame) {
  std::vector<uint8_t> buffer(reader.GetFrameSize());
  const bool read = reader.ReadFrameChunk(frame, buffer.data());
  Check(!read || frame < reader.GetFrameCount());
}

void ReadAudio(CDvAviReader& reader, uint64_t first, uint64_t count, uint32_t blockSize) {
  std::vector<uint8_t> buffer(static_cast<size_t>(count * blockSize) + 1);
  uint64_t n = count;
  if (reader.ReadAudioSamples(first, &n, buffer.data()))
    Check(n <= count);
  else
    Check(n == 0 || n == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CDvAviReader reader;
  if (!reader.OpenMemory(data, size)) {
    Check(reader.GetFrameCount() == 0 && !reader.ReopenHandle());
    return 0;
  }
  const uint32_t frames = reader.GetFrameCount();
  Check(frames != 0);
  Check(reader.GetFrameSize() == 120000 || reader.GetFrameSize() == 144000);
  Check(reader.GetAviIndexType() == 1 || reader.GetAviIndexType() == 2);
  static_cast<void>(reader.IsDvType1());
  for (uint32_t f : {0u, frames - 1, frames / 2, frames, UINT32_MAX}) ReadFrame(reader, f);

  uint8_t format[40];
  const bool audio = reader.GetAudioFormat(format);
  const uint32_t blockSize = (static_cast<uint32_t>(format[2] | format[3] << 8) * (format[14] | format[15] << 8)) >> 3;
  const uint64_t samples = reader.GetAudioSampleCount();
  if (audio && blockSize != 0 && blockSize <= 64) {  // buffers of at most 2 MB
    // Sequential reads through the cursor, then jumps.
    for (uint64_t at = 0, step = 1; at < samples && step < 100000; at += step, step = step * 3 + 1)
      ReadAudio(reader, at, step, blockSize);
    ReadAudio(reader, samples / 2, 2000, blockSize);
    ReadAudio(reader, samples > 5 ? samples - 5 : 0, 10, blockSize);
    ReadAudio(reader, samples, 1, blockSize);
    ReadAudio(reader, UINT64_MAX / blockSize, 1, blockSize);
  }
  reader.ReleaseHandle();
  ReadFrame(reader, 0);
  Check(reader.ReopenHandle());
  ReadFrame(reader, frames - 1);
  return 0;
}
