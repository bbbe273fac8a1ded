/*
 * Puts numeric media fields into short words for display and scripts, working from the arguments
 * alone. Aspect and frame rate are first brought into a usable form by a helper each, and the text
 * functions build on these. Codes without a case of their own yield a fixed word, not an error.
 */
#include "console/MediaText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::dvavi {

std::string SystemName(const QEL_VIDEO_INFO& video) { return video.is625_50 ? "625/50" : "525/60"; }

DisplayAspect AspectOf(const QEL_VIDEO_INFO& video) {
  DisplayAspect a;
  // The numerator sits in the high 16 bits and the denominator in the low: 0x00100009 gives 16:9.
  a.num = video.videoParam3 >> 16;
  a.den = video.videoParam3 & 0xFFFFu;
  return a;
}

std::string AspectName(const QEL_VIDEO_INFO& video) {
  const DisplayAspect a = AspectOf(video);
  if (!a.Known()) return "unknown";
  return std::to_string(a.num) + ":" + std::to_string(a.den);
}

int ThumbnailHeight(const QEL_VIDEO_INFO& video, int width) {
  DisplayAspect a = AspectOf(video);
  // The fallback also keeps the division below from meeting a zero numerator. A width of 160 gives
  // 120 rows at 4:3 and 90 at 16:9.
  if (!a.Known()) a.num = 4, a.den = 3;
  return std::max(1, static_cast<int>(std::lround(width * double(a.den) / a.num)));
}

std::string ChromaName(const QEL_VIDEO_INFO& video) {
  switch (video.videoParam4) {
    case 411: return "4:1:1";
    case 420: return "4:2:0";
    case 422: return "4:2:2";
    default: return "unknown";
  }
}

double FramesPerSecond(const QEL_VIDEO_INFO& video) {
  // A scale of zero gives a rate of 0 instead of a division by zero.
  return video.frameScale ? static_cast<double>(video.frameRate) / video.frameScale : 0.0;
}

std::string FramesPerSecondText(const QEL_VIDEO_INFO& video) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", FramesPerSecond(video));
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The decimal point stops the loop above, so zeros of the whole part survive: "30.000" becomes
  // "30." and then "30", while "29.970" ends as "29.97".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string IndexTypeName(int indexType) {
  switch (indexType) {
    case DVAVI_INDEX_IDX1: return "idx1";
    case DVAVI_INDEX_OPENDML: return "OpenDML";
    default: return "none";
  }
}

std::string ContainerName(unsigned int kind) {
  switch (kind) {
    case DVAVI_RECORDING_AVI_TYPE1: return "avi1";
    case DVAVI_RECORDING_AVI_TYPE2: return "avi2";
    case DVAVI_RECORDING_RAW_DV: return "dv";
    default: return "unknown";
  }
}

std::string ContainerText(unsigned int kind) {
  switch (kind) {
    case DVAVI_RECORDING_AVI_TYPE1: return "AVI type 1 (one interleaved DV stream, sound in the frames)";
    case DVAVI_RECORDING_AVI_TYPE2: return "AVI type 2 (DV video, sound in separate PCM streams)";
    case DVAVI_RECORDING_RAW_DV: return "raw DV stream (DIF frames, no container)";
    default: return "unknown";
  }
}

std::string BitRateText(uint32_t bitsPerSecond) {
  char text[32];
  // Adding 500 rounds to the nearest kbit; it cannot overflow, as values here are below 10000000.
  if (bitsPerSecond >= 10000000u) std::snprintf(text, sizeof text, "%.2f Mbit/s", bitsPerSecond / 1e6);
  else std::snprintf(text, sizeof text, "%u kbit/s", (bitsPerSecond + 500u) / 1000u);
  return text;
}

}  // namespace qel::dvavi
