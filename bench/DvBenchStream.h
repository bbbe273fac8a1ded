// DvBenchStream.h - a raw DV file (frames back to back) in memory, for the
// codec's benchmarks.
#ifndef QEL_BENCH_DV_BENCH_STREAM_H
#define QEL_BENCH_DV_BENCH_STREAM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QelDvEngine.h"

struct DvBenchStream {
  std::vector<uint8_t> bytes;
  uint32_t frameSize = 0;
  uint32_t frames = 0;
  const uint8_t* Frame(uint32_t i) const { return bytes.data() + size_t{frameSize} * i; }
};

// frameSize 0: taken from the first frame's DSF (header byte 3 b7).
inline DvBenchStream LoadDvBenchStream(const std::string& path, uint32_t frameSize = 0) {
  DvBenchStream s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.bytes.insert(s.bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  s.frameSize = frameSize                                   ? frameSize
                : s.bytes.size() > 3 && (s.bytes[3] & 0x80) ? DVENGINE_FRAME_SIZE_625
                                                            : DVENGINE_FRAME_SIZE_525;
  s.frames = static_cast<uint32_t>(s.bytes.size() / s.frameSize);
  return s;
}

#endif  // QEL_BENCH_DV_BENCH_STREAM_H
