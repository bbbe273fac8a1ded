// The blank frame: every DIF block with the ID of its place; the header
// with the system (DSF) and the track application ID; subcode, VAUX and
// audio blocks without packs (0xFF), so no audio is described; every video
// block one macroblock of flat black: each block just its DC and an end of
// block.
#include "dv/BlankDvFrame.h"

#include <cstring>

namespace qel::dv {
namespace {

constexpr uint32_t kBlockBytes = 80;
constexpr uint32_t kBlocksPerSequence = 150;

// Bytes 0..2 of a DIF block: SCT, reserved 1, arbitrary 0111; Dseq, FSC 0,
// FSP 1, reserved 11; DBN.
void WriteId(uint8_t* block, uint8_t section, uint32_t sequence, uint32_t dbn) {
  block[0] = static_cast<uint8_t>((section << 5) | 0x17);
  block[1] = static_cast<uint8_t>((sequence << 4) | 0x07);
  block[2] = static_cast<uint8_t>(dbn);
}

// Block start bytes of Y0..Y3, Cr, Cb in a video DIF block. Each header is
// DC (9 bits), mode 0, class 0, then the end-of-block code 0110.
constexpr uint32_t kBlockStart[6] = {4, 18, 32, 46, 60, 70};
constexpr int32_t kBlackDc = 2 * (16 - 128);  // DC = 2 (mean - 128): luma 16
constexpr int32_t kNeutralDc = 0;             // chroma 128

void WriteBlockHeader(uint8_t* at, int32_t dc) {
  const uint32_t word = ((static_cast<uint32_t>(dc) & 0x1FF) << 7) | 0x6;
  at[0] = static_cast<uint8_t>(word >> 8);
  at[1] = static_cast<uint8_t>(word);
}

}  // namespace

void MakeBlankDvFrame(uint8_t* frame, bool is625_50, bool is420) {
  const uint32_t sequences = is625_50 ? 12 : 10;
  std::memset(frame, 0xFF, size_t{sequences} * kBlocksPerSequence * kBlockBytes);
  const uint8_t apt = is625_50 && !is420 ? 1 : 0;
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    uint8_t* s = frame + size_t{seq} * kBlocksPerSequence * kBlockBytes;
    WriteId(s, 0, seq, 0);
    s[3] = is625_50 ? 0xBF : 0x3F;  // DSF, reserved
    s[4] = static_cast<uint8_t>(0xF8 | apt);
    s[5] = s[6] = s[7] = static_cast<uint8_t>(0x78 | apt);  // TF 0 and AP1..AP3
    for (uint32_t k = 0; k < 2; ++k) WriteId(s + kBlockBytes * (1 + k), 1, seq, k);
    for (uint32_t k = 0; k < 3; ++k) WriteId(s + kBlockBytes * (3 + k), 2, seq, k);
    for (uint32_t a = 0; a < 9; ++a) WriteId(s + kBlockBytes * (6 + 16 * a), 3, seq, a);
    for (uint32_t b = 0; b < 135; ++b) {
      uint8_t* v = s + kBlockBytes * (7 + b + b / 15);
      std::memset(v, 0, kBlockBytes);
      WriteId(v, 4, seq, b);
      v[3] = 0x00;  // STA 0, QNO 0
      for (uint32_t k = 0; k < 6; ++k) WriteBlockHeader(v + kBlockStart[k], k < 4 ? kBlackDc : kNeutralDc);
    }
  }
}

}  // namespace qel::dv
