// TapeReport.h - everything `dvavi report` tells about a file, gathered in
// one pass over its frames (and a scene detection when asked), and the two
// forms it is written in: JSON, and one self-contained HTML page (inline CSS,
// pictures as data URIs, no script) with an SVG timeline.
#ifndef DVAVI_TAPE_REPORT_H
#define DVAVI_TAPE_REPORT_H

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"
#include "report/TapeStory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {

struct TapeReport {
  static constexpr int kTimelineColumns = 1000;
  static constexpr size_t kMaxThumbnails = 200;

  std::string fileName;  // without folders
  std::string system;    // "625/50"
  double framesPerSecond = 25;
  int64_t frameCount = 0;
  uint32_t durationMs = 0;
  // The file's sound where it is kept apart from the frames (a type-2 file's
  // PCM stream): "48000 Hz 16-bit 2 ch"; empty when it travels in them.
  std::string separateSound;
  std::unique_ptr<CTapeStory> story;
  // Damage along the file: per timeline column, the worst damage share of
  // its frames (0: none; blank tape is none) and whether audio errors fall
  // into it.
  std::vector<double> damageColumns = std::vector<double>(kTimelineColumns, 0.0);
  std::vector<uint8_t> audioColumns = std::vector<uint8_t>(kTimelineColumns, 0);
  bool scenesRun = false;
  uint32_t sensitivity = 5;
  std::vector<FrameRecord> scenes;  // facts of each scene's first frame
  // JPEG of the thumbnail frame of recording i, for the first
  // kMaxThumbnails; empty where the frame gives no picture.
  std::vector<std::vector<uint8_t>> thumbnails;
  // JPEG of each of the story's worst frames, in its order.
  std::vector<std::vector<uint8_t>> worstThumbnails;

  double Seconds(int64_t frame) const { return framesPerSecond > 0 ? frame / framesPerSecond : 0.0; }
  int Column(int64_t frame) const;
};

// Reads the file (every frame's facts; scene detection when `scenes`;
// one picture per recording and per worst frame) and tells its story.
TapeReport BuildTapeReport(CDvAviFile& file, bool scenes, uint32_t sensitivity, bool showProgress);

nlohmann::ordered_json TapeReportJson(const TapeReport& report);
// A recording's sound: {"sampleRate", "bitsPerSample", "channels", "locked",
// "driftPpm"}, null when its frames carry none; in words, "32000 Hz 12-bit
// 2 ch, unlocked, +250 ppm" or "no sound".
nlohmann::ordered_json RecordingSoundJson(const RecordingSound& sound, double framesPerSecond);
std::string RecordingSoundText(const RecordingSound& sound, double framesPerSecond);
std::string TapeReportHtml(const TapeReport& report);

// Pieces, for their tests.
std::string Base64(const std::vector<uint8_t>& bytes);
std::string HtmlEscape(const std::string& text);

}  // namespace qel::dvavi

#endif  // DVAVI_TAPE_REPORT_H
