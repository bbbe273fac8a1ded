// MediaText.h - the media information in words: DV system, aspect, chroma
// layout, frame rate, index kind, bit rates.
#ifndef DVAVI_MEDIA_TEXT_H
#define DVAVI_MEDIA_TEXT_H

#include "QelDvAviDecode.h"

#include <cstdint>
#include <string>

namespace qel::dvavi {

std::string SystemName(const QEL_VIDEO_INFO& video);  // "625/50" or "525/60"
// The display aspect as the codec states it, numerator << 16 | denominator;
// 0:0 when it states none.
struct DisplayAspect {
  uint32_t num = 0;
  uint32_t den = 0;
  bool Known() const { return num != 0 && den != 0; }
};
DisplayAspect AspectOf(const QEL_VIDEO_INFO& video);
// "4:3", "16:9"; "unknown" otherwise.
std::string AspectName(const QEL_VIDEO_INFO& video);
// Rows of a picture `width` pixels wide in the display aspect of `video`
// (4:3 where it states none): at least 1 whatever the aspect, so a scaled
// thumbnail is never empty.
int ThumbnailHeight(const QEL_VIDEO_INFO& video, int width);
// The codec states the chroma layout as 411 or 420: "4:1:1", "4:2:0".
std::string ChromaName(const QEL_VIDEO_INFO& video);
double FramesPerSecond(const QEL_VIDEO_INFO& video);
std::string FramesPerSecondText(const QEL_VIDEO_INFO& video);  // "25", "29.97"
// The container a recording facts' kind names: "avi1", "avi2" or "dv" for
// scripts, and in words.
std::string ContainerName(unsigned int kind);
std::string ContainerText(unsigned int kind);
std::string IndexTypeName(int indexType);  // "none", "idx1", "OpenDML"
std::string BitRateText(uint32_t bitsPerSecond);  // "28.80 Mbit/s", "1536 kbit/s"

}  // namespace qel::dvavi

#endif  // DVAVI_MEDIA_TEXT_H
