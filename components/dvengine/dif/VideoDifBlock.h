// VideoDifBlock.h - one video DIF block: the compressed macroblock it
// carries (IEC 61834-2 video section data, the compressed macroblock;
// SMPTE 314M the same for DVCPRO25). The one place that knows where its
// fields lie; the segment decoder, the DC picture and the frame difference
// read them through it.
//
// 80 bytes: the block ID (bytes 0-2), STA and QNO (byte 3), then the areas
// of the six DCT blocks Y0, Y1, Y2, Y3 (14 bytes each), Cr, Cb (10 bytes
// each). Each area starts with a 12-bit header - DC (9 bits, two's
// complement), m0 (1 bit), class (2 bits) - followed by its AC codes.
#ifndef QEL_DVENGINE_DIF_VIDEO_DIF_BLOCK_H
#define QEL_DVENGINE_DIF_VIDEO_DIF_BLOCK_H

#include <cstdint>

#include "dif/DifFrame.h"

namespace qel::dvengine {

constexpr uint32_t kDctBlocksPerMacroblock = 6;  // Y0 Y1 Y2 Y3 Cr Cb
// Byte offsets of each DCT block's area in the DIF block, and of its end.
inline constexpr uint8_t kDctAreaStart[kDctBlocksPerMacroblock] = {4, 18, 32, 46, 60, 70};
inline constexpr uint8_t kDctAreaEnd[kDctBlocksPerMacroblock] = {18, 32, 46, 60, 70, 80};
constexpr uint32_t kDctAreaHeaderBits = 12;  // DC, m0, class

class VideoDifBlock {
 public:
  // block: 80 readable bytes.
  explicit VideoDifBlock(const uint8_t* block) : m_block(block) {}

  const uint8_t* Bytes() const { return m_block; }
  // SCT (ID byte 0 b7..b5) names the video section: the block carries a picture.
  bool IsVideo() const { return (m_block[0] >> 5) == kSectionVideo; }
  // STA (byte 3 b7..b4): 0000 when the recorder found the macroblock intact.
  uint32_t Status() const { return m_block[3] >> 4; }
  // QNO (byte 3 b3..b0): quantisation number of all six DCT blocks.
  uint32_t QuantisationNumber() const { return m_block[3] & 0x0F; }

  // The header fields of DCT block b (0..5).
  // DC: -256..255, twice the block's mean less 128 (2-4-8 blocks alike).
  int32_t Dc(uint32_t b) const {
    const uint32_t w = HeaderWord(b);
    return static_cast<int32_t>(w >> 7) - ((w & 0x8000) ? 512 : 0);
  }
  // m0: the block was transformed by the 2-4-8 DCT (else the 8-8 DCT).
  bool Is248(uint32_t b) const { return (HeaderWord(b) >> 6) & 1; }
  // Class number c1 c0: the quantisation step row, with QNO.
  uint32_t ClassNumber(uint32_t b) const { return (HeaderWord(b) >> 4) & 3; }

 private:
  uint32_t HeaderWord(uint32_t b) const {
    return (uint32_t{m_block[kDctAreaStart[b]]} << 8) | m_block[kDctAreaStart[b] + 1];
  }
  const uint8_t* m_block;
};

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DIF_VIDEO_DIF_BLOCK_H
