// DvAudio.h - the audio of a DV25 frame (IEC 61834-2 clause on audio,
// SMPTE 314M): AAUX source packs, sample counts, deshuffling and the 12-bit
// nonlinear code.
//
// The frame's DIF sequences form two halves (525/60: 0-4 and 5-9; 625/50:
// 0-5 and 6-11). 16-bit audio is one stereo stream: CH1 in the first half,
// CH2 in the second. 12-bit audio (32 kHz) is one stereo pair per half: the
// first half is stream 0, the second, when its AUDIO MODE is not 1111,
// stream 1. Samples are 16-bit, channels interleaved; 12-bit codes are
// expanded to 16 bits; samples holding the error codes 0x8000 / 0x800 are
// concealed from their recorded neighbours.
#ifndef QEL_DVENGINE_DV_AUDIO_H
#define QEL_DVENGINE_DV_AUDIO_H

#include <cstdint>

#include "dif/DifFrame.h"

namespace qel::dvengine {

constexpr uint32_t kMaxAudioStreams = 2;
constexpr uint32_t kAudioChannelsPerStream = 2;
// The most samples one half holds: 16-bit at 625/50, 6 x 9 x 36.
constexpr uint32_t kMaxSamplesPerFrame = 1944;

// One AAUX source pack (AS, 0x50), decoded.
struct AauxSource {
  uint32_t samples = 0;     // N = N_min(system, SMP) + AF_SIZE (PC1 b5..b0)
  uint32_t sampleRate = 0;  // SMP, PC4 b5..b3
  uint32_t bits = 0;        // QU, PC4 b2..b0: 16 (linear) or 12 (nonlinear)
  uint8_t audioMode = 0;    // PC2 b3..b0; 1111 = no audio in this half
  bool locked = false;      // LF, PC1 b7 = 0 (IEC 61834 meaning)
  bool HasAudio() const { return audioMode != 0x0F; }
};

// Decodes an AS pack of a frame of the given system. False when a field
// holds a value DV25 does not use (reserved SMP or QU) or N exceeds what a
// half can carry. STYPE is not looked at: the frame's layout is DV25's.
[[nodiscard]] bool ParseAauxSource(const uint8_t* pack, bool is625_50, AauxSource* source);

// The AS pack of half `half` (0 or 1): the value most of the half's valid
// packs carry. False when the half has none.
[[nodiscard]] bool FindAauxSource(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, AauxSource* source);

// One stream as it is stored.
struct DvAudioStream {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bits = 0;
  uint32_t samples = 0;  // this frame's count
};

struct DvAudioStreams {
  uint32_t count = 0;
  DvAudioStream stream[kMaxAudioStreams];
};

// The audio streams the frame carries (0 when it has no valid AS pack).
void DescribeAudio(const uint8_t* frame, const DvFrameKind& kind, DvAudioStreams* streams);

// The samples of `stream` in this frame, checked against the channels and
// sample rate the caller expects. DVENGINE_E_NOAUDIO, DVENGINE_E_AUDIOFORMAT
// or DVENGINE_OK.
[[nodiscard]] uint32_t CountAudioSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream,
                                         uint32_t channels, uint32_t sampleRate, uint32_t* samples);

// Writes min(N, *count) samples of `stream` (channels interleaved, 16-bit)
// to `out` and sets *count to that number: DVENGINE_OK, DVENGINE_W_PARTIAL
// when the room was smaller than N, else DVENGINE_W_CONCEALED when samples
// that were not recorded (error code, or their audio block without its ID)
// were concealed: each by the straight line between the nearest recorded
// samples of its channel, held at the frame's ends. Refuses, with *count
// unchanged, a frame whose stream has no valid AS pack (DVENGINE_E_NOAUDIO)
// or another format (DVENGINE_E_AUDIOFORMAT), writing nothing; and one of
// whose samples none was recorded (DVENGINE_E_AUDIODAMAGED), leaving zeros
// in the first *count samples' place.
[[nodiscard]] uint32_t DecodeAudioSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream,
                                          uint32_t channels, uint32_t sampleRate, int16_t* out, uint32_t* count);

// The result DecodeAudioSamples gives for `stream` at its own format.
[[nodiscard]] uint32_t CheckAudioStream(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream);

// Samples (sampling instants, all the half's channels at once) among the
// first `samples` of half `half` (0 or 1) in which some channel cannot be
// heard as recorded: its slot holds the error code (0x8000, or 0x800 at 12
// bits) or its audio block was lost (wrong ID). At most `samples`. `bits`
// is the half's QU: 16 or 12.
uint32_t CountErrorSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits,
                           uint32_t samples);
// The slots of one audio block that the frame's samples use (slots past
// them carry no sample), those of them holding an error code (0x8000, or
// 0x800 in either code of a 12-bit pair) and those holding nothing
// recorded (every code of the slot). A block that lost the ID of its place
// has every slot in use damaged and lost.
struct AudioBlockSlots {
  uint8_t used = 0, damaged = 0, lost = 0;
  // Recorded none of the samples it carries (a block with none in use is not).
  bool IsSilent() const { return used > 0 && lost == used; }
};
// perBlock[seq][a] for the sequences seq of half `half` (others untouched),
// the half's samples being `samples` at `bits` (16 or 12).
void CountAudioBlockSlots(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits,
                          uint32_t samples, AudioBlockSlots perBlock[][kAudioBlocksPerSequence]);
// Adds to perSequence[seq], for each DIF sequence seq of half `half`, its
// audio blocks that recorded none of the frame's `samples` samples (error
// codes in every slot in use, or the block's ID lost).
void CountErrorBlocks(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits, uint32_t samples,
                      uint16_t* perSequence);

// 12-bit nonlinear code (0..0xFFF, two's complement) to 16-bit linear
// (IEC 61834-2 audio compression). The error code 0x800 gives 0.
int16_t Expand12BitSample(uint32_t code);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_AUDIO_H
