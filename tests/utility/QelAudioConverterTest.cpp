// Tests of QelAudioConverter: which formats it takes, conversion against a
// plain reference, and that it never writes beyond the room it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "QelUtility.h"

namespace {

// Runs QelAudioConverter on 16-bit samples and compares its output with Reference, a plain
// floating-point version of the same conversion. Format describes each side and RandomSamples
// supplies the input. Init has to succeed before Convert will work, and a refused Init also ends
// the use of settings accepted earlier. Lengths are passed in frames but room in bytes, so the
// tests multiply by the output channels and by two.
QEL_AUCONV_PARAM Format(uint32_t channels, uint32_t rate = 48000, uint32_t bits = 16) {
  return QEL_AUCONV_PARAM{channels, channels == 1 ? 1u : 3u, rate, bits};
}

// A seed repeats its samples within one build, but standard libraries may map the generator to the
// range differently, so expected values are computed, not stored.
std::vector<int16_t> RandomSamples(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t> samples(count);
  for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
  // The extremes, where sums and rounding go wrong first.
  if (count >= 4) {
    // In stereo these form the frames (32767, 32767) and (-32768, -32768). Their sums, 65534 and
    // -65536, overflow 16 bits although both means fit.
    samples[0] = 32767, samples[1] = 32767, samples[2] = -32768, samples[3] = -32768;
  }
  return samples;
}

// The definition: mono is the mean of all channels, rounded to nearest with
// halves away from zero; one channel to two is duplicated.
std::vector<int16_t> Reference(const std::vector<int16_t>& in, uint32_t inChannels, uint32_t outChannels) {
  // Samples after the last whole frame are dropped; inChannels must not be zero.
  const size_t frames = in.size() / inChannels;
  std::vector<int16_t> out;
  for (size_t f = 0; f < frames; ++f) {
    // Tested before the downmix, so one channel to one is a plain copy.
    if (outChannels == inChannels) {
      for (uint32_t c = 0; c < inChannels; ++c) out.push_back(in[f * inChannels + c]);
    } else if (outChannels == 1) {
      double sum = 0;
      for (uint32_t c = 0; c < inChannels; ++c) sum += in[f * inChannels + c];
      // Samples 1 and 2 give 1.5 and become 2; -1 and -2 give -1.5 and become -2. A mean lies
      // between its inputs, so the cast cannot overflow.
      out.push_back(static_cast<int16_t>(std::lround(sum / inChannels)));
    } else {
      // Indexing by frame alone is right only for one input channel, and two samples are written
      // whatever outChannels says. Pass no other unequal pair than one to two here.
      out.push_back(in[f]);
      out.push_back(in[f]);
    }
  }
  return out;
}

TEST(QelAudioConverterTest, InitTakesOnlyWhatItCanConvert) {
  const QEL_AUCONV_DOWNMIX_MODE kAverage = QEL_AUCONV_DOWNMIX_AVERAGE;
  const QEL_AUCONV_DOWNMIX_MODE kNone = QEL_AUCONV_DOWNMIX_NONE;
  struct {
    QEL_AUCONV_PARAM source, destination;
    QEL_AUCONV_DOWNMIX_MODE mode;
    uint32_t result;
  } const cases[] = {
      {Format(2), Format(1), kAverage, QEL_AUCONV_OK},
      {Format(6), Format(1), kAverage, QEL_AUCONV_OK},
      {Format(1), Format(2), kAverage, QEL_AUCONV_OK},
      {Format(2), Format(2), kAverage, QEL_AUCONV_OK},
      {Format(4), Format(4), kNone, QEL_AUCONV_OK},
      {Format(1), Format(1), kAverage, QEL_AUCONV_OK},
      {Format(64), Format(1), kAverage, QEL_AUCONV_OK},
      {Format(2), Format(1), kNone, QEL_AUCONV_E_FORMAT},  // a downmix needs its mode
      {Format(2), Format(6), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(1), Format(3), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(6), Format(2), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(0), Format(1), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(65), Format(1), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(2, 48000, 8), Format(1, 48000, 8), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(2, 48000, 24), Format(1, 48000, 16), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(2, 48000), Format(1, 32000), kAverage, QEL_AUCONV_E_FORMAT},
      {Format(2), Format(1), static_cast<QEL_AUCONV_DOWNMIX_MODE>(7), QEL_AUCONV_E_FORMAT},
  };
  int index = 0;
  // A new converter for each case keeps an accepted format from influencing the next. The pairs 64
  // and 65, and 1 and 0, mark both ends of the accepted source channel counts.
  for (const auto& c : cases) {
    QelAudioConverter converter;
    EXPECT_EQ(converter.Init(c.source, c.destination, c.mode), c.result) << "case " << index++;
  }
}

TEST(QelAudioConverterTest, ConvertsLikeTheReference) {
  struct {
    uint32_t in, out;
  } const layouts[] = {{2, 1}, {6, 1}, {3, 1}, {1, 2}, {2, 2}, {1, 1}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.in) + " to " + std::to_string(layout.out));
    // Being odd, the count also leaves a remainder for code that handles samples in even-sized
    // groups.
    const uint32_t frames = 1601;  // one NTSC frame's worth at 48 kHz
    const std::vector<int16_t> in = RandomSamples(frames * layout.in, layout.in * 10 + layout.out);
    QelAudioConverter converter;
    ASSERT_EQ(converter.Init(Format(layout.in), Format(layout.out), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
    // Eight marked samples follow the result, so a write past the end shows up without a memory
    // checker.
    std::vector<int16_t> out(frames * layout.out + 8, 0x7777);
    uint32_t count = frames;
    // Exactly the bytes needed: 1601 frames to one channel take 3202, to two channels 6404.
    const uint32_t room = frames * layout.out * 2;
    ASSERT_EQ(converter.Convert(in.data(), frames, out.data(), room, &count), QEL_AUCONV_OK);
    EXPECT_EQ(count, frames);
    const std::vector<int16_t> expected = Reference(in, layout.in, layout.out);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
    for (size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0x7777);
  }
}

TEST(QelAudioConverterTest, ShortRoomWritesNothing) {
  QelAudioConverter converter;
  ASSERT_EQ(converter.Init(Format(1), Format(2), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
  const std::vector<int16_t> in = RandomSamples(100, 1);
  std::vector<int16_t> out(200, 0x7777);
  uint32_t count = 100;
  // 100 frames to two channels need 100 * 2 * 2 = 400 bytes, so 399 is short by a single byte.
  for (uint32_t room : {399u, 2u, 0u}) {
    EXPECT_EQ(converter.Convert(in.data(), 100, out.data(), room, &count), QEL_AUCONV_E_SPACE);
    // A refused call may not fill even the part that would fit.
    for (int16_t s : out) ASSERT_EQ(s, 0x7777);
  }
  EXPECT_EQ(converter.Convert(in.data(), 100, out.data(), 400, &count), QEL_AUCONV_OK);
  // Nothing to convert needs no room.
  EXPECT_EQ(converter.Convert(in.data(), 0, out.data(), 0, nullptr), QEL_AUCONV_OK);
  // One frame needs only 4 bytes of the 400, which leaves the null pointer as the sole reason to
  // refuse.
  EXPECT_EQ(converter.Convert(nullptr, 1, out.data(), 400, &count), QEL_AUCONV_E_ARGUMENT);
  EXPECT_EQ(converter.Convert(in.data(), 1, nullptr, 400, &count), QEL_AUCONV_E_ARGUMENT);
}

TEST(QelAudioConverterTest, ConvertNeedsASuccessfulInit) {
  QelAudioConverter converter;
  const int16_t in[4] = {1, 2, 3, 4};
  int16_t out[4] = {};
  uint32_t count = 2;
  // Two mono frames need 4 bytes and out has 8, so room cannot be the cause of this refusal.
  EXPECT_EQ(converter.Convert(in, 2, out, sizeof out, &count), QEL_AUCONV_E_NOTREADY);
  ASSERT_EQ(converter.Init(Format(2), Format(1), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
  EXPECT_EQ(converter.Convert(in, 2, out, sizeof out, &count), QEL_AUCONV_OK);
  converter.ReleaseBuffer();  // settings stay
  EXPECT_EQ(converter.Convert(in, 2, out, sizeof out, &count), QEL_AUCONV_OK);
  EXPECT_EQ(converter.Init(Format(2), Format(6), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_E_FORMAT);
  EXPECT_EQ(converter.Convert(in, 2, out, sizeof out, &count), QEL_AUCONV_E_NOTREADY);
}

TEST(QelAudioConverterTest, WorksInPlaceAndOnUnalignedBuffers) {
  const std::vector<int16_t> in = RandomSamples(64, 2);
  // Two channels to one in the same buffer.
  {
    std::vector<int16_t> buffer = in;
    QelAudioConverter converter;
    ASSERT_EQ(converter.Init(Format(2), Format(1), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
    // Working forwards is harmless here: output frame f lands on sample f, while its input starts
    // at sample 2f.
    ASSERT_EQ(converter.Convert(buffer.data(), 32, buffer.data(), 64, nullptr), QEL_AUCONV_OK);
    EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + 32), Reference(in, 2, 1));
  }
  // One channel to two in the same buffer, the samples in its first half.
  {
    std::vector<int16_t> buffer(128);
    std::copy(in.begin(), in.end(), buffer.begin());
    QelAudioConverter converter;
    ASSERT_EQ(converter.Init(Format(1), Format(2), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
    // Widening forwards would destroy input: frame 0 fills samples 0 and 1, and sample 1 is frame
    // 1, not yet read. The result must come out as if the source had been set aside first.
    ASSERT_EQ(converter.Convert(buffer.data(), 64, buffer.data(), 256, nullptr), QEL_AUCONV_OK);
    EXPECT_EQ(buffer, Reference(in, 1, 2));
  }
  // Odd addresses, bytes in little-endian order.
  {
    // The extra leading byte moves the samples to an odd address, where direct 16-bit access may
    // fault on some processors.
    std::vector<uint8_t> source(1 + 8), destination(1 + 4, 0);
    const uint8_t frames[8] = {0x10, 0x00, 0x30, 0x00, 0xFF, 0xFF, 0xFD, 0xFF};  // (16, 48), (-1, -3)
    std::copy(frames, frames + 8, source.begin() + 1);
    QelAudioConverter converter;
    ASSERT_EQ(converter.Init(Format(2), Format(1), QEL_AUCONV_DOWNMIX_AVERAGE), QEL_AUCONV_OK);
    ASSERT_EQ(converter.Convert(source.data() + 1, 2, destination.data() + 1, 4, nullptr), QEL_AUCONV_OK);
    // (16 + 48) / 2 = 32 is 0x0020 and (-1 - 3) / 2 = -2 is 0xFFFE, low byte first. The leading 0
    // is the byte before the output, which must stay untouched.
    const std::vector<uint8_t> expected = {0, 0x20, 0x00, 0xFE, 0xFF};  // 32, -2
    EXPECT_EQ(destination, expected);
  }
}

}  // namespace
