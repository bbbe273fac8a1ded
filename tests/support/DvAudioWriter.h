// DvAudioWriter.h - writes audio into a DV25 frame, for fixtures ffmpeg
// cannot make: 12-bit nonlinear audio with two or four channels, sample
// counts other than the locked ones, error samples.
//
// Written from the rules of IEC 61834-2 (not from the codec under test):
// sample n of a half goes to DIF sequence ((n/3) + 2(n mod 3)) mod H of
// that half, audio block 3(n mod 3) + (n mod 9H) / (3H), slot n / (9H), H
// being 5 (525/60) or 6 (625/50) sequences per half. The writer rewrites the
// audio DIF block IDs, the AAUX source pack (AS, 0x50) of every sequence
// (even sequences: audio block 3; odd: block 0) and all sample slots; slots
// past the sample count are filled with 0xFF. Other packs stay as they are.
#ifndef QEL_TESTS_SUPPORT_DV_AUDIO_WRITER_H
#define QEL_TESTS_SUPPORT_DV_AUDIO_WRITER_H

#include <cstdint>
#include <vector>

namespace qel::test {

struct DvAudioFrameFormat {
  bool is625_50 = true;
  uint32_t sampleRate = 48000;  // 48000, 44100 or 32000
  uint32_t samples = 1920;      // per channel in this frame: N_min(system, rate) .. N_min + range
  bool locked = true;           // AS LF = 0 (IEC 61834 meaning)
};

// 16-bit linear: CH1 (left) in the first half, CH2 (right) in the second.
// left/right hold format.samples values. False when the count cannot be coded.
bool WriteDvAudio16(uint8_t* frame, const DvAudioFrameFormat& format, const int16_t* left, const int16_t* right);

// 12-bit nonlinear: 12-bit codes (low 12 bits used) of CH1/CH2 in the first
// half and CH3/CH4 in the second; ch3 and ch4 null leave the second half
// empty (AUDIO MODE 1111), a 2-channel recording.
bool WriteDvAudio12(uint8_t* frame, const DvAudioFrameFormat& format, const uint16_t* ch1, const uint16_t* ch2,
                    const uint16_t* ch3, const uint16_t* ch4);

// The smallest sample count of a system and rate (AF_SIZE 0).
uint32_t DvMinSamples(bool is625_50, uint32_t sampleRate);

// Byte offset in the frame of sample n of a half (0 or 1): the first of its
// 2 bytes (16-bit) or of the 3-byte pair slot (12-bit).
uint32_t DvAudioSampleOffset(bool is625_50, uint32_t half, uint32_t n, uint32_t bits);

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_DV_AUDIO_WRITER_H
