/*
 * Both entry points check the arguments, classify the frame and then let small readers fill a
 * record from packs and block headers. The readers loop up to kind.sequences, so they must not run
 * before ClassifyFrame has succeeded. A reader that finds no pack returns early and leaves its
 * fields at their starting values, so the record has to be initialised first. The frame facts
 * count video damage over the whole frame, while the damage record keeps it per sequence, using
 * the same ID test.
 */
#include "info/DvFrameFacts.h"

#include "CQelDvEngine.h"
#include "audio/DvAudio.h"
#include "dif/DvPacks.h"

namespace qel::dvengine {
namespace {

// Marks codes that no control pack supplied. It cannot collide with a display mode, which is
// masked to 0..7, or with the interlaced value of 0 or 1.
constexpr uint8_t kUnknownCode = 0xFF;

// Without a timecode the fields stay zero, so 00:00:00:00 is a real time only when
// DVFACTS_TIMECODE is set.
void ReadTimecode(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  DvTimecode t;
  if (!FindTimecode(frame, kind, &t)) return;
  facts->present |= DVFACTS_TIMECODE;
  facts->timecode.hours = t.hours;
  facts->timecode.minutes = t.minutes;
  facts->timecode.seconds = t.seconds;
  facts->timecode.frames = t.frames;
  facts->timecode.dropFrame = t.dropFrame ? 1 : 0;
}

void ReadRecordingTime(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  DvDateTime when;
  const DvDateSource source = FindRecordingDateTime(frame, kind, &when);
  if (source == DvDateSource::kNone) return;
  facts->present |= DVFACTS_RECORDING_TIME;
  DV_RECORDING_TIME& r = facts->recorded;
  r.year = static_cast<uint16_t>(when.year);
  r.month = static_cast<uint8_t>(when.month);
  r.day = static_cast<uint8_t>(when.day);
  r.hours = static_cast<uint8_t>(when.hour);
  r.minutes = static_cast<uint8_t>(when.minute);
  r.seconds = static_cast<uint8_t>(when.second);
  // kNone has already returned, so whatever is neither VAUX nor AAUX is reported as subcode.
  r.source = source == DvDateSource::kVaux   ? DVFACTS_FROM_VAUX
             : source == DvDateSource::kAaux ? DVFACTS_FROM_AAUX
                                             : DVFACTS_FROM_SUBCODE;
}

// Aspect, field order, interlace, copy generation and recording start from
// the control packs: VSC first, ASC where the frame has no VSC.
void ReadControl(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  // Only the presence of this pack is recorded; nothing is read from it here.
  if (FindVauxPack(frame, kind, kPackVauxSource)) facts->present |= DVFACTS_VIDEO_SOURCE;
  const uint8_t* vsc = FindVauxPack(frame, kind, kPackVauxSourceControl);
  const uint8_t* asc = FindAauxPack(frame, 0, kind.sequences, kPackAauxSourceControl);
  if (vsc) {
    facts->present |= DVFACTS_VIDEO_CONTROL;
    // The low three bits of the byte, so 0xCA gives mode 2.
    facts->displayMode = vsc[2] & 0x07;
    facts->wide = IsWideScreen(vsc, kind) ? 1 : 0;
    facts->aspect = facts->wide ? DVENGINE_ASPECT_16_9 : DVENGINE_ASPECT_4_3;
    // Field order means something only when both fields are shown, so that test comes first.
    facts->fieldOrder = !ShowsBothFields(vsc)  ? DVFACTS_FIELDS_ONE_FIELD
                        : IsFieldOneFirst(vsc) ? DVFACTS_FIELDS_BOTTOM_FIRST
                                               : DVFACTS_FIELDS_TOP_FIRST;
    facts->interlaced = IsInterlaced(vsc) ? 1 : 0;
    facts->copyGeneration = CopyGeneration(vsc);
  }
  if (asc) {
    facts->present |= DVFACTS_AUDIO_CONTROL;
    // The VSC's copy generation takes precedence, so the ASC must not overwrite it.
    if (!vsc) facts->copyGeneration = CopyGeneration(asc);
  }
  // Either pack alone can report a recording start. With neither pack the value is 0, not 0xFF, so
  // check the present bits before reading 0 as "no start".
  facts->recordingStart = (vsc && IsRecordingStart(vsc)) || (asc && IsRecordingStart(asc)) ? 1 : 0;
}

// STA (byte 3 b7..b4) of every video block in its place; blocks with
// another ID at a video place are lost.
void ReadVideoDamage(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  uint32_t flagged = 0, lost = 0;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    const uint32_t sequenceId = DifSequenceId(seq);
    for (uint32_t b = 0; b < kVideoBlocksPerSequence; ++b) {
      const uint32_t word = LoadIdWord(frame + VideoBlockOffset(seq, b));
      // STA is looked at only once the ID matches, because a block from another place says nothing
      // about this one. A block is therefore counted as lost or as flagged, not both.
      if ((word & kDifIdMask) != (DifIdWord(kSectionVideo, b) | sequenceId)) {
        ++lost;
      } else if ((word >> 28) != 0) {
        // Counts every nonzero STA, which is wider than IsFlaggedInError: STA 2 is counted here
        // although the picture decoder still uses that block.
        ++flagged;
      }
    }
  }
  // 10 x 135 = 1350 blocks for a 120000-byte frame, 12 x 135 = 1620 for a 144000-byte one.
  facts->videoBlocks = kind.sequences * kVideoBlocksPerSequence;
  facts->videoBlocksFlagged = flagged;
  facts->videoBlocksLost = lost;
}

void ReadAudio(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  for (uint32_t half = 0; half < 2; ++half) {
    AauxSource source;
    // A half without a source pack keeps its zeroed entry, and the other half is still read.
    if (!FindAauxSource(frame, kind, half, &source)) continue;
    DV_AUDIO_BLOCK_FACTS& a = facts->audio[half];
    a.sampleRate = source.sampleRate;
    a.bits = static_cast<uint8_t>(source.bits);
    // A 16-bit half carries one channel; other sample widths are counted as two.
    a.channels = source.bits == 16 ? 1 : 2;
    a.locked = source.locked ? 1 : 0;
    a.samples = source.samples;
    if (!source.HasAudio()) {
      // Rate, bits and sample count stay filled in, but errors are not counted, so errorSamples
      // remains 0.
      a.state = DVFACTS_AUDIO_NO_INFO;
      continue;
    }
    a.state = DVFACTS_AUDIO_PRESENT;
    a.errorSamples = CountErrorSamples(frame, kind, half, source.bits, source.samples);
  }
}

// Counts by incrementing, so the record must arrive zeroed.
void ReadDamageBySequence(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_DAMAGE* damage) {
  damage->sequences = kind.sequences;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    const uint32_t sequenceId = DifSequenceId(seq);
    for (uint32_t b = 0; b < kVideoBlocksPerSequence; ++b) {
      const uint32_t word = LoadIdWord(frame + VideoBlockOffset(seq, b));
      if ((word & kDifIdMask) != (DifIdWord(kSectionVideo, b) | sequenceId)) {
        ++damage->videoLost[seq];
      } else {
        // The shift leaves 0..15. Code 0 is counted too, so videoLost[seq] plus the sixteen
        // sta[seq] counts make 135.
        ++damage->sta[seq][word >> 28];
      }
    }
  }
  for (uint32_t half = 0; half < 2; ++half) {
    AauxSource source;
    if (!FindAauxSource(frame, kind, half, &source) || !source.HasAudio()) continue;
    // Both halves add to the same audioErrorBlocks array.
    CountErrorBlocks(frame, kind, half, source.bits, source.samples, damage->audioErrorBlocks);
  }
}

}  // namespace

DV_FRAME_FACTS UnknownFrameFacts() {
  DV_FRAME_FACTS facts{};
  facts.size = sizeof(DV_FRAME_FACTS);
  facts.aspect = DVENGINE_ASPECT_4_3;
  facts.displayMode = kUnknownCode;
  facts.fieldOrder = DVFACTS_FIELDS_UNKNOWN;
  facts.interlaced = kUnknownCode;
  facts.copyGeneration = kUnknownCode;
  return facts;
}

void ReadFrameFacts(const uint8_t* frame, const DvFrameKind& kind, DV_FRAME_FACTS* facts) {
  // Readers work on a local record, so the caller's is replaced in one assignment and keeps
  // nothing from an earlier frame.
  DV_FRAME_FACTS out = UnknownFrameFacts();
  out.is625_50 = kind.is625_50 ? 1 : 0;
  ReadTimecode(frame, kind, &out);
  ReadRecordingTime(frame, kind, &out);
  ReadControl(frame, kind, &out);
  ReadVideoDamage(frame, kind, &out);
  ReadAudio(frame, kind, &out);
  *facts = out;
}

uint32_t DescribeFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts, uint32_t factsSize) {
  // A larger factsSize is accepted, but only sizeof(DV_FRAME_FACTS) bytes are written.
  if (!frame || !facts || factsSize < sizeof(DV_FRAME_FACTS)) return DVENGINE_E_ARGUMENT;
  if (frameSize != kFrameSize525 && frameSize != kFrameSize625) return DVENGINE_E_ARGUMENT;
  DvFrameKind kind;
  const uint32_t result = ClassifyFrame(frame, frameSize, &kind);
  if (result != DVENGINE_OK) {
    *facts = UnknownFrameFacts();
    // Failures other than the system mismatch are folded into DVENGINE_E_NOTDV.
    return result == DVENGINE_E_SYSTEM ? DVENGINE_E_SYSTEM : DVENGINE_E_NOTDV;
  }
  ReadFrameFacts(frame, kind, facts);
  return DVENGINE_OK;
}

uint32_t DescribeFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                             uint32_t damageSize) {
  if (!frame || !damage || damageSize < sizeof(DV_FRAME_DAMAGE)) return DVENGINE_E_ARGUMENT;
  if (frameSize != kFrameSize525 && frameSize != kFrameSize625) return DVENGINE_E_ARGUMENT;
  DV_FRAME_DAMAGE out{};
  out.size = sizeof(DV_FRAME_DAMAGE);
  DvFrameKind kind;
  const uint32_t result = ClassifyFrame(frame, frameSize, &kind);
  if (result != DVENGINE_OK) {
    *damage = out;
    return result == DVENGINE_E_SYSTEM ? DVENGINE_E_SYSTEM : DVENGINE_E_NOTDV;
  }
  ReadDamageBySequence(frame, kind, &out);
  *damage = out;
  return DVENGINE_OK;
}

}  // namespace qel::dvengine
