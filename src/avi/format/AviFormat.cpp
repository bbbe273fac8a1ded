// AviFormat.cpp - the wave format block, kept as bytes.
#include "avi/format/AviFormat.h"

#include <cstring>

namespace qel::avi {

AVI_WAVE_FORMAT AVI_WAVE_FORMAT::FromBlock(const void* block) {
  AVI_WAVE_FORMAT format;
  std::memcpy(format.bytes, block, kSize);
  return format;
}

uint32_t AVI_WAVE_FORMAT::SpeakerMask() const {
  if (wFormatTag() == kWaveFormatExtensible) return dwChannelMask();
  if (wFormatTag() == kWaveFormatPcm) return nChannels() == 1 ? 1u : nChannels() == 2 ? 3u : 0u;
  return 0;
}

}  // namespace qel::avi
