// libFuzzer harness over every operation of the DV codec on mutated frames.
//
// Inputs shorter than kPatchModeLimit are patches over a well-formed base
// frame, so small inputs reach deep: byte 0 picks the base (bits 0-1: 625/50
// 16-bit, 525/60 16-bit, 625/50 12-bit four channels, 525/60 12-bit two
// channels) and the picture format (bits 2-4); then records of a 3-byte
// offset, a length byte and that many bytes. Longer inputs are the frame
// itself: 625/50 from 144000 bytes on, else 525/60, cut or zero-padded, so
// the raw fixtures (tests/data/*.dv) seed it as they are. Any result the
// operations do not document, or a write past an output buffer, traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DvEngineOperations.h"
#include "QelDvEngine.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

constexpr size_t kPatchModeLimit = 4096;

struct BaseFrames {
  std::vector<uint8_t> frame[4];
  IQelDvEngine* engine = nullptr;
};

std::vector<uint8_t> FirstFrame(const char* name, uint32_t size) {
  std::vector<uint8_t> bytes = qel::test::ReadBytes(std::string(QEL_FUZZ_DATA_DIR) + "/" + name);
  bytes.resize(size, 0);
  return bytes;
}

void WriteTwelveBit(std::vector<uint8_t>& frame, bool is625, bool four) {
  qel::test::DvAudioFrameFormat format;
  format.is625_50 = is625;
  format.sampleRate = 32000;
  format.samples = is625 ? 1280 : 1068;
  std::vector<uint16_t> codes(format.samples);
  for (uint32_t n = 0; n < format.samples; ++n) codes[n] = static_cast<uint16_t>((n * 37) & 0xFFF);
  qel::test::WriteDvAudio12(frame.data(), format, codes.data(), codes.data(), four ? codes.data() : nullptr,
                          four ? codes.data() : nullptr);
}

const BaseFrames& Bases() {
  static const BaseFrames bases = [] {
    BaseFrames b;
    b.frame[0] = FirstFrame("pal-420-48k.dv", DVENGINE_FRAME_SIZE_625);
    b.frame[1] = FirstFrame("ntsc-411-48k.dv", DVENGINE_FRAME_SIZE_525);
    b.frame[2] = b.frame[0];
    WriteTwelveBit(b.frame[2], true, true);
    b.frame[3] = b.frame[1];
    WriteTwelveBit(b.frame[3], false, false);
    b.engine = CreateQelDvEngine();
    return b;
  }();
  return bases;
}

constexpr uint32_t kFormats[8] = {0, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_YUY2,
                                  DVVIDEO_FORMAT_GREY8, DVVIDEO_FORMAT_RGB24, DVVIDEO_FORMAT_UYVY,
                                  DVVIDEO_FORMAT_BGRA32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const BaseFrames& bases = Bases();
  const bool patches = size < kPatchModeLimit;
  const std::vector<uint8_t>& base = bases.frame[patches ? data[0] & 3 : size >= DVENGINE_FRAME_SIZE_625 ? 0 : 1];
  const uint32_t format = kFormats[patches ? (data[0] >> 2) & 7 : size & 7];
  std::vector<uint8_t> frame = base;
  if (patches) {
    for (size_t pos = 1; pos + 4 <= size;) {
      const size_t offset = ((size_t{data[pos]} << 16) | (size_t{data[pos + 1]} << 8) | data[pos + 2]) % frame.size();
      size_t length = data[pos + 3];
      pos += 4;
      if (length > size - pos) length = size - pos;
      if (length > frame.size() - offset) length = frame.size() - offset;
      std::memcpy(frame.data() + offset, data + pos, length);
      pos += length;
    }
  } else {
    std::memset(frame.data(), 0, frame.size());
    std::memcpy(frame.data(), data, size < frame.size() ? size : frame.size());
  }
  // An exact-size copy, so a read past the frame is caught.
  const std::vector<uint8_t> exact(frame);
  const qel::test::dv::FrameResults r =
      qel::test::dv::RunAllOperations(bases.engine, exact.data(), base.data(), static_cast<uint32_t>(exact.size()), format);
  if (!r.resultsKnown || !r.guardsIntact) __builtin_trap();
  return 0;
}
