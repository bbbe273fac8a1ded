/*
 * Finds and decodes the small packs a DV frame carries beside picture and sound: recording date
 * and time, timecode and display format. The finders walk the VAUX, audio or subcode blocks, skip
 * a block whose ID does not match its place, and return a pointer into the caller's frame, or
 * nullptr. The decoders check BCD digits and ranges, and write their result only on success.
 * FindRecordingDateTime tries its sources in turn, while FindTimecode lets all copies vote. No
 * state is kept between calls; the DvFrameKind must already fit the frame, since its sequence
 * count bounds the walks.
 */
#include "dif/DvPacks.h"

namespace qel::dvengine {
namespace {

constexpr uint32_t kVauxPacksPerBlock = 15;
constexpr uint32_t kSyncBlocksPerSubcode = 6;
// Two-digit years from here on are 19xx, below it 20xx: the pivot most
// readers of these packs use (a frame whose packs were left at the Unix
// epoch, "70", reads as 1970 as they show it).
constexpr int kFirstYearOf1900s = 69;

// Two BCD digits; the tens digit masked to `tensBits`. False for a digit
// above 9 (0xF is "not recorded").
bool Bcd(uint8_t byte, uint8_t tensMask, int* value) {
  const int units = byte & 0x0F;
  // The mask drops flag bits that share the byte with the tens digit: 0x52 with mask 0x3 gives
  // tens 1, units 2, so 12.
  const int tens = (byte >> 4) & tensMask;
  if (units > 9 || tens > 9) return false;
  *value = tens * 10 + units;
  return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so that a leap day falls at the end of its year; January and
  // February belong to the year before.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  // Day of the March-based year: April 1 is (153 * 1 + 2) / 5 = 31, after March's 31 days.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, 146097 days; 719468 moves day 0 to 1970-01-01. That date has era 4, yoe
  // 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return int64_t{era} * 146097 + doe - 719468;
}

// Both packs must come from the same area, VAUX or subcode, and only the first of each type is
// tried. The subcode search uses the VAUX type codes too.
bool FindPair(const uint8_t* frame, const DvFrameKind& kind, bool vaux, DvDateTime* when) {
  const uint8_t* date =
      vaux ? FindVauxPack(frame, kind, kPackVauxRecDate) : FindSubcodePack(frame, kind, kPackVauxRecDate);
  const uint8_t* time =
      vaux ? FindVauxPack(frame, kind, kPackVauxRecTime) : FindSubcodePack(frame, kind, kPackVauxRecTime);
  return date && time && DecodeRecordingDateTime(date, time, when);
}

// Calls visit(pack) on the packs of the subcode sync blocks in their place,
// in frame order, while it returns true.
template <typename Visit>
void VisitSubcodePacks(const uint8_t* frame, const DvFrameKind& kind, Visit visit) {
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t k = 0; k < kSubcodeBlocksPerSequence; ++k) {
      const uint8_t* block = frame + SubcodeBlockOffset(seq, k);
      if (!HasBlockId(block, kSectionSubcode, seq, k)) continue;
      for (uint32_t j = 0; j < kSyncBlocksPerSubcode; ++j) {
        // Sync blocks are 8 bytes apart and the first pack starts at byte 6, so the six packs
        // start at bytes 6 to 46. A false from visit ends the whole walk, not just this block.
        if (!visit(block + 6 + 8 * j)) return;
      }
    }
  }
}

}  // namespace

const uint8_t* FindVauxPack(const uint8_t* frame, const DvFrameKind& kind, uint8_t type) {
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t k = 0; k < kVauxBlocksPerSequence; ++k) {
      const uint8_t* block = frame + VauxBlockOffset(seq, k);
      if (!HasBlockId(block, kSectionVaux, seq, k)) continue;
      for (uint32_t p = 0; p < kVauxPacksPerBlock; ++p) {
        const uint8_t* pack = block + 3 + kPackSize * p;
        if (pack[0] == type) return pack;
      }
    }
  }
  return nullptr;
}

const uint8_t* FindAauxPack(const uint8_t* frame, uint32_t firstSequence, uint32_t endSequence, uint8_t type) {
  for (uint32_t seq = firstSequence; seq < endSequence; ++seq) {
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* block = frame + AudioBlockOffset(seq, a);
      // One pack per audio block, right after the 3-byte ID. The sequence range is half-open, so a
      // caller can search one half of the frame.
      if (HasBlockId(block, kSectionAudio, seq, a) && block[3] == type) return block + 3;
    }
  }
  return nullptr;
}

const uint8_t* FindSubcodePack(const uint8_t* frame, const DvFrameKind& kind, uint8_t type) {
  const uint8_t* found = nullptr;
  VisitSubcodePacks(frame, kind, [&](const uint8_t* pack) {
    if (pack[0] == type) found = pack;
    return found == nullptr;
  });
  return found;
}

bool IsWideScreen(const uint8_t* vscPack, const DvFrameKind& kind) {
  const uint8_t disp = vscPack[2] & 0x07;
  // Code 2 means wide in either kind of frame, code 7 only when apt is 0.
  return disp == 0x02 || (disp == 0x07 && kind.apt == 0);
}

bool DecodeRecordingDateTime(const uint8_t* datePack, const uint8_t* timePack, DvDateTime* when) {
  int day, month, year, second, minute, hour;
  if (!Bcd(datePack[2], 0x3, &day) || !Bcd(datePack[3], 0x1, &month) || !Bcd(datePack[4], 0xF, &year) ||
      !Bcd(timePack[2], 0x7, &second) || !Bcd(timePack[3], 0x7, &minute) || !Bcd(timePack[4], 0x3, &hour)) {
    return false;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || second > 59 || minute > 59 || hour > 23) return false;
  // Reached only when every field has passed, so a failed attempt leaves *when untouched for the
  // next source.
  when->year = year + (year >= kFirstYearOf1900s ? 1900 : 2000);
  when->month = month;
  when->day = day;
  when->hour = hour;
  when->minute = minute;
  when->second = second;
  return true;
}

int64_t DateTimeSeconds(const DvDateTime& when) {
  // The recorded clock is taken as it stands, with no time zone applied. The day count is 64-bit,
  // which keeps the product from overflowing an int.
  return DaysFromCivil(when.year, when.month, when.day) * 86400 + when.hour * 3600 + when.minute * 60 + when.second;
}

DvDateSource FindRecordingDateTime(const uint8_t* frame, const DvFrameKind& kind, DvDateTime* when) {
  // Order of preference: VAUX, then AAUX, then subcode. A source whose packs are absent or do not
  // decode falls through to the next.
  if (FindPair(frame, kind, true, when)) return DvDateSource::kVaux;
  const uint8_t* date = FindAauxPack(frame, 0, kind.sequences, kPackAauxRecDate);
  const uint8_t* time = FindAauxPack(frame, 0, kind.sequences, kPackAauxRecTime);
  if (date && time && DecodeRecordingDateTime(date, time, when)) return DvDateSource::kAaux;
  if (FindPair(frame, kind, false, when)) return DvDateSource::kSubcode;
  return DvDateSource::kNone;
}

bool FindRecordingTime(const uint8_t* frame, const DvFrameKind& kind, int64_t* seconds) {
  DvDateTime when;
  if (FindRecordingDateTime(frame, kind, &when) == DvDateSource::kNone) return false;
  *seconds = DateTimeSeconds(when);
  return true;
}

bool DecodeTimecode(const uint8_t* pack, bool is625_50, DvTimecode* timecode) {
  int frames, seconds, minutes, hours;
  if (!Bcd(pack[1], 0x3, &frames) || !Bcd(pack[2], 0x7, &seconds) || !Bcd(pack[3], 0x7, &minutes) ||
      !Bcd(pack[4], 0x3, &hours)) {
    return false;
  }
  if (frames >= (is625_50 ? 25 : 30) || seconds > 59 || minutes > 59 || hours > 23) return false;
  DvTimecode t;
  t.hours = static_cast<uint8_t>(hours);
  t.minutes = static_cast<uint8_t>(minutes);
  t.seconds = static_cast<uint8_t>(seconds);
  t.frames = static_cast<uint8_t>(frames);
  // Bit 6 of the frames byte, outside the tens mask, is read as drop-frame at 525/60 only; at
  // 625/50 the flag stays false.
  t.dropFrame = !is625_50 && (pack[1] & 0x40) != 0;
  *timecode = t;
  return true;
}

bool IsImpossiblePack(const uint8_t* pack, bool is625_50) {
  // The value bytes a pack of the type uses; all of them 0xFF leave it unrecorded.
  uint32_t first = 1;
  switch (pack[0]) {
    case kPackTimecode: break;
    // Byte 1 of date and time packs is not decoded, so it has no say in whether the pack is
    // unrecorded.
    case kPackAauxRecDate: case kPackVauxRecDate: case kPackAauxRecTime: case kPackVauxRecTime: first = 2; break;
    default: return false;
  }
  bool unrecorded = true;
  for (uint32_t i = first; i < kPackSize; ++i) unrecorded = unrecorded && pack[i] == 0xFF;
  // Must come before the digit checks, which would refuse 0xFF and report an empty pack as
  // impossible.
  if (unrecorded) return false;
  int a, b, c;
  switch (pack[0]) {
    case kPackTimecode: {
      DvTimecode t;
      return !DecodeTimecode(pack, is625_50, &t);
    }
    case kPackAauxRecDate: case kPackVauxRecDate:
      return !Bcd(pack[2], 0x3, &a) || !Bcd(pack[3], 0x1, &b) || !Bcd(pack[4], 0xF, &c) || a < 1 || a > 31 ||
             b < 1 || b > 12;
    // Only the two time types get here; the first switch has returned for types not handled.
    default:
      return !Bcd(pack[2], 0x7, &a) || !Bcd(pack[3], 0x7, &b) || !Bcd(pack[4], 0x3, &c) || a > 59 || b > 59 ||
             c > 23;
  }
}

bool FindTimecode(const uint8_t* frame, const DvFrameKind& kind, DvTimecode* timecode) {
  // Room for 12 * 2 * 6 = 144 packs, every subcode slot of the larger system, so found[count]
  // stays in bounds.
  constexpr uint32_t kMaxSlots = kSequences625 * kSubcodeBlocksPerSequence * kSyncBlocksPerSubcode;
  DvTimecode found[kMaxSlots];
  uint32_t count = 0;
  VisitSubcodePacks(frame, kind, [&](const uint8_t* pack) {
    if (pack[0] == kPackTimecode && DecodeTimecode(pack, kind.is625_50, &found[count])) ++count;
    return true;
  });
  if (count == 0) return false;
  // Usually every copy agrees: then the first has every vote.
  uint32_t agreeing = 1;
  while (agreeing < count && found[agreeing] == found[0]) ++agreeing;
  // The leading run may undercount found[0], but a later copy of it is then counted in full by the
  // loop. With A A B B B the run gives A 2 votes; B gets 3, more than 5 / 2, and the search stops.
  uint32_t best = 0, bestVotes = agreeing;
  for (uint32_t i = agreeing; i < count && bestVotes <= count / 2; ++i) {
    uint32_t votes = 0;
    for (uint32_t j = 0; j < count; ++j) votes += found[j] == found[i];
    if (votes > bestVotes) best = i, bestVotes = votes;
  }
  *timecode = found[best];
  return true;
}

}  // namespace qel::dvengine
