// PackageLayout.h - what a preservation package holds, told before its
// first packet: the container, the DV video track, the sound tracks, the
// first frame's time code, the chapters and the tape's facts. Plain data,
// free of the muxing library, so the command and the tests can build it.
#ifndef DVAVI_PACKAGE_LAYOUT_H
#define DVAVI_PACKAGE_LAYOUT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::dvavi {

enum class PackageKind { QuickTime, Matroska };

// The kind a name ends in: ".mov" (QuickTime) or ".mkv" (Matroska), in any
// case; false for another name.
bool PackageKindOfName(const std::string& utf8Path, PackageKind* kind);
// "mov" or "mkv", as --format names them, and the name's ending.
PackageKind PackageKindNamed(const std::string& name);
const char* PackageExtension(PackageKind kind);

struct PackageVideo {
  bool is625_50 = false;
  bool chroma420 = false;   // 4:2:0 (625/50 DV) rather than 4:1:1
  bool wide = false;        // 16:9 rather than 4:3
  uint32_t width = 720, height = 480;
  uint32_t frameRate = 30000, frameScale = 1001;  // frames per second as a fraction
  uint32_t frameBytes = 120000;
};

// A sound track: 16-bit little-endian PCM, channels interleaved.
struct PackageSound {
  uint32_t channels = 2;
  uint32_t sampleRate = 48000;
};

// A chapter over frames [firstFrame, endFrame) of the package.
struct PackageChapter {
  int64_t firstFrame = 0;
  int64_t endFrame = 0;
  std::string title;
};

struct PackageLayout {
  PackageKind kind = PackageKind::QuickTime;
  PackageVideo video;
  std::vector<PackageSound> sound;
  std::string timecode;  // "HH:MM:SS:FF" (";" before the frames for drop-frame); empty: none
  std::vector<PackageChapter> chapters;
  std::vector<std::pair<std::string, std::string>> metadata;  // the file's own tags
};

// The pixel shape of a DV picture, width to height (8:9 for 525/60 at 4:3).
std::pair<int, int> DvSampleAspect(const PackageVideo& video);

}  // namespace qel::dvavi

#endif  // DVAVI_PACKAGE_LAYOUT_H
