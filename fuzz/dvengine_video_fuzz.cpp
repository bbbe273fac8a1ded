// libFuzzer harness of the picture decoder: mutated video segments of real
// frames decoded in every format, full size and DC picture, into buffers of
// exactly the picture size (so AddressSanitizer sees any write past them).
//
// Inputs shorter than 120000 bytes are patches over one of the fixtures'
// first frames: byte 0 picks the frame (bits 0-1: 625/50 4:2:0, 525/60
// 4:1:1, 625/50 DVCPRO25 4:1:1), byte 1 the format (bits 0-2) and flags
// (bits 3-5); then records of a 2-byte video segment number, a byte offset in
// the segment's 400 bytes, a length byte and that many bytes, so mutations
// land in the compressed macroblocks where the three passes run. Longer
// inputs are the frame itself (625/50 from 144000 bytes on, else 525/60).
// A result the decoder does not document traps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DvVideoDecoder.h"
#include "QelDvEngine.h"
#include "support/TempFile.h"

namespace {

std::vector<uint8_t> FirstFrame(const char* name, uint32_t size) {
  std::vector<uint8_t> bytes = qel::test::ReadBytes(std::string(QEL_FUZZ_DATA_DIR) + "/" + name);
  bytes.resize(size, 0);
  return bytes;
}

const std::vector<uint8_t>& Base(uint32_t which) {
  static const std::vector<uint8_t> bases[3] = {FirstFrame("pal-420-48k.dv", DVENGINE_FRAME_SIZE_625),
                                                FirstFrame("ntsc-411-48k.dv", DVENGINE_FRAME_SIZE_525),
                                                FirstFrame("pal-411-169-44k1.dv", DVENGINE_FRAME_SIZE_625)};
  return bases[which % 3];
}

constexpr uint32_t kFormats[8] = {DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_BGRA32,
                                  DVVIDEO_FORMAT_RGB24,  DVVIDEO_FORMAT_YUY2,  DVVIDEO_FORMAT_UYVY,
                                  DVVIDEO_FORMAT_GREY8,  DVVIDEO_FORMAT_STORED};

void Decode(const std::vector<uint8_t>& frame, uint32_t format, uint32_t flags) {
  const uint32_t frameSize = static_cast<uint32_t>(frame.size());
  const bool is625_50 = frameSize == DVENGINE_FRAME_SIZE_625;
  const uint32_t need = DvVideoPictureSize(format, flags, is625_50);
  std::vector<uint8_t> out(need ? need : 1);
  uint32_t size = need;
  const uint32_t r = qel::dvengine::DecodeDvVideo(frame.data(), frameSize, out.data(), &size, format, flags);
  const bool defined = r == DVENGINE_OK || r == DVENGINE_W_CONCEALED || r == DVENGINE_E_NOTDV ||
                       r == DVENGINE_E_SYSTEM || r == DVENGINE_E_FORMAT;
  if (!defined) __builtin_trap();
  if ((r == DVENGINE_OK || r == DVENGINE_W_CONCEALED) && size != need) __builtin_trap();
  // Too little room: refused, and the size needed reported.
  size = need - 1;
  const uint32_t small = qel::dvengine::DecodeDvVideo(frame.data(), frameSize, out.data(), &size, format, flags);
  if ((r == DVENGINE_OK || r == DVENGINE_W_CONCEALED) && (small != DVENGINE_E_SPACE || size != need)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> frame;
  uint32_t format, flags;
  if (size < DVENGINE_FRAME_SIZE_525) {
    frame = Base(data[0] & 3);
    format = kFormats[data[1] & 7];
    flags = (data[1] >> 3) & 7;
    const uint32_t segments = static_cast<uint32_t>(frame.size() / 12000) * 27;
    for (size_t pos = 2; pos + 4 <= size;) {
      const uint32_t seg = ((uint32_t{data[pos]} << 8) | data[pos + 1]) % segments;
      const uint32_t at = ((uint32_t{data[pos + 2]} << 1) | (data[pos + 3] >> 7)) % 400;
      size_t length = data[pos + 3] & 0x7F;
      pos += 4;
      if (length > size - pos) length = size - pos;
      if (length > 400 - at) length = 400 - at;
      const uint32_t i = seg / 27, k = seg % 27;
      uint8_t* bytes = frame.data() + 12000 * i + 80 * (7 + 5 * k + k / 3) + at;
      for (size_t n = 0; n < length; ++n) bytes[n] = data[pos + n];
      pos += length;
    }
  } else {
    frame.assign(data, data + (size >= DvStoredFrameSize(DVENGINE_FRAME_SIZE_625)));
    format = kFormats[size & 7];
    flags = (size >> 3) & 7;
  }
  Decode(frame, format, flags);
  if (format != DVVIDEO_FORMAT_STORED) Decode(frame, format, flags ^ DVVIDEO_FLAG_DC_PICTURE);
  return 0;
}
