// libFuzzer harness over the audio taken out of DV frames (the frame object
// with the real codec): a small input is expanded into a run of up to 160
// real DV frames whose sound the input describes frame by frame, so that
// whole periods of 25 or 30 frames are met from a few hundred bytes: locked
// counts, unlocked ones a few samples off the period's total (spread over
// it), recordings at another rate or quantisation than the stream's
// (converted), counts far off (damage), and audio blocks overwritten by the
// input's bytes. The whole stream is read, then pieces of it from places
// and in sizes the input chooses, in a fresh object and in the warm one:
// every piece must equal the whole read's samples (a sample does not depend
// on what was asked before), and every result must be one of the defined
// codes, with no byte written past the room given.
//
// Input layout: byte 0, the stream (bit 0: 625/50; bits 1-2: its rate,
// 48000, 44100 or 32000; bit 3: 12-bit at 32 kHz; bits 4-7 with byte 1:
// frames, 1 to 160); then one recipe of 3 bytes per frame, taken round
// again when the input is shorter (rate and bits, AF_SIZE, how the frame is
// damaged); then the requests, 4 bytes each (start, count).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "dv/CDvFrame.h"
#include "dv/StoredFrames.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"
#include "support/VectorFrames.h"

namespace {

using qel::fuzz::Check;

constexpr uint32_t kMaxFrames = 160;
constexpr size_t kRecipeBytes = 3;
constexpr uint32_t kRates[3] = {48000, 44100, 32000};

using qel::test::VectorFrames;

// The first frame of a fixture of each system, with its audio to be
// rewritten.
const std::vector<uint8_t>& Template(bool is625_50) {
  static const std::vector<uint8_t> ntsc = [] {
    std::vector<uint8_t> b = qel::test::ReadBytes(std::string(QEL_FUZZ_DATA_DIR) + "/ntsc-411-48k.dv");
    b.resize(DVENGINE_FRAME_SIZE_525);
    return b;
  }();
  static const std::vector<uint8_t> pal = [] {
    std::vector<uint8_t> b = qel::test::ReadBytes(std::string(QEL_FUZZ_DATA_DIR) + "/pal-420-48k.dv");
    b.resize(DVENGINE_FRAME_SIZE_625);
    return b;
  }();
  return is625_50 ? pal : ntsc;
}

bool IsDefinedResult(uint32_t r) {
  switch (r) {
    case DVAVI_OK: case DVAVI_E_NOMEMORY: case DVAVI_E_AUDIOFORMAT: case DVAVI_W_AUDIOSILENCE:
    case DVAVI_W_ENDOFSTREAM: case DVAVI_W_CONCEALED: case DVAVI_E_FAIL: case DVAVI_E_READ:
      return true;
    default:
      return false;
  }
}

// Frame f's sound by its recipe: most frames keep the stream's format; the
// recipe may record another rate or 16 bits instead of 12, move the count
// by AF_SIZE, and damage the frame.
void BuildFrame(std::vector<uint8_t>& frame, bool is625_50, uint32_t streamRate, bool twelveBit, const uint8_t* recipe,
                uint32_t f, VectorFrames& stored) {
  const uint8_t kind = recipe[0], size = recipe[1], damage = recipe[2];
  qel::test::DvAudioFrameFormat format;
  format.is625_50 = is625_50;
  format.sampleRate = (kind & 0x0C) == 0x0C ? kRates[kind % 3] : streamRate;
  const bool other12 = (kind & 0x30) == 0x30;
  const bool use12 = format.sampleRate == 32000 && (twelveBit != other12);
  format.locked = (kind & 0x40) != 0;
  const uint32_t least = qel::test::DvMinSamples(is625_50, format.sampleRate);
  const uint32_t range = (is625_50 ? 1944u : 1620u) * (use12 ? 2u : 3u) / 3u - least;  // room of a half
  // Mostly near the rate's share of a frame: unlocked clocks and locked runs.
  const uint32_t nominal =
      static_cast<uint32_t>(static_cast<uint64_t>(format.sampleRate) * (is625_50 ? 1u : 1001u) /
                            (is625_50 ? 25u : 30000u)) - least;
  format.samples = least + ((size & 0x80) ? (size & 0x7F) % (range + 1) : nominal + (size & 1));
  if (format.samples > least + range) format.samples = least + range;
  std::vector<int16_t> left(format.samples), right(format.samples);
  std::vector<uint16_t> a(format.samples), b(format.samples);
  uint32_t x = 0x9E3779B9u * (f + 1) ^ kind;
  for (uint32_t n = 0; n < format.samples; ++n) {
    x = x * 1664525u + 1013904223u;
    left[n] = static_cast<int16_t>(x >> 16);
    right[n] = static_cast<int16_t>(x);
    a[n] = static_cast<uint16_t>((x >> 20) & 0xFFF);
    b[n] = static_cast<uint16_t>((x >> 4) & 0xFFF);
  }
  if (use12) {
    (void)qel::test::WriteDvAudio12(frame.data(), format, a.data(), b.data(), (kind & 0x80) ? a.data() : nullptr,
                                    (kind & 0x80) ? b.data() : nullptr);
  } else {
    (void)qel::test::WriteDvAudio16(frame.data(), format, left.data(), right.data());
  }
  // Damage: bytes of the frame overwritten with the recipe's (an audio
  // block's ID, its pack, its samples), or the frame unreadable.
  if ((damage & 0xC0) == 0xC0) stored.unreadable.insert(f);
  if (damage & 0x20) {
    const size_t at = static_cast<size_t>(damage & 0x1F) * 3837u % frame.size();
    for (size_t k = 0; k < 16 && at + k < frame.size(); ++k) frame[at + k] ^= static_cast<uint8_t>(damage * (k + 1));
  }
}

std::vector<int16_t> Read(CDvFrame& dv, int64_t start, uint32_t count, uint32_t channels, uint32_t* result) {
  // One guard sample past the room: nothing may be written there.
  std::vector<int16_t> pcm((size_t{count} + 1) * channels, 0x5A5A);
  uint32_t size = count * channels * 2;
  *result = dv.ReadDvAudio(start, &count, pcm.data(), &size, channels, 0);
  Check(IsDefinedResult(*result));
  Check(size <= count * channels * 2 && size % (channels * 2) == 0);
  for (uint32_t c = 0; c < channels; ++c) Check(pcm[size_t{count} * channels + c] == 0x5A5A);
  pcm.resize(size / 2);
  return pcm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool is625_50 = (data[0] & 1) != 0;
  const uint32_t streamRate = kRates[((data[0] >> 1) & 3) % 3];
  const bool twelveBit = streamRate == 32000 && (data[0] & 8) != 0;
  const uint32_t frames = 1 + (((data[0] >> 4) | (uint32_t{data[1]} << 4)) % kMaxFrames);
  const uint8_t* recipes = data + 2;
  const size_t recipeBytes = size - 2 < frames * kRecipeBytes ? (size - 2) / kRecipeBytes * kRecipeBytes
                                                              : frames * kRecipeBytes;
  static const uint8_t kPlain[kRecipeBytes] = {0, 0, 0};

  const uint32_t frameSize = is625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
  VectorFrames stored(frameSize);
  for (uint32_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame = Template(is625_50);
    const uint8_t* recipe = recipeBytes ? recipes + (f * kRecipeBytes) % recipeBytes : kPlain;
    BuildFrame(frame, is625_50, streamRate, twelveBit, recipe, f, stored);
    stored.frames.push_back(std::move(frame));
  }

  IQelDvEngine* engine = CreateQelDvEngine();
  Check(engine != nullptr);
  DV_FRAME_INFO info = {};
  std::vector<uint8_t> first(DVENGINE_FRAME_SIZE_625, 0);
  std::memcpy(first.data(), Template(is625_50).data(), frameSize);
  Check(engine->GetFrameInfo(first.data(), &info) == DVENGINE_OK);
  qel::dv::DvStreamFormat stream;
  stream.dvInfo = info;
  stream.dvInfo.audioStreamCount = 1;
  stream.dvInfo.audio[0].channels = 2;
  stream.dvInfo.audio[0].sampleRate = streamRate;
  stream.dvInfo.audio[0].bitsPerSample = twelveBit ? 12 : 16;
  stream.is625_50 = is625_50 ? 1u : 0u;
  stream.frameSize = frameSize;
  stream.frameCount = frames;
  stream.nominalSamples[0] = static_cast<uint32_t>(static_cast<uint64_t>(streamRate) * (is625_50 ? 1u : 1001u) /
                                                   (is625_50 ? 25u : 30000u));

  {
    CDvFrame whole(stored, *engine);
    CDvFrame cold(stored, *engine);
    if (whole.DescribeWithFrameAudio(stream, streamRate) == DVAVI_OK &&
        cold.DescribeWithFrameAudio(stream, streamRate) == DVAVI_OK) {
      // Past the end by a frame and more: the read ends there.
      const uint32_t all = frames * 2000u + 4000u;
      uint32_t result = 0;
      const std::vector<int16_t> sound = Read(whole, 0, all, 2, &result);
      const int64_t total = static_cast<int64_t>(sound.size() / 2);
      // Pieces from places and in sizes the input chooses, after the recipes.
      const uint8_t* req = recipes + recipeBytes;
      const size_t reqBytes = size - 2 - recipeBytes;
      for (size_t k = 0; k + 4 <= reqBytes && k < 4 * 24; k += 4) {
        const int64_t start = total > 0 ? (int64_t{req[k]} << 16 | int64_t{req[k + 1]} << 8 | req[k + 2]) % total : 0;
        const uint32_t count = 1 + req[k + 3] * 37u;
        CDvFrame& dv = (req[k + 3] & 1) ? cold : whole;
        const std::vector<int16_t> piece = Read(dv, start, count, 2, &result);
        const int64_t n = static_cast<int64_t>(piece.size() / 2);
        Check(start + n <= total);
        // A frame that cannot be read stands in with a guessed count, which
        // the frames read later may correct: only streams of readable
        // frames are held to one answer.
        if (stored.unreadable.empty()) {
          Check(n == std::min<int64_t>(count, total - start));
          Check(std::memcmp(piece.data(), sound.data() + start * 2, static_cast<size_t>(n) * 4) == 0);
        }
      }
    }
  }
  engine->Release();
  return 0;
}
