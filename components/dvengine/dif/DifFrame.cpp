#include "dif/DifFrame.h"

#include "DvEngineResults.h"

namespace dvengine {
namespace {

// The section and DBN that block `index` (0..149) of a DIF sequence carries.
void ExpectedBlock(uint32_t index, DifSection* section, uint32_t* dbn) {
  if (index == 0) {
    *section = kSectionHeader;
    *dbn = 0;
  } else if (index < 3) {
    *section = kSectionSubcode;
    *dbn = index - 1;
  } else if (index < 6) {
    *section = kSectionVaux;
    *dbn = index - 3;
  } else if ((index - 6) % 16 == 0) {
    *section = kSectionAudio;
    *dbn = (index - 6) / 16;
  } else {
    *section = kSectionVideo;
    *dbn = (index - 7) - (index - 7) / 16;
  }
}

// Header DIF block (IEC 61834-2): ID with SCT 000, DBN 0; byte 3 b7 DSF.
bool ReadHeader(const uint8_t* frame, uint32_t sequence, bool* is625_50, uint8_t* apt) {
  const uint8_t* block = frame + SequenceOffset(sequence);
  if (!HasBlockId(block, kSectionHeader, sequence, 0)) return false;
  *is625_50 = (block[3] & 0x80) != 0;
  *apt = block[4] & 0x07;
  return true;
}

}  // namespace

uint32_t CountMisplacedBlocks(const uint8_t* frame, const DvFrameKind& kind) {
  uint32_t misplaced = 0;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    const uint8_t* block = frame + SequenceOffset(seq);
    for (uint32_t i = 0; i < kDifBlocksPerSequence; ++i, block += kDifBlockSize) {
      DifSection section;
      uint32_t dbn;
      ExpectedBlock(i, &section, &dbn);
      if (!HasBlockId(block, section, seq, dbn)) ++misplaced;
    }
  }
  return misplaced;
}

uint32_t ClassifyFrame(const uint8_t* frame, size_t size, DvFrameKind* kind) {
  if (size < kFrameSize525) return DVENGINE_E_ARGUMENT;
  const uint32_t available = size >= kFrameSize625 ? kSequences625 : kSequences525;

  // Every sequence repeats the header; the majority decides, so a header
  // lost to a dropout does not lose the frame.
  uint32_t votes625 = 0, votes525 = 0;
  uint8_t apt625 = 0, apt525 = 0;
  for (uint32_t seq = 0; seq < available; ++seq) {
    bool is625 = false;
    uint8_t apt = 0;
    if (!ReadHeader(frame, seq, &is625, &apt)) continue;
    if (is625) {
      if (votes625++ == 0) apt625 = apt;
    } else if (seq < kSequences525) {
      if (votes525++ == 0) apt525 = apt;
    }
  }
  if (votes625 == 0 && votes525 == 0) return DVENGINE_E_NOTDV;

  DvFrameKind found;
  found.is625_50 = votes625 > votes525;
  found.apt = found.is625_50 ? apt625 : apt525;
  found.sequences = SequenceCount(found.is625_50);
  if (found.sequences > available) return DVENGINE_E_SYSTEM;

  const uint32_t blocks = found.sequences * kDifBlocksPerSequence;
  if (CountMisplacedBlocks(frame, found) > blocks / 2) return DVENGINE_E_NOTDV;
  *kind = found;
  return DVENGINE_OK;
}

uint32_t CheckFrame(const uint8_t* frame, bool is625_50, DvFrameKind* kind) {
  DvFrameKind found;
  const uint32_t result = ClassifyFrame(frame, FrameSize(is625_50), &found);
  if (result != DVENGINE_OK) return result;
  if (found.is625_50 != is625_50) return DVENGINE_E_SYSTEM;
  *kind = found;
  return DVENGINE_OK;
}

}  // namespace dvengine
