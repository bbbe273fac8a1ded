/*
 * Puts test audio into a DV frame that the caller owns. Both writers check the sample count first,
 * then let Prepare lay down block headers, source packs and the 0xFF fill, and last store each
 * sample where DvAudioSampleOffset points. That order matters, because the fill would wipe samples
 * written earlier. Both checks come before the first write, so a false return leaves the frame
 * untouched.
 */
#include "support/DvAudioWriter.h"

namespace qel::test {
namespace {

constexpr uint32_t kSequenceBytes = 12000;
constexpr uint32_t kBlockBytes = 80;

uint32_t Smp(uint32_t sampleRate) { return sampleRate == 48000 ? 0 : sampleRate == 44100 ? 1 : 2; }

uint32_t HalfSequences(bool is625_50) { return is625_50 ? 6 : 5; }

// Six blocks precede the first audio block of a sequence, and the next ones follow 16 blocks
// apart: sequence 1, block 2 starts at 12000 + 80 * 38 = 15040.
uint32_t AudioBlock(uint32_t seq, uint32_t a) { return kSequenceBytes * seq + kBlockBytes * (6 + 16 * a); }

// Audio block IDs, AS packs, and every sample slot set to 0xFF.
bool Prepare(uint8_t* frame, const DvAudioFrameFormat& format, uint32_t bits, bool secondHalfEmpty) {
  const uint32_t min = DvMinSamples(format.is625_50, format.sampleRate);
  // The test against min must come before the subtraction, which is unsigned and would wrap. The
  // limit of 63 keeps afSize inside the low six bits of as[1].
  if (min == 0 || format.samples < min || format.samples - min > 63) return false;
  const uint32_t afSize = format.samples - min;
  const uint32_t half = HalfSequences(format.is625_50);
  for (uint32_t seq = 0; seq < 2 * half; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) {
      uint8_t* block = frame + AudioBlock(seq, a);
      block[0] = 0x76;  // SCT 011, reserved 1, Arb 0110
      block[1] = static_cast<uint8_t>((seq << 4) | 0x07);
      block[2] = static_cast<uint8_t>(a);
      // Starts at 8 so that bytes 3 to 7, the block's pack, survive in blocks that get no source
      // pack below.
      for (uint32_t i = 8; i < kBlockBytes; ++i) block[i] = 0xFF;
    }
    const bool second = seq >= half;
    uint8_t* as = frame + AudioBlock(seq, seq % 2 == 0 ? 3 : 0) + 3;
    as[0] = 0x50;
    as[1] = static_cast<uint8_t>((format.locked ? 0x00 : 0x80) | 0x40 | afSize);  // LF, reserved, AF_SIZE
    const uint8_t mode = second ? (secondHalfEmpty ? 0x0F : 0x01) : 0x00;     // AUDIO MODE
    as[2] = static_cast<uint8_t>((bits == 12 ? 0x20 : 0x00) | mode);             // CHN 01 for pairs
    as[3] = static_cast<uint8_t>(0xC0 | (format.is625_50 ? 0x20 : 0x00));          // ML, 50/60, STYPE 0
    as[4] = static_cast<uint8_t>(0x80 | (Smp(format.sampleRate) << 3) | (bits == 12 ? 1 : 0));  // EF off, SMP, QU
  }
  return true;
}

}  // namespace

uint32_t DvMinSamples(bool is625_50, uint32_t sampleRate) {
  switch (sampleRate) {
    case 48000: return is625_50 ? 1896 : 1580;
    case 44100: return is625_50 ? 1742 : 1452;
    case 32000: return is625_50 ? 1264 : 1053;
    default: return 0;
  }
}

uint32_t DvAudioSampleOffset(bool is625_50, uint32_t half, uint32_t n, uint32_t bits) {
  const uint32_t h = HalfSequences(is625_50);
  // Example for 625/50, half 1, n = 100, 16 bits: sequence (33 + 2) % 6 + 6 = 11, block 3 + 46 /
  // 18 = 5, slot 100 / 54 = 1, so the offset is 138880 + 8 + 2 = 138890.
  const uint32_t seq = ((n / 3) + 2 * (n % 3)) % h + h * half;
  const uint32_t block = 3 * (n % 3) + (n % (9 * h)) / (3 * h);
  const uint32_t slot = n / (9 * h);
  return AudioBlock(seq, block) + 8 + (bits == 16 ? 2 : 3) * slot;
}

bool WriteDvAudio16(uint8_t* frame, const DvAudioFrameFormat& format, const int16_t* left, const int16_t* right) {
  // A block has 72 bytes after its 8-byte head, which is 36 slots of 2 bytes; 625/50 thus takes at
  // most 6 * 9 * 36 = 1944 samples.
  if (format.samples > HalfSequences(format.is625_50) * 9 * 36 || !Prepare(frame, format, 16, false)) return false;
  const int16_t* channel[2] = {left, right};
  for (uint32_t half = 0; half < 2; ++half) {
    for (uint32_t n = 0; n < format.samples; ++n) {
      uint8_t* p = frame + DvAudioSampleOffset(format.is625_50, half, n, 16);
      const uint16_t v = static_cast<uint16_t>(channel[half][n]);
      p[0] = static_cast<uint8_t>(v >> 8);  // big-endian
      p[1] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

bool WriteDvAudio12(uint8_t* frame, const DvAudioFrameFormat& format, const uint16_t* ch1, const uint16_t* ch2,
                    const uint16_t* ch3, const uint16_t* ch4) {
  // One null pointer is enough to drop the second half; the loop then stops after half 0 and never
  // reads ch3 or ch4.
  const bool twoChannels = !ch3 || !ch4;
  if (format.samples > HalfSequences(format.is625_50) * 9 * 24 || !Prepare(frame, format, 12, twoChannels)) return false;
  const uint16_t* pair[2][2] = {{ch1, ch2}, {ch3, ch4}};
  for (uint32_t half = 0; half < (twoChannels ? 1u : 2u); ++half) {
    for (uint32_t n = 0; n < format.samples; ++n) {
      uint8_t* p = frame + DvAudioSampleOffset(format.is625_50, half, n, 12);
      const uint32_t a = pair[half][0][n] & 0xFFF, b = pair[half][1][n] & 0xFFF;
      // High bytes first, then both low nibbles: a = 0xABC and b = 0x123 become AB 12 C3.
      p[0] = static_cast<uint8_t>(a >> 4);
      p[1] = static_cast<uint8_t>(b >> 4);
      p[2] = static_cast<uint8_t>(((a & 0x0F) << 4) | (b & 0x0F));
    }
  }
  return true;
}

}  // namespace qel::test
