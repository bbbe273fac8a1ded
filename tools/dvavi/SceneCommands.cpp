// dvavi scenes and dvavi sheet: scene detection over the file or a range,
// printed as a list or drawn as a contact sheet.
#include "Commands.h"
#include "Console.h"
#include "ContactSheet.h"
#include "DvAviFile.h"
#include "Failure.h"
#include "FrameCommands.h"
#include "MediaText.h"
#include "OutputFile.h"
#include "SceneDetection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::dvavi {
namespace {

using Json = nlohmann::ordered_json;

// 64,000,000 pixels; at the three bytes per pixel that RunSheet writes, the sheet alone then takes
// 192 MB.
constexpr int64_t kMaxSheetPixels = 64 * 1000 * 1000;

// The frames a range option names, checked against the file: explicit frame
// numbers must exist, times are cut to the end.
SceneRequest ResolveRequest(const CDvAviFile& file, const FrameRangeOptions& range, uint32_t sensitivity,
                            ProgressMode progress) {
  // FrameCount() - 1 is -1 for an empty file, so that case has to end here, before any start or
  // end is worked out from it.
  SceneRequest r;
  r.sensitivity = sensitivity;
  const int64_t last = file.FrameCount() - 1;
  if (last < 0) throw Failure(file.Prefix() + "the file has no frames");
  if (range.hasStart) file.CheckFrame(range.start);
  if (range.hasEnd) file.CheckFrame(range.end);
  if ((range.hasFrom && range.from < 0) || (range.hasTo && range.to < 0))
    throw Failure("times must not be negative", EXIT_USAGE);
  // An explicit start frame wins over a start time, and with neither the range begins at frame 0.
  r.startFrame = range.hasStart ? range.start : range.hasFrom ? file.FrameAtSeconds(range.from) : 0;
  if (r.startFrame > last) {
    // The time shown is that of the frame after the last one, which is where the recording ends.
    throw Failure(file.Prefix() + "the range starts beyond the end (" + FormatTime(file.FrameSeconds(last + 1)) + ")");
  }
  r.endFrame = last;
  if (range.hasEnd) r.endFrame = range.end;
  // The last frame that starts before the end time.
  if (range.hasTo) {
    // An end time on a frame boundary leaves that frame out. At 25 frames a second, 2.0 s gives
    // position 50, ceil gives 50 and the last frame is 49; 2.01 s gives 50.25, then 51, and frame
    // 50 is included. The 1e-6 keeps a product that rounds to just above 50 from letting frame 50
    // in. The max() avoids dividing by a zero scale.
    const double framePos = range.to * file.Video().frameRate / std::max<uint32_t>(1, file.Video().frameScale);
    r.endFrame = std::min(last, static_cast<int64_t>(std::ceil(framePos - 1e-6)) - 1);
  }
  // An end time of 0 arrives here as frame -1, so it is reported as an empty range.
  if (r.endFrame < r.startFrame) throw Failure("the range is empty: it must end after it starts", EXIT_USAGE);
  // Auto looks at standard error, not standard output, because a redirected list must not hide the
  // progress.
  r.showProgress = progress == ProgressMode::Always || (progress == ProgressMode::Auto && IsTerminal(stderr));
  return r;
}

// Status and message for a run that did not complete.
int ReportUnfinished(const CDvAviFile& file, const SceneOutcome& outcome) {
  // A stop gets a status of its own, so that scripts can tell it from a failed detection.
  if (outcome.outcome == SCENE_STOPPED) {
    std::fprintf(stderr, "dvavi: %s: scene detection stopped (outcome: stopped, no scene list)\n", file.Path().c_str());
    return EXIT_INTERRUPTED;
  }
  std::fprintf(stderr, "dvavi: %s: scene detection failed: %s (outcome: %s)\n", file.Path().c_str(),
               SceneErrorWords(outcome.errorKind).c_str(), OutcomeName(outcome.outcome).c_str());
  return EXIT_FAILED;
}

// The keys print in the order they are set here, since Json is the ordered variant. "error" exists
// only for a failed run.
Json ScenesJson(const CDvAviFile& file, const SceneRequest& request, const SceneOutcome& outcome) {
  Json j;
  j["file"] = file.Path();
  j["startFrame"] = request.startFrame;
  j["endFrame"] = request.endFrame;
  j["sensitivity"] = request.sensitivity;
  j["outcome"] = OutcomeName(outcome.outcome);
  if (outcome.outcome == SCENE_FAILED) j["error"] = SceneErrorWords(outcome.errorKind);
  // Made an array explicitly: a default Json value would print as null when there are no scenes.
  Json scenes = Json::array();
  for (const int64_t frame : outcome.sceneStarts) {
    const double seconds = file.FrameSeconds(frame);
    // Seconds are rounded to milliseconds, so 1.0343667 becomes 1.034.
    scenes.push_back({{"frame", frame}, {"seconds", std::round(seconds * 1000.0) / 1000.0}, {"time", FormatTime(seconds)}});
  }
  j["scenes"] = scenes;
  return j;
}

}  // namespace

// The list or JSON is printed whatever the outcome, and the exit status then tells whether the run
// completed.
int RunScenes(const ScenesOptions& options) {
  CDvAviFile file(options.file);
  const SceneRequest request = ResolveRequest(file, options.range, options.sensitivity, options.progress);
  const SceneOutcome outcome = DetectScenes(file, request);
  if (options.json) {
    // With the default handler dump() throws on text that is not valid UTF-8, which a file path
    // may be; here such bytes are replaced.
    std::printf("%s\n", ScenesJson(file, request, outcome).dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  } else {
    for (const int64_t frame : outcome.sceneStarts)
      std::printf("%8lld  %s\n", static_cast<long long>(frame), FormatTime(file.FrameSeconds(frame)).c_str());
  }
  // Flushed first, so that the list precedes the message of ReportUnfinished when both streams go
  // to the same place.
  std::fflush(stdout);
  return outcome.outcome == SCENE_DONE ? 0 : ReportUnfinished(file, outcome);
}

// Unlike RunScenes, this writes nothing unless detection completed.
int RunSheet(const SheetOptions& options) {
  CDvAviFile file(options.file);
  const SceneRequest request = ResolveRequest(file, options.range, options.sensitivity, options.progress);
  const SceneOutcome outcome = DetectScenes(file, request);
  if (outcome.outcome != SCENE_DONE) return ReportUnfinished(file, outcome);
  if (outcome.sceneStarts.empty()) throw Failure(file.Prefix() + "scene detection gave no scene");

  const size_t shown = std::min<size_t>(outcome.sceneStarts.size(), static_cast<size_t>(options.maxScenes));
  // Thumbnails in the display aspect of the recording.
  const QEL_VIDEO_INFO& v = file.Video();
  // The upper 16 bits hold the width part and the lower 16 the height part: 0x00100009 is 16:9. If
  // either is zero, 4:3 is taken, which also keeps the division below valid.
  uint32_t aspectNum = v.videoParam3 >> 16, aspectDen = v.videoParam3 & 0xFFFFu;
  if (aspectNum == 0 || aspectDen == 0) aspectNum = 4, aspectDen = 3;
  // A width of 160 gives a height of 120 at 4:3 and 90 at 16:9.
  const int thumbHeight = std::max(1, static_cast<int>(std::lround(options.thumbWidth * double(aspectDen) / aspectNum)));
  // The layout needs only counts and sizes, so a sheet that is too large is refused before any
  // picture is decoded.
  const SheetLayout layout = LayoutSheet(static_cast<int>(shown), options.columns, options.thumbWidth, thumbHeight);
  // The sheet, its thumbnails and the PNG encoder's copies live in memory at
  // once; 64 megapixels keep that to a few hundred megabytes.
  if (static_cast<int64_t>(layout.width) * layout.height > kMaxSheetPixels) {
    throw Failure("the contact sheet would be " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                  " pixels, more than 64 megapixels: ask for fewer scenes (--max-scenes, a range, a lower "
                  "--sensitivity) or smaller thumbnails (--thumb-width)");
  }

  std::vector<SheetEntry> entries;
  entries.reserve(shown);
  for (size_t i = 0; i < shown; ++i) {
    const int64_t frame = outcome.sceneStarts[i];
    SheetEntry e;
    // The full-size picture is a temporary, freed before the next one is decoded.
    e.thumb = ScalePicture(DecodeRgbPicture(file, frame, 0), options.thumbWidth, thumbHeight);
    e.line1 = "frame " + std::to_string(frame);
    e.line2 = FormatTime(file.FrameSeconds(frame));
    entries.push_back(std::move(e));
  }

  std::string name = file.Path();
  // Both separators count, so the title shows the bare file name for either style of path.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // The title counts all scenes found, even when fewer are drawn.
  std::string title = name + ": " + std::to_string(outcome.sceneStarts.size()) + " scene" +
                      (outcome.sceneStarts.size() == 1 ? "" : "s") + ", " + FormatTime(file.Info().durationMs / 1000.0) +
                      ", sensitivity " + std::to_string(request.sensitivity);
  if (shown < outcome.sceneStarts.size()) title += " (first " + std::to_string(shown) + " shown)";
  const RgbPicture sheet = ComposeSheet(layout, title, entries);
  WritePng(options.output, sheet.pixels.data(), sheet.width, sheet.height, 3, sheet.width * 3);
  return 0;
}

}  // namespace qel::dvavi
