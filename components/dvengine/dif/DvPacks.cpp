#include "dif/DvPacks.h"

namespace qel::dvengine {
namespace {

constexpr uint32_t kVauxPacksPerBlock = 15;
constexpr uint32_t kSyncBlocksPerSubcode = 6;

// Two BCD digits; the tens digit masked to `tensBits`. False for a digit
// above 9 (0xF is "not recorded").
bool Bcd(uint8_t byte, uint8_t tensMask, int* value) {
  const int units = byte & 0x0F;
  const int tens = (byte >> 4) & tensMask;
  if (units > 9 || tens > 9) return false;
  *value = tens * 10 + units;
  return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + doe - 719468;
}

bool FindPair(const uint8_t* frame, const DvFrameKind& kind, bool vaux, uint8_t dateType, uint8_t timeType,
              int64_t* seconds) {
  const uint8_t* date = vaux ? FindVauxPack(frame, kind, dateType) : FindSubcodePack(frame, kind, dateType);
  const uint8_t* time = vaux ? FindVauxPack(frame, kind, timeType) : FindSubcodePack(frame, kind, timeType);
  return date && time && DecodeRecordingTime(date, time, seconds);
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
      if (HasBlockId(block, kSectionAudio, seq, a) && block[3] == type) return block + 3;
    }
  }
  return nullptr;
}

const uint8_t* FindSubcodePack(const uint8_t* frame, const DvFrameKind& kind, uint8_t type) {
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t k = 0; k < kSubcodeBlocksPerSequence; ++k) {
      const uint8_t* block = frame + SubcodeBlockOffset(seq, k);
      if (!HasBlockId(block, kSectionSubcode, seq, k)) continue;
      for (uint32_t j = 0; j < kSyncBlocksPerSubcode; ++j) {
        const uint8_t* pack = block + 6 + 8 * j;
        if (pack[0] == type) return pack;
      }
    }
  }
  return nullptr;
}

bool IsWideScreen(const uint8_t* vscPack, const DvFrameKind& kind) {
  const uint8_t disp = vscPack[2] & 0x07;
  return disp == 0x02 || (disp == 0x07 && kind.apt == 0);
}

bool DecodeRecordingTime(const uint8_t* datePack, const uint8_t* timePack, int64_t* seconds) {
  int day, month, year, second, minute, hour;
  if (!Bcd(datePack[2], 0x3, &day) || !Bcd(datePack[3], 0x1, &month) || !Bcd(datePack[4], 0xF, &year) ||
      !Bcd(timePack[2], 0x7, &second) || !Bcd(timePack[3], 0x7, &minute) || !Bcd(timePack[4], 0x3, &hour)) {
    return false;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || second > 59 || minute > 59 || hour > 23) return false;
  year += year >= 90 ? 1900 : 2000;
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

bool FindRecordingTime(const uint8_t* frame, const DvFrameKind& kind, int64_t* seconds) {
  if (FindPair(frame, kind, true, kPackVauxRecDate, kPackVauxRecTime, seconds)) return true;
  const uint8_t* date = FindAauxPack(frame, 0, kind.sequences, kPackAauxRecDate);
  const uint8_t* time = FindAauxPack(frame, 0, kind.sequences, kPackAauxRecTime);
  if (date && time && DecodeRecordingTime(date, time, seconds)) return true;
  return FindPair(frame, kind, false, kPackVauxRecDate, kPackVauxRecTime, seconds);
}

}  // namespace qel::dvengine
