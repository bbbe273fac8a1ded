// AviFormat.cpp - decoding of the fixed-size AVI records.
#include "avi/format/AviFormat.h"

#include <cstring>

namespace qel::avi {

namespace {

// Reads consecutive little-endian fields from a record's bytes.
class FieldCursor {
 public:
  explicit FieldCursor(const uint8_t* p) : m_p(p) {}
  uint16_t U16() {
    const uint16_t v = LoadLe16(m_p);
    m_p += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t v = LoadLe32(m_p);
    m_p += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }

 private:
  const uint8_t* m_p;
};

}  // namespace

void AVI_MAIN_HEADER::Decode(const uint8_t* p) {
  FieldCursor c(p);
  dwMicroSecPerFrame = c.U32();
  dwMaxBytesPerSec = c.U32();
  dwPaddingGranularity = c.U32();
  dwFlags = c.U32();
  dwTotalFrames = c.U32();
  dwInitialFrames = c.U32();
  dwStreams = c.U32();
  dwSuggestedBufferSize = c.U32();
  dwWidth = c.U32();
  dwHeight = c.U32();
  for (uint32_t& r : dwReserved) r = c.U32();
}

void AVI_STREAM_HEADER::Decode(const uint8_t* p) {
  FieldCursor c(p);
  fccType = c.U32();
  fccHandler = c.U32();
  dwFlags = c.U32();
  wPriority = c.U16();
  wLanguage = c.U16();
  dwInitialFrames = c.U32();
  dwScale = c.U32();
  dwRate = c.U32();
  dwStart = c.U32();
  dwLength = c.U32();
  dwSuggestedBufferSize = c.U32();
  dwQuality = c.U32();
  dwSampleSize = c.U32();
  for (uint16_t& r : rcFrame) r = c.U16();
}

void AVI_DV_INFO::Decode(const uint8_t* p) {
  FieldCursor c(p);
  dwDVAAuxSrc = c.U32();
  dwDVAAuxCtl = c.U32();
  dwDVAAuxSrc1 = c.U32();
  dwDVAAuxCtl1 = c.U32();
  dwDVVAuxSrc = c.U32();
  dwDVVAuxCtl = c.U32();
  for (uint32_t& r : dwDVReserved) r = c.U32();
}

void AVI_BITMAP_INFO::Decode(const uint8_t* p) {
  FieldCursor c(p);
  biSize = c.U32();
  biWidth = c.I32();
  biHeight = c.I32();
  biPlanes = c.U16();
  biBitCount = c.U16();
  biCompression = c.U32();
  biSizeImage = c.U32();
  biXPelsPerMeter = c.I32();
  biYPelsPerMeter = c.I32();
  biClrUsed = c.U32();
  biClrImportant = c.U32();
}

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
