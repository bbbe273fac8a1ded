// DvEngineOperations.h - every codec operation on one frame, with the
// results a caller may see, for the damage and thread tests (and the fuzz
// harness's checks): the frame is read in a buffer of exactly its system's
// size, outputs land in buffers with guard bytes behind them.
#ifndef QEL_TESTS_DVENGINE_DV_ENGINE_OPERATIONS_H
#define QEL_TESTS_DVENGINE_DV_ENGINE_OPERATIONS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "CQelDvEngine.h"
#include "QelDvEngine.h"

namespace qel::test::dv {

// What one frame gave; equal for equal frames whatever thread ran it.
struct FrameResults {
  // One result code per operation. `video` stays 0 when the caller leaves the picture out, so two
  // runs compare equal only if both asked for the picture or both did not.
  uint32_t info = 0, samples = 0, audio = 0, query = 0, video = 0, difference = 0, facts = 0, damage = 0, blocks = 0;
  // The four records start zeroed because `operator==` compares them as raw bytes: a field that a
  // failing call leaves alone then holds the same value in both runs.
  DV_FRAME_INFO frameInfo{};
  DV_FRAME_FACTS frameFacts{};
  DV_FRAME_DAMAGE frameDamage{};
  DV_DIF_BLOCKS frameBlocks{};
  uint32_t sampleCount = 0, decodedCount = 0, differenceValue = 0;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> picture;
  bool guardsIntact = true;  // nothing was written past an output buffer
  bool resultsKnown = true;  // every result is one the operation documents

  // The records are compared with memcmp, so a field added to one of them takes part without a
  // change here. A new member of this struct has to be added by hand.
  bool operator==(const FrameResults& o) const {
    return info == o.info && samples == o.samples && audio == o.audio && query == o.query && video == o.video &&
           difference == o.difference && std::memcmp(&frameInfo, &o.frameInfo, sizeof frameInfo) == 0 &&
           facts == o.facts && std::memcmp(&frameFacts, &o.frameFacts, sizeof frameFacts) == 0 &&
           damage == o.damage && std::memcmp(&frameDamage, &o.frameDamage, sizeof frameDamage) == 0 &&
           blocks == o.blocks && std::memcmp(&frameBlocks, &o.frameBlocks, sizeof frameBlocks) == 0 &&
           sampleCount == o.sampleCount && decodedCount == o.decodedCount && differenceValue == o.differenceValue &&
           pcm == o.pcm && picture == o.picture && guardsIntact == o.guardsIntact && resultsKnown == o.resultsKnown;
  }
};

inline bool OneOf(uint32_t result, std::initializer_list<uint32_t> allowed) {
  for (uint32_t a : allowed) {
    if (a == result) return true;
  }
  return false;
}

// Every field of a facts record within what QelDvFrameFacts.h allows.
inline bool AreFactsDefined(const DV_FRAME_FACTS& f) {
  // `ok` is only ever narrowed with `&=`, so one broken rule stays broken to the end. The mask
  // 0x1F lets just the five lowest bits of `present` be set.
  bool ok = f.size == sizeof(DV_FRAME_FACTS) && (f.present & ~0x1Fu) == 0 && f.is625_50 <= 1;
  const DV_TIMECODE& t = f.timecode;
  // The frame number's limit follows the system: 24 is the last one at 625/50 and 29 otherwise.
  // Without the present bit all five fields must be zero, so stale values can't pass as a
  // timecode.
  ok &= (f.present & DVFACTS_TIMECODE) ? t.hours < 24 && t.minutes < 60 && t.seconds < 60 &&
                                              t.frames < (f.is625_50 ? 25 : 30) && t.dropFrame <= 1
                                        : (t.hours | t.minutes | t.seconds | t.frames | t.dropFrame) == 0;
  const DV_RECORDING_TIME& w = f.recorded;
  // The two-digit years span one century, 1969 to 2068. Without the present bit, year, month, day
  // and source must be zero; `hours` is not looked at in that case.
  ok &= (f.present & DVFACTS_RECORDING_TIME) ? w.year >= 1969 && w.year <= 2068 && w.month >= 1 && w.month <= 12 &&
                                                    w.day >= 1 && w.day <= 31 && w.hours < 24 && w.source >= 1 &&
                                                    w.source <= 3
                                              : (w.year | w.month | w.day | w.source) == 0;
  ok &= f.aspect == DVENGINE_ASPECT_4_3 || f.aspect == DVENGINE_ASPECT_16_9;
  // 0xFF is accepted beside the normal range for the display mode, and below for `interlaced` and
  // `copyGeneration`.
  ok &= (f.displayMode <= 7 || f.displayMode == 0xFF) && f.fieldOrder <= DVFACTS_FIELDS_ONE_FIELD;
  ok &= (f.interlaced <= 1 || f.interlaced == 0xFF) && (f.copyGeneration <= 3 || f.copyGeneration == 0xFF);
  // The flagged and lost counts share one total: of 1620 blocks, 1000 flagged and 700 lost would
  // fail, as 1700 is more than there are.
  ok &= f.recordingStart <= 1 && f.wide <= 1 && f.videoBlocksFlagged + f.videoBlocksLost <= f.videoBlocks;
  for (const DV_AUDIO_BLOCK_FACTS& a : f.audio) {
    ok &= a.state <= DVFACTS_AUDIO_NO_INFO && a.samples <= 1944 && a.errorSamples <= a.samples &&
          a.locked <= 1 && a.channels <= 2;
  }
  return ok;
}

// Samples per channel. The interleaved stereo buffer holds twice as many values, 5888, well above
// the 1944 samples a frame may report.
constexpr uint32_t kAudioRoom = 2944;
constexpr uint8_t kGuard = 0xA5;
// Counted in elements of the buffer it is added to: 64 bytes behind a picture, but 64 16-bit
// values behind the audio.
constexpr size_t kGuardBytes = 64;

// frame, previous: frameSize bytes each (120000 or 144000). The audio is
// asked for as the frame's own description gives it, else 2 channels at
// 48 kHz. `videoFormat` 0 leaves the picture out.
inline FrameResults RunAllOperations(IQelDvEngine* engine, const uint8_t* frame, const uint8_t* previous,
                                     uint32_t frameSize, uint32_t videoFormat = DVVIDEO_FORMAT_PLANAR) {
  FrameResults r;
  const uint32_t system = frameSize == DVENGINE_FRAME_SIZE_625 ? 1 : 0;
  // GetFrameInfo is given no size, so it reads from a buffer of the larger system's size, with
  // zeros behind a 120000-byte frame. A `frameSize` above 144000 would overrun this copy.
  std::vector<uint8_t> infoBuffer(DVENGINE_FRAME_SIZE_625, 0);
  std::memcpy(infoBuffer.data(), frame, frameSize);
  r.info = engine->GetFrameInfo(infoBuffer.data(), &r.frameInfo);
  r.resultsKnown &= OneOf(r.info, {DVENGINE_OK, DVENGINE_E_NOTDV});
  // The form "not OK, or the condition" holds a value to its range only when the call succeeded;
  // it recurs below.
  r.resultsKnown &= r.info != DVENGINE_OK || r.frameInfo.audioStreamCount <= 2;

  const uint32_t channels = 2;
  const uint32_t rate = r.info == DVENGINE_OK && r.frameInfo.audioStreamCount ? r.frameInfo.audio[0].sampleRate : 48000;
  r.samples = engine->GetFrameSampleCount(frame, &r.sampleCount, system, 0, channels, rate);
  r.resultsKnown &= OneOf(r.samples, {DVENGINE_OK, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM, DVENGINE_E_NOAUDIO,
                                      DVENGINE_E_AUDIOFORMAT});
  r.resultsKnown &= r.samples != DVENGINE_OK || (r.sampleCount >= 1053 && r.sampleCount <= 1944);

  std::vector<int16_t> pcm(2 * kAudioRoom + kGuardBytes, static_cast<int16_t>(0xA5A5));
  // The count goes in as the room per channel and comes back as the number decoded.
  r.decodedCount = kAudioRoom;
  r.audio = engine->DecodeAudio(frame, pcm.data(), &r.decodedCount, system, 0, channels, rate);
  r.resultsKnown &= OneOf(r.audio, {DVENGINE_OK, DVENGINE_W_CONCEALED, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM,
                                    DVENGINE_E_NOAUDIO, DVENGINE_E_AUDIODAMAGED, DVENGINE_E_AUDIOFORMAT});
  r.resultsKnown &= r.decodedCount <= kAudioRoom;
  // The guards must be checked before the resize below, which cuts them off.
  for (size_t i = 2 * kAudioRoom; i < pcm.size(); ++i) r.guardsIntact &= pcm[i] == static_cast<int16_t>(0xA5A5);
  // Only the reported samples are kept. Should a failing call leave the count at the full room,
  // the constant fill still compares equal between runs.
  pcm.resize(2 * size_t{r.decodedCount});
  r.pcm = pcm;

  r.query = engine->QueryFrame(frame, DVENGINE_QUERY_INTACT, 0, system);
  r.resultsKnown &= OneOf(r.query, {DVENGINE_OK, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM, DVENGINE_E_DAMAGED});
  // Held to its allowed results only; it is not stored, so `operator==` does not see it.
  const uint32_t audioQuery = engine->QueryFrame(frame, DVENGINE_QUERY_AUDIO, 1, system);
  r.resultsKnown &= OneOf(audioQuery, {DVENGINE_OK, DVENGINE_W_CONCEALED, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM,
                                       DVENGINE_E_NOAUDIO, DVENGINE_E_AUDIODAMAGED});

  if (videoFormat != 0) {
    const uint32_t size = DvVideoPictureSize(videoFormat, 0, system != 0);
    std::vector<uint8_t> picture(size + kGuardBytes, kGuard);
    // Passed by address, so local copies keep `frameSize` and `videoFormat` unchanged for the
    // calls that follow.
    uint32_t fs = frameSize, room = size, format = videoFormat;
    r.video = engine->DecodeVideo(frame, picture.data(), &fs, &room, &format, 0);
    r.resultsKnown &= OneOf(r.video, {DVENGINE_OK, DVENGINE_W_CONCEALED, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM});
    for (size_t i = size; i < picture.size(); ++i) r.guardsIntact &= picture[i] == kGuard;
    picture.resize(size);
    r.picture = picture;
  }

  r.facts = engine->GetFrameFacts(frame, frameSize, &r.frameFacts, sizeof r.frameFacts);
  r.resultsKnown &= OneOf(r.facts, {DVENGINE_OK, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM}) && AreFactsDefined(r.frameFacts);
  // 135 video blocks in each sequence: 12 x 135 = 1620 and 10 x 135 = 1350.
  r.resultsKnown &= r.facts != DVENGINE_OK || r.frameFacts.videoBlocks == (r.frameFacts.is625_50 ? 1620u : 1350u);

  r.damage = engine->GetFrameDamage(frame, frameSize, &r.frameDamage, sizeof r.frameDamage);
  // Facts, damage and blocks must accept or refuse a frame with the same code, and the record's
  // size must be filled in even on refusal.
  r.resultsKnown &= r.damage == r.facts && r.frameDamage.size == sizeof r.frameDamage;
  r.resultsKnown &= r.damage != DVENGINE_OK || r.frameDamage.sequences == (r.frameFacts.is625_50 ? 12u : 10u);

  // The blocks with their codes decoded: a picture decoded without
  // concealment has no video block lost, flagged or undecodable, and a
  // concealed one has some.
  r.blocks = engine->GetDifBlocks(frame, frameSize, DVBLOCKS_DECODE_VIDEO, &r.frameBlocks, sizeof r.frameBlocks);
  r.resultsKnown &= r.blocks == r.facts && r.frameBlocks.size == sizeof r.frameBlocks;
  if (r.blocks == DVENGINE_OK && videoFormat != 0 && OneOf(r.video, {DVENGINE_OK, DVENGINE_W_CONCEALED})) {
    bool videoDamaged = false;
    for (uint32_t i = 0; i < r.frameBlocks.blocks; ++i) {
      const DV_DIF_BLOCK& b = r.frameBlocks.block[i];
      if (b.section != DVBLOCK_VIDEO) continue;
      videoDamaged |= (b.state & DVBLOCK_IN_PLACE) == 0 || (b.state & (DVBLOCK_FLAGGED | DVBLOCK_UNDECODABLE)) != 0;
    }
    // Checked both ways: a damaged block without the concealed result fails, and so does a
    // concealed result with no damaged block.
    r.resultsKnown &= videoDamaged == (r.video == DVENGINE_W_CONCEALED);
  }

  r.difference = engine->GetFrameDifference(system, previous, frame, &r.differenceValue);
  r.resultsKnown &= OneOf(r.difference, {DVENGINE_OK, DVENGINE_E_NOTDV, DVENGINE_E_SYSTEM});
  // Tested whatever the result code, so a failing call must also leave a value in range, such as
  // the initial 0.
  r.resultsKnown &= r.differenceValue <= DVENGINE_DIFFERENCE_SCALE ||
                    r.differenceValue == DVENGINE_DIFFERENCE_NEW_RECORDING;
  return r;
}

}  // namespace qel::test::dv

#endif  // QEL_TESTS_DVENGINE_DV_ENGINE_OPERATIONS_H
