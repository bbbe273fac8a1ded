#include "report/TapeReport.h"

#include "console/Failure.h"
#include "commands/FrameCommands.h"
#include "console/MediaText.h"
#include "writing/OutputFile.h"
#include "library/SceneDetection.h"

#include <algorithm>
#include <cmath>

namespace qel::dvavi {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kThumbWidth = 240;

double Rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

Json RangeJson(const TapeReport& report, const FrameRange& r, bool audio) {
  Json j{{"firstFrame", r.first}, {"lastFrame", r.last}, {"frames", r.last - r.first + 1},
         {"start", FormatTime(report.Seconds(r.first))}};
  if (audio) {
    j["errorSamples"] = r.samples;
  } else {
    j["worstShare"] = std::round(r.worstShare * 10000.0) / 10000.0;
  }
  return j;
}

}  // namespace

int TapeReport::Column(int64_t frame) const {
  if (frameCount <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(kTimelineColumns - 1, frame * kTimelineColumns / frameCount));
}

TapeReport BuildTapeReport(CDvAviFile& file, bool scenes, uint32_t sensitivity, bool showProgress) {
  TapeReport report;
  report.fileName = file.Name();
  report.system = SystemName(file.Video());
  report.framesPerSecond = FramesPerSecond(file.Video());
  report.frameCount = file.FrameCount();
  report.durationMs = file.Info().durationMs;
  report.story = std::make_unique<CTapeStory>(report.framesPerSecond);
  report.sensitivity = sensitivity;
  if (report.frameCount <= 0) return report;

  std::vector<int64_t> sceneStarts;
  if (scenes) {
    SceneRequest request;
    request.startFrame = 0;
    request.endFrame = report.frameCount - 1;
    request.sensitivity = sensitivity;
    request.showProgress = showProgress;
    const SceneOutcome outcome = DetectScenes(file, request);
    if (outcome.outcome == SCENE_STOPPED) throw Failure(file.Prefix() + "stopped", EXIT_INTERRUPTED);
    if (outcome.outcome != SCENE_DONE) {
      throw Failure(file.Prefix() + "scene detection failed: " + SceneErrorWords(outcome.errorKind));
    }
    report.scenesRun = true;
    sceneStarts = outcome.sceneStarts;
  }

  size_t nextScene = 0;
  ForEachFrameRecord(file, 0, report.frameCount - 1, showProgress, "frames", [&](const FrameRecord& r) {
    report.story->Add(r);
    const int column = report.Column(r.frame);
    if (r.IsDamaged()) report.damageColumns[column] = std::max(report.damageColumns[column], r.DamageShare());
    if (r.AudioErrorSamples() > 0) report.audioColumns[column] = 1;
    while (nextScene < sceneStarts.size() && sceneStarts[nextScene] < r.frame) ++nextScene;
    if (nextScene < sceneStarts.size() && sceneStarts[nextScene] == r.frame) report.scenes.push_back(r);
  });
  report.story->Finish();

  const int thumbHeight = ThumbnailHeight(file.Video(), kThumbWidth);
  for (const Recording& rec : report.story->Recordings()) {
    if (report.thumbnails.size() >= TapeReport::kMaxThumbnails) break;
    std::vector<uint8_t> png;
    try {
      const RgbPicture thumb = ScalePicture(DecodeRgbPicture(file, rec.ThumbnailFrame(), 0), kThumbWidth, thumbHeight);
      png = EncodePng(thumb.pixels.data(), thumb.width, thumb.height, 3, thumb.width * 3);
    } catch (const Failure&) {
      // A frame that gives no picture has no thumbnail; the report says so.
    }
    report.thumbnails.push_back(std::move(png));
  }
  return report;
}

Json RecordingSoundJson(const RecordingSound& sound, double framesPerSecond) {
  if (!sound.HasSound()) return nullptr;
  return {{"sampleRate", sound.sampleRate},
          {"bitsPerSample", sound.bitsPerSample},
          {"channels", sound.channels},
          {"locked", sound.Locked()},
          {"driftPpm", std::round(sound.DriftPpm(framesPerSecond) * 10.0) / 10.0}};
}

std::string RecordingSoundText(const RecordingSound& sound, double framesPerSecond) {
  if (!sound.HasSound()) return "no sound";
  char text[96];
  std::snprintf(text, sizeof text, "%u Hz %u-bit %u ch, %s, %+.0f ppm", sound.sampleRate, sound.bitsPerSample,
                sound.channels, sound.Locked() ? "locked" : "unlocked", sound.DriftPpm(framesPerSecond));
  return text;
}

Json TapeReportJson(const TapeReport& report) {
  const CTapeStory& story = *report.story;
  Json j;
  j["file"] = report.fileName;
  j["system"] = report.system;
  j["frames"] = report.frameCount;
  j["durationMs"] = report.durationMs;

  Json recordings = Json::array();
  for (const Recording& rec : story.Recordings()) {
    recordings.push_back({
        {"firstFrame", rec.firstFrame},
        {"lastFrame", rec.lastFrame},
        {"frames", rec.Frames()},
        {"start", FormatTime(report.Seconds(rec.firstFrame))},
        {"duration", FormatTime(rec.Frames() / std::max(1e-9, report.framesPerSecond))},
        {"durationSeconds", Rounded(rec.Frames() / std::max(1e-9, report.framesPerSecond))},
        {"timecodeFirst", TimecodeJson(rec.firstTimecoded)},
        {"timecodeLast", TimecodeJson(rec.lastTimecoded)},
        {"recorded", RecordingTimeJson(rec.firstDated)},
        {"startReason", StartReasonText(rec.startReasons)},
        {"aspect", (rec.first.facts.present & DVFACTS_VIDEO_CONTROL) ? Json(FactsAspectName(rec.first.facts.aspect))
                                                                     : Json(nullptr)},
        {"damagedFrames", rec.damagedFrames},
        {"thumbnailFrame", rec.ThumbnailFrame()},
        {"audio", RecordingSoundJson(rec.sound, report.framesPerSecond)},
    });
  }
  j["recordings"] = {{"count", story.RecordingCount()}, {"list", recordings}};

  Json events = Json::array();
  for (const TimecodeEvent& e : story.TimecodeEvents()) {
    events.push_back({{"frame", e.frame},
                      {"kind", e.step == TimecodeStep::kBreak ? "break" : "jump"},
                      {"from", e.from},
                      {"to", e.to}});
  }
  j["timecode"] = {{"breaks", story.TimecodeBreaks()}, {"jumps", story.TimecodeJumps()}, {"events", events}};

  Json aspects = Json::array();
  for (const AspectChange& a : story.AspectChanges()) {
    aspects.push_back({{"frame", a.frame}, {"from", FactsAspectName(a.from)}, {"to", FactsAspectName(a.to)}});
  }
  j["aspectChanges"] = {{"count", story.AspectChangeCount()}, {"list", aspects}};

  Json ranges = Json::array();
  for (const FrameRange& r : story.DamageRanges()) ranges.push_back(RangeJson(report, r, false));
  Json worst = Json::array();
  for (const DamagedFrame& d : story.WorstFrames()) {
    worst.push_back({{"frame", d.frame},
                     {"share", std::round(d.share * 10000.0) / 10000.0},
                     {"dv", d.dv},
                     {"videoBlocksFlagged", d.flagged},
                     {"videoBlocksLost", d.lost}});
  }
  j["damage"] = {
      {"frames", story.DamagedFrames()},
      {"share", report.frameCount ? std::round(10000.0 * story.DamagedFrames() / report.frameCount) / 10000.0 : 0.0},
      {"notDv", story.NonDvFrames()},
      {"rangeCount", story.DamageRangeCount()},
      {"ranges", ranges},
      {"worstFrames", worst}};

  Json blankRanges = Json::array();
  for (const FrameRange& r : story.BlankRanges()) {
    blankRanges.push_back({{"firstFrame", r.first},
                           {"lastFrame", r.last},
                           {"frames", r.last - r.first + 1},
                           {"start", FormatTime(report.Seconds(r.first))}});
  }
  j["blank"] = {{"frames", story.BlankFrames()}, {"rangeCount", story.BlankRangeCount()}, {"ranges", blankRanges}};

  Json audioRanges = Json::array();
  for (const FrameRange& r : story.AudioErrorRanges()) audioRanges.push_back(RangeJson(report, r, true));
  j["audioErrors"] = {{"frames", story.AudioErrorFrames()},
                      {"samples", story.AudioErrorSamples()},
                      {"rangeCount", story.AudioErrorRangeCount()},
                      {"ranges", audioRanges}};

  Json scenes = Json::array();
  for (const FrameRecord& s : report.scenes) {
    scenes.push_back({{"frame", s.frame},
                      {"time", FormatTime(report.Seconds(s.frame))},
                      {"timecode", TimecodeJson(s)},
                      {"recorded", RecordingTimeJson(s)}});
  }
  j["scenes"] = report.scenesRun ? Json{{"sensitivity", report.sensitivity}, {"list", scenes}} : Json(nullptr);
  return j;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0u) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0u);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace qel::dvavi
