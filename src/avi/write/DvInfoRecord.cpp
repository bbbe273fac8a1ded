/*
 * Builds a DVINFO record by searching a frame's DIF blocks for six source and control packs and
 * copying their payloads to fixed places. DvInfoOfFrame splits the frame into sequences, the two
 * Find functions return a pointer into the frame or null, and PutPayload turns either into four
 * bytes.
 */
#include "avi/write/DvInfoRecord.h"

#include <cstddef>
#include <cstring>

namespace qel::avi::writer {
namespace {

constexpr uint32_t kBlockBytes = 80;
constexpr uint32_t kSequenceBlocks = 150;
constexpr uint32_t kSequenceBytes = kBlockBytes * kSequenceBlocks;
// Section types of the DIF block ID (byte 0, b7..b5).
constexpr uint8_t kSectionVaux = 2;
constexpr uint8_t kSectionAudio = 3;
constexpr uint8_t kPackAauxSource = 0x50, kPackAauxControl = 0x51;
constexpr uint8_t kPackVauxSource = 0x60, kPackVauxControl = 0x61;

const uint8_t* Block(const uint8_t* frame, uint32_t sequence, uint32_t index) {
  return frame + (size_t{sequence} * kSequenceBlocks + index) * kBlockBytes;
}

bool IsSection(const uint8_t* block, uint8_t section) { return (block[0] >> 5) == section; }

// Packs are looked for in every slot, since writers place them differently;
// a block whose ID names another section is not a pack's place.
const uint8_t* FindAauxPack(const uint8_t* frame, uint32_t first, uint32_t end, uint8_t type) {
  for (uint32_t s = first; s < end; ++s) {
    for (uint32_t a = 0; a < 9; ++a) {
      // Audio blocks sit at 6, 22, and so on up to 134 within the sequence's 150; the pack follows
      // the 3-byte block ID.
      const uint8_t* block = Block(frame, s, 6 + 16 * a);  // one audio block after every 15 video blocks
      if (IsSection(block, kSectionAudio) && block[3] == type) return block + 3;
    }
  }
  return nullptr;
}

const uint8_t* FindVauxPack(const uint8_t* frame, uint32_t sequences, uint8_t type) {
  for (uint32_t s = 0; s < sequences; ++s) {
    for (uint32_t v = 0; v < 3; ++v) {
      // The three VAUX blocks are 3 to 5, each with 15 packs of 5 bytes, the last starting at byte
      // 73.
      const uint8_t* block = Block(frame, s, 3 + v);
      if (!IsSection(block, kSectionVaux)) continue;
      for (uint32_t p = 0; p < 15; ++p) {
        if (block[3 + 5 * p] == type) return block + 3 + 5 * p;
      }
    }
  }
  return nullptr;
}

void PutPayload(const uint8_t* pack, uint8_t* field) {
  if (pack) {
    // Skips the pack's type byte.
    std::memcpy(field, pack + 1, 4);
  } else {
    std::memset(field, 0xFF, 4);
  }
}

}  // namespace

void DvInfoOfFrame(const uint8_t* frame, uint32_t size, uint8_t (&dvInfo)[kDvInfoBytes]) {
  std::memset(dvInfo, 0, sizeof dvInfo);
  // A null frame gives 0 sequences, so no search reads it. 144000 bytes give 12 sequences, with
  // halves 0 to 5 and 6 to 11.
  const uint32_t sequences = frame ? size / kSequenceBytes : 0;
  const uint32_t half = sequences / 2;
  PutPayload(FindAauxPack(frame, 0, half, kPackAauxSource), dvInfo + 0);
  PutPayload(FindAauxPack(frame, 0, half, kPackAauxControl), dvInfo + 4);
  PutPayload(FindAauxPack(frame, half, sequences, kPackAauxSource), dvInfo + 8);
  PutPayload(FindAauxPack(frame, half, sequences, kPackAauxControl), dvInfo + 12);
  PutPayload(FindVauxPack(frame, sequences, kPackVauxSource), dvInfo + 16);
  PutPayload(FindVauxPack(frame, sequences, kPackVauxControl), dvInfo + 20);
}

}  // namespace qel::avi::writer
