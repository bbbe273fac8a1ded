// DvPacks.h - the 5-byte packs of a DV frame (IEC 61834-4): where they sit
// and the fields the codec uses.
//
// A pack is PC0 (its type) and PC1..PC4. Packs are found by scanning their
// slots for the wanted type, since writers place them differently; only
// blocks whose DIF block ID matches their place are scanned.
#ifndef QEL_DVENGINE_DV_PACKS_H
#define QEL_DVENGINE_DV_PACKS_H

#include <cstdint>

#include "dif/DifFrame.h"

namespace qel::dvengine {

enum DvPackType : uint8_t {
  kPackTimecode = 0x13,           // TTC, subcode
  kPackAauxSource = 0x50,         // AS
  kPackAauxSourceControl = 0x51,  // ASC
  kPackAauxRecDate = 0x52,
  kPackAauxRecTime = 0x53,
  kPackVauxSource = 0x60,         // VS
  kPackVauxSourceControl = 0x61,  // VSC
  kPackVauxRecDate = 0x62,
  kPackVauxRecTime = 0x63,
  kPackNoInfo = 0xFF,
};

constexpr uint32_t kPackSize = 5;

// First pack of `type` in the VAUX blocks (15 slots each at bytes 3 + 5p),
// sequence after sequence; null when there is none.
const uint8_t* FindVauxPack(const uint8_t* frame, const DvFrameKind& kind, uint8_t type);

// First pack of `type` in the audio blocks (one slot each, bytes 3..7) of
// sequences [firstSequence, endSequence); null when there is none.
const uint8_t* FindAauxPack(const uint8_t* frame, uint32_t firstSequence, uint32_t endSequence, uint8_t type);

// First pack of `type` in the subcode sync blocks (six per subcode block,
// the pack at bytes 6 + 8j); null when there is none.
const uint8_t* FindSubcodePack(const uint8_t* frame, const DvFrameKind& kind, uint8_t type);

// VSC DISP (PC2 b2..b0): 010 is 16:9; 111 is 16:9 in IEC 61834 streams.
bool IsWideScreen(const uint8_t* vscPack, const DvFrameKind& kind);

// VS STYPE (PC3 b4..b0): 00000 is 25 Mbit/s standard definition.
inline bool IsDv25Source(const uint8_t* vsPack) { return (vsPack[3] & 0x1F) == 0; }

// REC ST (PC2 b7) of a VSC or ASC pack: 0 marks the recording's start.
inline bool IsRecordingStart(const uint8_t* controlPack) { return (controlPack[2] & 0x80) == 0; }

// CGMS (PC1 b7..b6) of a VSC or ASC pack: the copy generation.
inline uint8_t CopyGeneration(const uint8_t* controlPack) { return controlPack[1] >> 6; }

// VSC PC3: FF (b7) both fields shown, FS (b6) field 1 first, IL (b4)
// interlaced.
inline bool ShowsBothFields(const uint8_t* vscPack) { return (vscPack[3] & 0x80) != 0; }
inline bool IsFieldOneFirst(const uint8_t* vscPack) { return (vscPack[3] & 0x40) != 0; }
inline bool IsInterlaced(const uint8_t* vscPack) { return (vscPack[3] & 0x10) != 0; }

// The time code of a pack 0x13 (SMPTE 12M in PC1..PC4, BCD below the flag
// bits). False for "not recorded" (a digit 0xF) or impossible values.
struct DvTimecode {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  bool dropFrame = false;  // DF, PC1 b6, 525/60 only
  bool operator==(const DvTimecode& o) const {
    return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames &&
           dropFrame == o.dropFrame;
  }
};
[[nodiscard]] bool DecodeTimecode(const uint8_t* pack, bool is625_50, DvTimecode* timecode);

// The frame's time code: the value most of the valid 0x13 packs of its
// subcode blocks carry (a frame holds up to 144 copies, of which a damaged
// frame may mix two). False when none is valid.
[[nodiscard]] bool FindTimecode(const uint8_t* frame, const DvFrameKind& kind, DvTimecode* timecode);

// A recording date and time as the packs give it.
struct DvDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
enum class DvDateSource { kNone, kVaux, kAaux, kSubcode };

// Date pack (day PC2, month PC3, year PC4) and time pack (seconds PC2,
// minutes PC3, hours PC4), BCD. False for unrecorded (all ones) or
// impossible values. Two-digit years 69..99 are 19xx, 00..68 20xx.
[[nodiscard]] bool DecodeRecordingDateTime(const uint8_t* datePack, const uint8_t* timePack, DvDateTime* when);

// The frame's recording date and time: packs 0x62/0x63 in VAUX, else
// 0x52/0x53 in AAUX, else 0x62/0x63 in subcode. kNone when no valid pair
// is recorded.
DvDateSource FindRecordingDateTime(const uint8_t* frame, const DvFrameKind& kind, DvDateTime* when);

// A time code, recording date or recording time pack (0x13, 0x52, 0x53,
// 0x62, 0x63) holding values no recording has: a field out of range, or a
// digit above 9 where the pack is not left unrecorded (all its value bytes
// 0xFF). Packs of other types are never impossible here.
[[nodiscard]] bool IsImpossiblePack(const uint8_t* pack, bool is625_50);

// Seconds since 1970-01-01 on the camera's clock.
int64_t DateTimeSeconds(const DvDateTime& when);

// FindRecordingDateTime as seconds on a continuous scale.
[[nodiscard]] bool FindRecordingTime(const uint8_t* frame, const DvFrameKind& kind, int64_t* seconds);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_PACKS_H
