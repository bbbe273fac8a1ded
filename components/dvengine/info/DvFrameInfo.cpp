/*
 * Answers two questions about a DV frame from its headers and packs, without decoding the picture:
 * what its video and audio formats are, and whether it passes a given check. DescribeFrame finds
 * the system itself and fills a local record before copying it out; QueryFrameProperty is told the
 * system and returns only a result code. Both first need a valid DvFrameKind, because it steers
 * the later lookups.
 */
#include "info/DvFrameInfo.h"

#include "CQelDvEngine.h"
#include "audio/DvAudio.h"
#include "dif/DifFrame.h"
#include "dif/DvPacks.h"

namespace qel::dvengine {
namespace {

constexpr uint32_t kPictureWidth = 720;
constexpr uint32_t kChannelMaskStereo = 0x3;  // SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT

// Video DIF blocks whose STA (byte 3 b7..b4) is not 0000: concealed or in
// error. Only blocks in their place are looked at.
bool HasFlaggedVideoBlock(const uint8_t* frame, const DvFrameKind& kind) {
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t b = 0; b < kVideoBlocksPerSequence; ++b) {
      const uint8_t* block = frame + VideoBlockOffset(seq, b);
      // A misplaced block is passed over, as its STA says nothing about this place;
      // CountMisplacedBlocks covers those in the intact query.
      if (HasBlockId(block, kSectionVideo, seq, b) && (block[3] >> 4) != 0) return true;
    }
  }
  return false;
}

}  // namespace

uint32_t DescribeFrame(const uint8_t* frame, DV_FRAME_INFO* info) {
  DvFrameKind kind;
  const uint32_t result = ClassifyFrame(frame, kFrameSize625, &kind);
  // Every failure becomes this one code, whereas QueryFrameProperty hands on CheckFrame's own
  // result.
  if (result != DVENGINE_OK) return DVENGINE_E_NOTDV;
  // The VAUX source pack's STYPE is not looked at: the header and blocks
  // found are DV25's, and decks and camcorders write other values there.

  DV_FRAME_INFO out{};
  out.is625_50 = kind.is625_50 ? 1 : 0;
  out.frameRate = kind.is625_50 ? 25 : 30000;
  out.frameScale = kind.is625_50 ? 1 : 1001;
  out.videoParam1 = kPictureWidth;
  out.videoParam2 = kind.is625_50 ? 576 : 480;
  const uint8_t* vsc = FindVauxPack(frame, kind, kPackVauxSourceControl);
  // A frame without this pack is described as 4:3.
  out.videoParam3 = vsc && IsWideScreen(vsc, kind) ? DVENGINE_ASPECT_16_9 : DVENGINE_ASPECT_4_3;
  out.videoParam4 = kind.Is420() ? DVENGINE_CHROMA_420 : DVENGINE_CHROMA_411;

  DvAudioStreams streams;
  DescribeAudio(frame, kind, &streams);
  out.audioStreamCount = streams.count;
  for (uint32_t i = 0; i < streams.count; ++i) {
    const DvAudioStream& s = streams.stream[i];
    DV_AUDIO_INFO& a = out.audio[i];
    a.channels = s.channels;
    a.sampleRate = s.sampleRate;
    a.bitsPerSample = s.bits;
    a.bitRate = s.sampleRate * s.channels * s.bits;
    // The division drops the fraction: 48000 Hz gives 48000 * 1 / 25 = 1920 samples for 625/50,
    // but 48000 * 1001 / 30000 = 1601.6, stored as 1601, for 525/60.
    a.samplesPerFrame = static_cast<uint32_t>(uint64_t{s.sampleRate} * out.frameScale / out.frameRate);
    a.channelMask = kChannelMaskStereo;
  }
  *info = out;
  return DVENGINE_OK;
}

uint32_t QueryFrameProperty(const uint8_t* frame, uint32_t query, uint32_t argument, bool is625_50) {
  if (query > DVENGINE_QUERY_AUDIO) return DVENGINE_E_ARGUMENT;
  DvFrameKind kind;
  const uint32_t result = CheckFrame(frame, is625_50, &kind);
  if (result != DVENGINE_OK) return result;
  switch (query) {
    case DVENGINE_QUERY_INTACT:
      return CountMisplacedBlocks(frame, kind) == 0 && !HasFlaggedVideoBlock(frame, kind) ? DVENGINE_OK
                                                                                           : DVENGINE_E_DAMAGED;
    case DVENGINE_QUERY_AUDIO:
      return CheckAudioStream(frame, kind, argument);
    // The remaining queries ask for no more than the CheckFrame already passed.
    default:
      return DVENGINE_OK;
  }
}

}  // namespace qel::dvengine
