// DifFrame.h - geometry and classification of one DV25 frame (IEC 61834-2,
// SMPTE 314M 25 Mbit/s).
//
// A frame is n DIF sequences of 150 DIF blocks of 80 bytes: n = 10 at 525/60
// (120000 bytes), 12 at 625/50 (144000 bytes). Every function here reads only
// inside the 12000 x n bytes of the system it is told or has found, so a
// 525/60 frame is never read beyond byte 120000.
#ifndef QEL_DVENGINE_DIF_FRAME_H
#define QEL_DVENGINE_DIF_FRAME_H

#include <cstddef>
#include <cstdint>

#include "QelDvEngine.h"

namespace qel::dvengine {

constexpr uint32_t kDifBlockSize = 80;
constexpr uint32_t kDifBlocksPerSequence = 150;
constexpr uint32_t kDifSequenceSize = kDifBlockSize * kDifBlocksPerSequence;  // 12000
constexpr uint32_t kSequences525 = 10;
constexpr uint32_t kSequences625 = 12;
constexpr uint32_t kFrameSize525 = DVENGINE_FRAME_SIZE_525;
constexpr uint32_t kFrameSize625 = DVENGINE_FRAME_SIZE_625;
static_assert(kFrameSize525 == kSequences525 * kDifSequenceSize && kFrameSize625 == kSequences625 * kDifSequenceSize,
              "a stored frame is its DIF sequences");
constexpr uint32_t kAudioBlocksPerSequence = 9;
constexpr uint32_t kVideoBlocksPerSequence = 135;
constexpr uint32_t kVauxBlocksPerSequence = 3;
constexpr uint32_t kSubcodeBlocksPerSequence = 2;

// Section type SCT, ID byte 0 b7..b5 (IEC 61834-2).
enum DifSection : uint8_t {
  kSectionHeader = 0,
  kSectionSubcode = 1,
  kSectionVaux = 2,
  kSectionAudio = 3,
  kSectionVideo = 4,
};

inline uint32_t SequenceCount(bool is625_50) { return is625_50 ? kSequences625 : kSequences525; }
inline uint32_t FrameSize(bool is625_50) { return DvStoredFrameSize(is625_50); }

// Byte offsets in the frame. Inside a sequence: header 0, subcode 1-2,
// VAUX 3-5, then nine times one audio block followed by 15 video blocks.
inline size_t SequenceOffset(uint32_t sequence) { return size_t{kDifSequenceSize} * sequence; }
inline size_t SubcodeBlockOffset(uint32_t sequence, uint32_t k) {
  return SequenceOffset(sequence) + kDifBlockSize * (1 + k);
}
inline size_t VauxBlockOffset(uint32_t sequence, uint32_t k) {
  return SequenceOffset(sequence) + kDifBlockSize * (3 + k);
}
inline size_t AudioBlockOffset(uint32_t sequence, uint32_t a) {
  return SequenceOffset(sequence) + kDifBlockSize * (6 + 16 * a);
}
inline size_t VideoBlockOffset(uint32_t sequence, uint32_t b) {
  return SequenceOffset(sequence) + kDifBlockSize * (7 + b + b / 15);
}

// True when the 3-byte DIF block ID names this section, DIF sequence
// number Dseq (ID byte 1 b7..b4) and DIF block number DBN (ID byte 2).
// FSC (byte 1 b3) must be 0: DV25 has one DIF channel.
inline bool HasBlockId(const uint8_t* block, DifSection section, uint32_t sequence, uint32_t dbn) {
  return (block[0] >> 5) == section && (block[1] >> 4) == sequence && (block[1] & 0x08) == 0 && block[2] == dbn;
}

// The same test on whole words, for loops over many blocks: bytes 0..3 of a
// block as a little-endian word (whatever the host's byte order), masked by
// kDifIdMask, equal DifIdWord(section, dbn) | DifSequenceId(sequence) exactly
// when HasBlockId holds. Byte 3 is left out of the mask; callers add its
// bits when they test them too.
constexpr uint32_t kDifIdMask = 0x00FFF8E0;  // SCT, Dseq, FSC, DBN
constexpr uint32_t DifIdWord(DifSection section, uint32_t dbn) { return (uint32_t{section} << 5) | (dbn << 16); }
constexpr uint32_t DifSequenceId(uint32_t sequence) { return sequence << 12; }
inline uint32_t LoadIdWord(const uint8_t* block) {
  return uint32_t{block[0]} | (uint32_t{block[1]} << 8) | (uint32_t{block[2]} << 16) | (uint32_t{block[3]} << 24);
}

// What a frame is, as found in its header DIF blocks.
struct DvFrameKind {
  bool is625_50 = false;  // DSF, header byte 3 b7
  uint8_t apt = 0;        // track application ID, header byte 4 b2..b0: 0 IEC 61834, else SMPTE 314M
  uint32_t sequences = 0;
  // 625/50 IEC frames carry 4:2:0 chroma; 525/60 and SMPTE 314M frames 4:1:1.
  bool Is420() const { return is625_50 && apt == 0; }
};

// Finds the system of a frame of `size` bytes (at least 120000; 144000 lets
// a 625/50 frame be found) and checks that it is well-formed DV25: the header
// blocks agree on the system and at least half of the frame's blocks carry
// the ID of their place. Blocks lost to dropouts are tolerated up to that.
// Returns DVENGINE_OK, DVENGINE_E_NOTDV, or DVENGINE_E_SYSTEM when the
// frame is 625/50 but `size` holds only a 525/60 frame.
[[nodiscard]] uint32_t ClassifyFrame(const uint8_t* frame, size_t size, DvFrameKind* kind);

// ClassifyFrame for a frame of the given system (m_frameSize bytes):
// DVENGINE_E_SYSTEM when the frame is of the other system.
[[nodiscard]] uint32_t CheckFrame(const uint8_t* frame, bool is625_50, DvFrameKind* kind);

// Number of the frame's DIF blocks whose ID does not match their place.
uint32_t CountMisplacedBlocks(const uint8_t* frame, const DvFrameKind& kind);

// The steps of ClassifyFrame, for callers that look at the blocks in a pass
// of their own. FindFrameKind is the header vote alone: DVENGINE_OK with
// *kind set, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM or DVENGINE_E_ARGUMENT.
// The frame is then refused (DVENGINE_E_NOTDV) when IsMostOfFrame(its
// misplaced blocks), which AreMostBlocksMisplaced tells. A sequence's
// misplaced blocks are those among its video blocks and the
// CountMisplacedOtherBlocks (header, subcode, VAUX and audio).
[[nodiscard]] uint32_t FindFrameKind(const uint8_t* frame, size_t size, DvFrameKind* kind);
inline bool IsMostOfFrame(uint32_t blocks, const DvFrameKind& kind) {
  return blocks > kind.sequences * kDifBlocksPerSequence / 2;
}
[[nodiscard]] bool AreMostBlocksMisplaced(const uint8_t* frame, const DvFrameKind& kind);
uint32_t CountMisplacedOtherBlocks(const uint8_t* frame, uint32_t sequence);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DIF_FRAME_H
