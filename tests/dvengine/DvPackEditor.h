// DvPackEditor.h - changes packs and blocks of a DV frame for the codec's
// tests (IEC 61834-2 positions: VAUX packs at 3 + 5p of VAUX blocks 3-5,
// the AAUX pack at bytes 3-7 of each audio block, subcode packs at 6 + 8j of
// subcode blocks 1-2).
#ifndef QEL_TESTS_DVENGINE_DV_PACK_EDITOR_H
#define QEL_TESTS_DVENGINE_DV_PACK_EDITOR_H

#include <cstdint>
#include <functional>
#include <vector>

#include "QelDvEngine.h"

namespace qel::test::dv {

inline uint32_t Sequences(const std::vector<uint8_t>& frame) {
  return frame.size() >= DVENGINE_FRAME_SIZE_625 ? 12 : 10;
}
inline uint8_t* Block(std::vector<uint8_t>& frame, uint32_t seq, uint32_t index) {
  return frame.data() + 12000 * seq + 80 * index;
}
inline uint8_t* VideoBlock(std::vector<uint8_t>& frame, uint32_t seq, uint32_t b) {
  return Block(frame, seq, 7 + b + b / 15);
}

// Calls edit on every pack of `type`, wherever packs sit; returns how many.
inline int EditPacks(std::vector<uint8_t>& frame, uint8_t type, const std::function<void(uint8_t*)>& edit) {
  int edited = 0;
  auto visit = [&](uint8_t* pack) {
    if (pack[0] == type) {
      edit(pack);
      ++edited;
    }
  };
  for (uint32_t seq = 0; seq < Sequences(frame); ++seq) {
    for (uint32_t k = 0; k < 3; ++k)
      for (uint32_t p = 0; p < 15; ++p) visit(Block(frame, seq, 3 + k) + 3 + 5 * p);
    for (uint32_t a = 0; a < 9; ++a) visit(Block(frame, seq, 6 + 16 * a) + 3);
    for (uint32_t k = 0; k < 2; ++k)
      for (uint32_t j = 0; j < 6; ++j) visit(Block(frame, seq, 1 + k) + 6 + 8 * j);
  }
  return edited;
}

// Recording time packs (0x63 VAUX/subcode, 0x53 AAUX): seconds PC2,
// minutes PC3, hours PC4, BCD below the flag bits.
inline void SetRecordingTime(std::vector<uint8_t>& frame, int h, int m, int s) {
  auto set = [&](uint8_t* p) {
    p[2] = static_cast<uint8_t>(0x80 | ((s / 10) << 4) | (s % 10));
    p[3] = static_cast<uint8_t>(0x80 | ((m / 10) << 4) | (m % 10));
    p[4] = static_cast<uint8_t>(0xC0 | ((h / 10) << 4) | (h % 10));
  };
  EditPacks(frame, 0x63, set);
  EditPacks(frame, 0x53, set);
}

}  // namespace qel::test::dv

#endif  // QEL_TESTS_DVENGINE_DV_PACK_EDITOR_H
