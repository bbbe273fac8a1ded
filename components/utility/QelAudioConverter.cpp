// QelAudioConverter.cpp - channel conversion of 16-bit interleaved PCM.
#include <cstring>

#include "QelUtility.h"

namespace {

// Samples are 16-bit little-endian whatever the host's byte order; the
// buffers need no alignment.
inline int32_t LoadSample(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void StoreSample(uint8_t* p, int32_t value) {
  const uint16_t bits = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(bits & 0xFFu);
  p[1] = static_cast<uint8_t>(bits >> 8);
}

// Average of channels values, rounded to nearest (halves away from zero), so
// silence stays silence and the result never leaves the range of the inputs.
inline int32_t Average(int32_t sum, int32_t channels) {
  return sum >= 0 ? (sum + channels / 2) / channels : -((-sum + channels / 2) / channels);
}

}  // namespace

QelAudioConverter::QelAudioConverter() : m_source(), m_destination(), m_mode(QEL_AUCONV_DOWNMIX_NONE), m_ready(false) {}

QelAudioConverter::~QelAudioConverter() { ReleaseBuffer(); }

uint32_t QelAudioConverter::Init(const QEL_AUCONV_PARAM& source, const QEL_AUCONV_PARAM& destination,
                                 QEL_AUCONV_DOWNMIX_MODE mode) {
  m_ready = false;
  const bool sixteenBits = source.bitsPerSample == 16 && destination.bitsPerSample == 16;
  const bool sameRate = source.sampleRate == destination.sampleRate;
  const uint32_t in = source.channels;
  const uint32_t out = destination.channels;
  const bool countsInRange = in >= 1 && in <= QEL_AUCONV_MAX_CHANNELS && out >= 1 && out <= QEL_AUCONV_MAX_CHANNELS;
  const bool knownMode = mode == QEL_AUCONV_DOWNMIX_NONE || mode == QEL_AUCONV_DOWNMIX_AVERAGE;
  const bool layout = in == out || (in == 1 && out == 2) || (out == 1 && mode == QEL_AUCONV_DOWNMIX_AVERAGE);
  if (!sixteenBits || !sameRate || !countsInRange || !knownMode || !layout) return QEL_AUCONV_E_FORMAT;
  m_source = source;
  m_destination = destination;
  m_mode = mode;
  m_ready = true;
  return QEL_AUCONV_OK;
}

uint32_t QelAudioConverter::Convert(const void* source, uint32_t sampleCount, void* destination,
                                    uint32_t destinationSize, uint32_t* count) {
  if (!m_ready) return QEL_AUCONV_E_NOTREADY;
  const uint32_t in = m_source.channels;
  const uint32_t out = m_destination.channels;
  const uint64_t outBytes = static_cast<uint64_t>(sampleCount) * out * 2u;
  if (outBytes > destinationSize) return QEL_AUCONV_E_SPACE;
  if (sampleCount != 0 && (source == nullptr || destination == nullptr)) return QEL_AUCONV_E_ARGUMENT;

  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  if (in == out) {
    if (sampleCount != 0) std::memmove(dst, src, static_cast<size_t>(outBytes));
  } else if (out == 1) {
    // Front to back: each output sample lies at or before its inputs, so the
    // two buffers may be the same.
    for (uint32_t s = 0; s < sampleCount; ++s) {
      const uint8_t* frame = src + static_cast<size_t>(s) * in * 2u;
      int32_t sum = 0;
      for (uint32_t c = 0; c < in; ++c) sum += LoadSample(frame + c * 2u);
      StoreSample(dst + static_cast<size_t>(s) * 2u, Average(sum, static_cast<int32_t>(in)));
    }
  } else {
    // One channel to two, back to front for the same reason.
    for (uint32_t s = sampleCount; s-- > 0;) {
      const int32_t value = LoadSample(src + static_cast<size_t>(s) * 2u);
      StoreSample(dst + static_cast<size_t>(s) * 4u, value);
      StoreSample(dst + static_cast<size_t>(s) * 4u + 2u, value);
    }
  }
  if (count != nullptr) *count = sampleCount;
  return QEL_AUCONV_OK;
}

// The conversion works in place in the caller's buffers and keeps no storage
// of its own; the settings of the last Init stay in force.
void QelAudioConverter::ReleaseBuffer() {}
