/*
 * Fills a DV_DIF_BLOCKS report with one entry per DIF block of a frame: where it belongs, whether
 * it is there, and what damage it shows. DescribeDifBlocks checks its arguments, zeroes the report
 * and classifies the frame, then ReadBlocks makes one pass over all places. The audio results, and
 * on request the video decoding check, are merged into the same entries afterwards. Those later
 * steps only add state bits, so they must follow the pass that first assigns the state.
 */
#include "info/DvBlockFacts.h"

#include <cstring>

#include "audio/DvAudio.h"
#include "dif/DvPacks.h"
#include "video/DvCodeCheck.h"
#include "video/DvConcealment.h"

namespace qel::dvengine {
namespace {

constexpr uint32_t kSyncBlocksPerSubcode = 6;
constexpr uint32_t kVauxPacksPerBlock = 15;

// The section and the number in it of place p (0..149) of a sequence:
// header 0, subcode 1-2, VAUX 3-5, then an audio block and 15 video blocks,
// nine times.
void PlaceOf(uint32_t p, DifSection* section, uint32_t* number) {
  if (p == 0) {
    *section = kSectionHeader, *number = 0;
  } else if (p < 3) {
    *section = kSectionSubcode, *number = p - 1;
  } else if (p < 6) {
    *section = kSectionVaux, *number = p - 3;
  } else if ((p - 6) % 16 == 0) {
    *section = kSectionAudio, *number = (p - 6) / 16;
  } else {
    // Video blocks counted with the audio blocks between them, so one is taken off per 16: p = 21
    // gives q = 14 and number 14, p = 22 is audio block 1, and p = 23 gives q = 16 and number 15.
    const uint32_t q = p - 7;  // b + b / 15 for video block b
    *section = kSectionVideo, *number = q - q / 16;
  }
}

// `step` is the distance in bytes between pack starts, which lets packs lie apart: subcode passes
// 8, so its packs start at bytes 6, 14, up to 46 of the block.
uint32_t CountImpossiblePacks(const uint8_t* first, uint32_t packs, uint32_t step, bool is625_50) {
  uint32_t errors = 0;
  for (uint32_t j = 0; j < packs; ++j) errors += IsImpossiblePack(first + step * j, is625_50);
  return errors;
}

// Pack errors of a control block in its place.
uint32_t ControlBlockErrors(const uint8_t* block, DifSection section, const DvFrameKind& kind) {
  switch (section) {
    case kSectionHeader:  // the system and track application every header must give alike
      // Each field that disagrees with the frame's kind counts one, so a header yields 0, 1 or 2.
      return uint32_t{((block[3] >> 7) != 0) != kind.is625_50} + uint32_t{(block[4] & 0x07) != kind.apt};
    case kSectionSubcode: return CountImpossiblePacks(block + 6, kSyncBlocksPerSubcode, 8, kind.is625_50);
    case kSectionVaux: return CountImpossiblePacks(block + 3, kVauxPacksPerBlock, kPackSize, kind.is625_50);
    default: return 0;
  }
}

// An odd STA gives FLAGGED, an even one other than 0 REPLACED: 0xF is flagged, 0xA replaced.
uint8_t VideoState(uint8_t sta) {
  if (sta == 0) return 0;
  return (sta & 1) ? DVBLOCK_FLAGGED : DVBLOCK_REPLACED;
}

void ReadAudioHalves(const uint8_t* frame, const DvFrameKind& kind, DV_DIF_BLOCKS* out) {
  for (uint32_t half = 0; half < 2; ++half) {
    DV_DIF_AUDIO_HALF& h = out->audio[half];
    // Set before the search, so a half without a source pack keeps 0xFF, while its other fields
    // stay 0 from the caller's memset.
    h.audioMode = 0xFF;
    AauxSource source;
    if (!FindAauxSource(frame, kind, half, &source)) continue;
    h.sampleRate = source.sampleRate;
    h.bits = static_cast<uint8_t>(source.bits);
    h.audioMode = source.audioMode;
    h.locked = source.locked ? 1 : 0;
    h.samples = source.samples;
    h.state = source.HasAudio() ? DVFACTS_AUDIO_PRESENT : DVFACTS_AUDIO_NO_INFO;
    if (!source.HasAudio()) continue;
    // Indexed by the sequence's number in the whole frame, not in the half; only this half's rows
    // are read below.
    AudioBlockSlots slots[kSequences625][kAudioBlocksPerSequence];
    CountAudioBlockSlots(frame, kind, half, source.bits, source.samples, slots);
    const uint32_t halfSeqs = kind.sequences / 2;
    for (uint32_t seq = halfSeqs * half; seq < halfSeqs * (half + 1); ++seq) {
      for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
        const AudioBlockSlots& s = slots[seq][a];
        // The inverse of PlaceOf for audio: block 2 is at place 6 + 32 = 38.
        DV_DIF_BLOCK& b = out->block[seq * kDifBlocksPerSequence + 6 + 16 * a];
        b.audioSlots = s.used;
        b.audioErrorSlots = s.damaged;
        if (s.damaged > 0) b.state |= DVBLOCK_AUDIO_ERRORS;
        if (s.IsSilent()) b.state |= DVBLOCK_AUDIO_SILENT;
      }
    }
  }
}

void ReadBlocks(const uint8_t* frame, const DvFrameKind& kind, uint32_t flags, DV_DIF_BLOCKS* out) {
  out->sequences = kind.sequences;
  out->blocks = kind.sequences * kDifBlocksPerSequence;
  out->flags = flags;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t p = 0; p < kDifBlocksPerSequence; ++p) {
      const uint8_t* block = frame + SequenceOffset(seq) + size_t{kDifBlockSize} * p;
      DifSection section;
      uint32_t number;
      PlaceOf(p, &section, &number);
      DV_DIF_BLOCK& b = out->block[seq * kDifBlocksPerSequence + p];
      b.section = section;
      b.sequence = static_cast<uint8_t>(seq);
      b.number = static_cast<uint8_t>(number);
      // Section, sequence and number are already filled in; a misplaced block keeps state 0 here
      // and its contents are not examined.
      if (!HasBlockId(block, section, seq, number)) continue;
      b.state = DVBLOCK_IN_PLACE;
      if (section == kSectionVideo) {
        b.sta = block[3] >> 4;
        b.state |= VideoState(b.sta);
      } else if (section != kSectionAudio) {
        const uint32_t errors = ControlBlockErrors(block, section, kind);
        b.packErrors = static_cast<uint8_t>(errors);
        if (errors > 0) b.state |= DVBLOCK_PACK_ERRORS;
      }
    }
  }
  // Has to come after the loop, whose plain assignment of DVBLOCK_IN_PLACE would wipe the audio
  // bits.
  ReadAudioHalves(frame, kind, out);
  // An audio block not in place records nothing, whatever its half says.
  for (uint32_t i = 0; i < out->blocks; ++i) {
    DV_DIF_BLOCK& b = out->block[i];
    // With audioSlots at 0, as in a half without audio, there is nothing to lose and the block
    // stays unmarked.
    if (b.section == kSectionAudio && !(b.state & DVBLOCK_IN_PLACE) && b.audioSlots > 0) {
      b.state |= DVBLOCK_AUDIO_ERRORS | DVBLOCK_AUDIO_SILENT;
    }
  }
  if (flags & DVBLOCKS_DECODE_VIDEO) {
    bool undecodable[kSequences625 * kVideoBlocksPerSequence];
    video::FindUndecodableVideoBlocks(frame, kind, undecodable);
    for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
      for (uint32_t v = 0; v < kVideoBlocksPerSequence; ++v) {
        if (undecodable[seq * kVideoBlocksPerSequence + v]) {
          // Place of video block v, stepping over the audio blocks: v = 14 is at 21, v = 15 at 23.
          out->block[seq * kDifBlocksPerSequence + 7 + v + v / 15].state |= DVBLOCK_UNDECODABLE;
        }
      }
    }
  }
}

}  // namespace

uint32_t DescribeDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags, DV_DIF_BLOCKS* blocks,
                           uint32_t blocksSize) {
  // A larger blocksSize is accepted, but only sizeof(DV_DIF_BLOCKS) bytes are cleared. Argument
  // errors return before the report is touched.
  if (!frame || !blocks || blocksSize < sizeof(DV_DIF_BLOCKS)) return DVENGINE_E_ARGUMENT;
  if (frameSize != kFrameSize525 && frameSize != kFrameSize625) return DVENGINE_E_ARGUMENT;
  if ((flags & ~uint32_t{DVBLOCKS_DECODE_VIDEO}) != 0) return DVENGINE_E_ARGUMENT;
  // ReadBlocks and ReadAudioHalves write only the fields that apply and rely on the rest being 0.
  std::memset(blocks, 0, sizeof(DV_DIF_BLOCKS));
  blocks->size = sizeof(DV_DIF_BLOCKS);
  DvFrameKind kind;
  const uint32_t result = ClassifyFrame(frame, frameSize, &kind);
  // Every failure except DVENGINE_E_SYSTEM is reported as DVENGINE_E_NOTDV; the report then holds
  // only its size.
  if (result != DVENGINE_OK) return result == DVENGINE_E_SYSTEM ? DVENGINE_E_SYSTEM : DVENGINE_E_NOTDV;
  ReadBlocks(frame, kind, flags, blocks);
  return DVENGINE_OK;
}

}  // namespace qel::dvengine
