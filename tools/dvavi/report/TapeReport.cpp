/*
 * Gathers what is known of a tape file into a TapeReport and turns that report into JSON; the
 * Base64 and HTML escaping at the end serve the HTML page. Building goes in a fixed order: the
 * file's basic facts, scene detection if asked, one pass that feeds each frame's record to the
 * story, then the pictures. The pictures come last because only the finished story knows which
 * frames they are taken from. During the pass the story reports back through a listener that fills
 * the timeline's columns. The JSON writer only reads the report and relies on its story being set.
 */
#include "report/TapeReport.h"

#include "console/Console.h"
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

// Thumbnails: a recording's as wide as the page's grid shows it, a worst
// frame's as its table row; JPEG at a quality that keeps a report of a tape
// of a hundred recordings to a few megabytes.
constexpr int kThumbWidth = 240;
constexpr int kWorstThumbWidth = 160;
constexpr int kThumbJpegQuality = 70;

// To milliseconds, so that 12.34567 is written as 12.346.
double Rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// A place's texts, null where the tape tells none.
Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Both keys are written even without a value, so a reader of the JSON finds null and not a missing
// key.
void AddPlace(Json& j, const TapePlace& place) {
  j["timecode"] = OrNull(place.timecode);
  j["recorded"] = OrNull(place.recorded);
}

// Both ends of a range belong to it, so frames 10 to 14 count as 5. The audio flag picks the one
// key that differs: the number of error samples, or else the worst damage share.
Json RangeJson(const TapeReport& report, const FrameRange& r, bool audio) {
  Json j{{"firstFrame", r.first}, {"lastFrame", r.last}, {"frames", r.last - r.first + 1},
         {"start", FormatTime(report.Seconds(r.first))}};
  AddPlace(j, r.place);
  if (audio) {
    j["errorSamples"] = r.samples;
  } else {
    // Four decimals of a share are hundredths of a percent: 0.123456 becomes 0.1235.
    j["worstShare"] = std::round(r.worstShare * 10000.0) / 10000.0;
  }
  return j;
}

// A small JPEG of the frame, in square pixels; empty when the frame gives
// no picture (the report says so).
std::vector<uint8_t> Thumbnail(CDvAviFile& file, int64_t frame, int width) {
  // This check stands before the try block so that its Failure reaches the caller; inside, the
  // catch would turn a stop by the user into a missing picture.
  if (InterruptRequested()) throw Failure(file.Prefix() + "stopped", EXIT_INTERRUPTED);
  try {
    const RgbPicture thumb =
        ScalePicture(DecodeRgbPicture(file, frame, 0), width, ThumbnailHeight(file.Video(), width));
    // The rows have no padding, so the stride is width * 3. The height was chosen for square
    // pixels, so no pixel shape of the tape is passed on.
    return EncodePicture(PictureKind::Jpeg, thumb.pixels.data(), thumb.width, thumb.height, thumb.width * 3,
                         PixelAspect{}, kThumbJpegQuality);
  } catch (const Failure&) {
    // A frame that can't be decoded costs its own picture and not the whole report.
    return {};
  }
}

}  // namespace

int TapeReport::Column(int64_t frame) const {
  if (frameCount <= 0) return 0;
  // With 2500 frames, frame 1234 falls into column 493, and two or three frames share each column.
  // With 250 frames, frame 3 gives column 12 and the next gives 16, so the columns between stay
  // unmarked. The limit keeps a frame number at or past the end in the last column.
  return static_cast<int>(std::min<int64_t>(kTimelineColumns - 1, frame * kTimelineColumns / frameCount));
}

TapeReport BuildTapeReport(CDvAviFile& file, bool scenes, uint32_t sensitivity, bool showProgress) {
  TapeReport report;
  report.fileName = file.Name();
  report.system = SystemName(file.Video());
  report.framesPerSecond = FramesPerSecond(file.Video());
  report.frameCount = file.FrameCount();
  report.durationMs = file.Info().durationMs;
  const auto& streams = file.Info().audioStreams;
  // Only the first stream is described, and its entry may be null.
  if (!file.Recording().soundInFrames && !streams.empty() && streams[0]) {
    report.separateSound = std::to_string(streams[0]->sampleRate) + " Hz " + std::to_string(streams[0]->bitsPerSample) +
                           "-bit " + std::to_string(streams[0]->channels) + " ch";
  }
  report.story = std::make_unique<CTapeStory>(report.framesPerSecond);
  report.sensitivity = sensitivity;
  // A file without frames returns here, after the story is made, because the writers use the story
  // without checking for null.
  if (report.frameCount <= 0) return report;

  std::vector<int64_t> sceneStarts;
  if (scenes) {
    SceneRequest request;
    request.startFrame = 0;
    // The end frame is part of the request, hence the - 1.
    request.endFrame = report.frameCount - 1;
    request.sensitivity = sensitivity;
    request.showProgress = showProgress;
    const SceneOutcome outcome = DetectScenes(file, request);
    // A stop is told apart from a failure so that the program ends with the exit code for an
    // interruption.
    if (outcome.outcome == SCENE_STOPPED) throw Failure(file.Prefix() + "stopped", EXIT_INTERRUPTED);
    if (outcome.outcome != SCENE_DONE) {
      throw Failure(file.Prefix() + "scene detection failed: " + SceneErrorWords(outcome.errorKind));
    }
    // Set only once detection has succeeded. It lets the writers tell a detection that found
    // nothing from one that was not run.
    report.scenesRun = true;
    sceneStarts = outcome.sceneStarts;
  }

  // The timeline's columns as the story tells each frame: blank tape is
  // neither damage nor a recording's.
  report.story->SetFrameListener([&report](const FrameRecord& r, bool blank) {
    if (blank) return;
    const int column = report.Column(r.frame);
    // Several frames may share a column, and the worst one counts: shares of 0.02 and 0.3 leave
    // 0.3. An average would hide a single bad frame on a long tape.
    if (r.IsDamaged()) report.damageColumns[column] = std::max(report.damageColumns[column], r.DamageShare());
    if (r.AudioErrorSamples() > 0) report.audioColumns[column] = 1;
  });
  // The scene starts and the records are walked side by side with this one index, which never
  // moves back. Both must therefore come in ascending frame order.
  size_t nextScene = 0;
  ForEachFrameRecord(file, 0, report.frameCount - 1, showProgress, "frames", [&](const FrameRecord& r) {
    report.story->Add(r);
    while (nextScene < sceneStarts.size() && sceneStarts[nextScene] < r.frame) ++nextScene;
    // The whole record is kept, so a scene's time code and date can be written later without
    // reading the file again.
    if (nextScene < sceneStarts.size() && sceneStarts[nextScene] == r.frame) report.scenes.push_back(r);
  });
  // The lists read from here on are complete only after this call.
  report.story->Finish();

  const std::vector<Recording>& recordings = report.story->Recordings();
  const std::vector<DamagedFrame>& worst = report.story->WorstFrames();
  // Recordings past the limit get no picture but stay in the story: of 350 recordings, the first
  // 200 are shown.
  const size_t shown = std::min(recordings.size(), TapeReport::kMaxThumbnails);
  // The total counts both loops below, so each of them must step the bar once per picture, even
  // for an empty one.
  CProgressBar bar(showProgress, "pictures", static_cast<int64_t>(shown + worst.size()));
  for (size_t i = 0; i < shown; ++i) {
    // An empty result is stored too, so that thumbnail i stays with recording i. The worst frames
    // below rely on the same pairing.
    report.thumbnails.push_back(Thumbnail(file, recordings[i].ThumbnailFrame(), kThumbWidth));
    bar.Step();
  }
  for (const DamagedFrame& d : worst) {
    report.worstThumbnails.push_back(Thumbnail(file, d.frame, kWorstThumbWidth));
    bar.Step();
  }
  bar.End();
  return report;
}

Json RecordingSoundJson(const RecordingSound& sound, double framesPerSecond) {
  // Becomes a JSON null, which keeps a recording without sound apart from one with zeros for its
  // format.
  if (!sound.HasSound()) return nullptr;
  // A list of pairs that each begin with a string is taken by the JSON library as an object and
  // not as an array.
  return {{"sampleRate", sound.sampleRate},
          {"bitsPerSample", sound.bitsPerSample},
          {"channels", sound.channels},
          {"locked", sound.Locked()},
          {"driftPpm", std::round(sound.DriftPpm(framesPerSecond) * 10.0) / 10.0}};
}

std::string RecordingSoundText(const RecordingSound& sound, double framesPerSecond) {
  if (!sound.HasSound()) return "no sound";
  char text[96];
  // The plus flag writes the sign of a positive drift too, as in +250 ppm. A longer text would be
  // cut at the buffer's end and not run past it.
  std::snprintf(text, sizeof text, "%u Hz %u-bit %u ch, %s, %+.0f ppm", sound.sampleRate, sound.bitsPerSample,
                sound.channels, sound.Locked() ? "locked" : "unlocked", sound.DriftPpm(framesPerSecond));
  return text;
}

Json TapeReportJson(const TapeReport& report) {
  const CTapeStory& story = *report.story;
  // The ordered JSON type keeps keys as they are inserted, so the order of the assignments below
  // is the order in the output.
  Json j;
  j["file"] = report.fileName;
  j["system"] = report.system;
  j["frames"] = report.frameCount;
  j["durationMs"] = report.durationMs;

  Json recordings = Json::array();
  for (const Recording& rec : story.Recordings()) {
    // The floor of 1e-9 under the frame rate avoids a division by zero. At 25 frames per second,
    // 75 frames give 3 seconds, written once as text and once as a number.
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
  // The count is the story's own total and not the length of the list, so a reader should not take
  // one for the other. The other sections with a count follow the same pattern.
  j["recordings"] = {{"count", story.RecordingCount()}, {"list", recordings}};

  Json events = Json::array();
  for (const TimecodeEvent& e : story.TimecodeEvents()) {
    events.push_back({{"frame", e.frame},
                      {"kind", e.step == TimecodeStep::kBreak ? "break" : "jump"},
                      {"from", e.from},
                      {"to", e.to},
                      {"recorded", OrNull(e.place.recorded)}});
  }
  j["timecode"] = {{"frames", story.TimecodedFrames()},
                   {"breaks", story.TimecodeBreaks()},
                   {"jumps", story.TimecodeJumps()},
                   {"events", events}};

  Json aspects = Json::array();
  for (const AspectChange& a : story.AspectChanges()) {
    Json change{{"frame", a.frame}, {"from", FactsAspectName(a.from)}, {"to", FactsAspectName(a.to)}};
    AddPlace(change, a.place);
    aspects.push_back(change);
  }
  j["aspectChanges"] = {{"count", story.AspectChangeCount()}, {"list", aspects}};

  Json ranges = Json::array();
  for (const FrameRange& r : story.DamageRanges()) ranges.push_back(RangeJson(report, r, false));
  Json worst = Json::array();
  for (const DamagedFrame& d : story.WorstFrames()) {
    // The dv flag is written beside the share because the share alone does not say whether the
    // frame held DV at all.
    Json frame{{"frame", d.frame},
               {"share", std::round(d.share * 10000.0) / 10000.0},
               {"dv", d.dv},
               {"videoBlocksFlagged", d.flagged},
               {"videoBlocksLost", d.lost}};
    AddPlace(frame, d.place);
    worst.push_back(frame);
  }
  // Multiplying by 10000.0 first makes the division one of doubles: 3 damaged frames of 8000 give
  // 3.75, rounded to 4 and written as 0.0004. Without frames the share is 0.
  j["damage"] = {
      {"frames", story.DamagedFrames()},
      {"share", report.frameCount ? std::round(10000.0 * story.DamagedFrames() / report.frameCount) / 10000.0 : 0.0},
      {"notDv", story.NonDvFrames()},
      {"rangeCount", story.DamageRangeCount()},
      {"ranges", ranges},
      {"worstFrames", worst}};

  Json blankRanges = Json::array();
  for (const FrameRange& r : story.BlankRanges()) {
    // Built here and not by RangeJson, since a blank range has neither a damage share nor error
    // samples to tell.
    Json range{{"firstFrame", r.first},
               {"lastFrame", r.last},
               {"frames", r.last - r.first + 1},
               {"start", FormatTime(report.Seconds(r.first))}};
    AddPlace(range, r.place);
    blankRanges.push_back(range);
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
  // Null means that detection was not run, while an empty list means that it ran and left no
  // scenes.
  j["scenes"] = report.scenesRun ? Json{{"sensitivity", report.sensitivity}, {"list", scenes}} : Json(nullptr);
  return j;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes gives four characters, so 4 bytes need 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with zeros for those past the end. The bytes 77 and 97
    // give 0x4D6100, which splits into 19, 22, 4 and 0 and is written as TWE=, the last digit
    // replaced by padding.
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0u) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0u);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    // The third and fourth characters hold bits of the second and third byte, so each becomes '='
    // when its byte is absent: two after a single left-over byte, one after two.
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Escapes both kinds of quote, so the result fits in an attribute value as well as in running
// text. Working byte by byte leaves UTF-8 whole, as the bytes of its longer characters never equal
// an ASCII one. Text must pass through once only, or the ampersands written here would be escaped
// again.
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
