// dvavi scenes and dvavi sheet: scene detection over the file or a range,
// printed as a list or drawn as a contact sheet.
#include "commands/CommandSetup.h"
#include "commands/EachFile.h"
#include "console/Console.h"
#include "report/ContactSheet.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
#include "commands/FrameCommands.h"
#include "library/FrameFacts.h"
#include "console/MediaText.h"
#include "writing/OutputFile.h"
#include "library/SceneDetection.h"
#include "report/TapeStory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace qel::dvavi {
namespace {

using Json = nlohmann::ordered_json;

// Turns a file's scene starts into text lines, JSON or one composed picture. The parser fills a
// shared options object, then RunScenes or RunSheet takes the files one by one through CEachFile.
// The per-file functions open the file, resolve the range to a SceneRequest, get a SceneOutcome
// and, once that is done, read a FrameRecord for the starts. Labels are matched to starts by index
// alone, so both lists must keep the same order. The pixel limit itself is allowed: 8000 x 8000
// passes, 8000 x 8001 is refused.
constexpr int64_t kMaxSheetPixels = 64 * 1000 * 1000;

// Status and message for a run that did not complete.
int ReportUnfinished(const CDvAviFile& file, const SceneOutcome& outcome) {
  // A stop by the user has its own exit code, so a script can tell it from a failure.
  if (outcome.outcome == SCENE_STOPPED) {
    std::fprintf(stderr, "dvavi: %s: scene detection stopped (outcome: stopped, no scene list)\n", file.Path().c_str());
    return EXIT_INTERRUPTED;
  }
  std::fprintf(stderr, "dvavi: %s: scene detection failed: %s (outcome: %s)\n", file.Path().c_str(),
               SceneErrorWords(outcome.errorKind).c_str(), OutcomeName(outcome.outcome).c_str());
  return EXIT_FAILED;
}

// The time code and recording time each scene's first frame carries.
std::vector<FrameRecord> LabelScenes(CDvAviFile& file, const std::vector<int64_t>& starts) {
  std::vector<FrameRecord> labels;
  // With no starts there is nothing to read, so no reader is built.
  if (starts.empty()) return labels;
  CFrameFacts reader(file);
  labels.reserve(starts.size());
  for (const int64_t frame : starts) labels.push_back(reader.Read(frame));
  return labels;
}

// Recording starts in the range, from the frames' facts alone.
SceneOutcome RecordingsAsScenes(CDvAviFile& file, const SceneRequest& request) {
  SceneOutcome outcome;
  // Finding no recording start still counts as done: the list is then empty and the exit code 0.
  outcome.outcome = SCENE_DONE;
  // The sensitivity plays no part here, though ScenesJson still writes it out.
  outcome.sceneStarts = RecordingStarts(file, request.startFrame, request.endFrame, request.showProgress);
  return outcome;
}

// Labels may be fewer than the scenes: ScenesOfFile passes none for an unfinished run, and such
// scenes then lack the "timecode" and "recorded" keys. The keys come out in the order they are set
// here.
Json ScenesJson(const CDvAviFile& file, const SceneRequest& request, const SceneOutcome& outcome,
                const std::vector<FrameRecord>& labels) {
  Json j;
  j["file"] = file.Path();
  j["startFrame"] = request.startFrame;
  j["endFrame"] = request.endFrame;
  j["sensitivity"] = request.sensitivity;
  j["outcome"] = OutcomeName(outcome.outcome);
  if (outcome.outcome == SCENE_FAILED) j["error"] = SceneErrorWords(outcome.errorKind);
  Json scenes = Json::array();
  for (size_t i = 0; i < outcome.sceneStarts.size(); ++i) {
    const int64_t frame = outcome.sceneStarts[i];
    const double seconds = file.FrameSeconds(frame);
    // Seconds are rounded to the millisecond: 3.33667 becomes 3336.67, then 3337, then 3.337.
    // "time" is formatted from the unrounded value.
    Json scene{{"frame", frame}, {"seconds", std::round(seconds * 1000.0) / 1000.0}, {"time", FormatTime(seconds)}};
    if (i < labels.size()) {
      scene["timecode"] = TimecodeJson(labels[i]);
      scene["recorded"] = RecordingTimeJson(labels[i]);
    }
    scenes.push_back(scene);
  }
  j["scenes"] = scenes;
  return j;
}

// One file's scenes: printed, or with several files' JSON added to *all.
int ScenesOfFile(const std::string& name, const ScenesOptions& options, Json* all) {
  CDvAviFile file(name);
  const SceneRequest request = ResolveSceneRequest(file, options.range, options.sensitivity, options.progress);
  const SceneOutcome outcome = options.byRecording ? RecordingsAsScenes(file, request) : DetectScenes(file, request);
  const std::vector<FrameRecord> labels =
      outcome.outcome == SCENE_DONE ? LabelScenes(file, outcome.sceneStarts) : std::vector<FrameRecord>();
  if (options.json) {
    Json j = ScenesJson(file, request, outcome, labels);
    if (options.byRecording) j["by"] = "recording";
    if (all) {
      // The entry is added whatever the outcome, before a nonzero status is returned; RunScenes
      // relies on this when it decides whether to add an error entry.
      all->push_back(j);
    } else {
      std::printf("%s\n", j.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    }
  } else {
    for (size_t i = 0; i < outcome.sceneStarts.size(); ++i) {
      const int64_t frame = outcome.sceneStarts[i];
      std::string label;
      if (i < labels.size()) {
        label = TimecodeText(labels[i]);
        const std::string recorded = RecordingTimeText(labels[i]);
        // The two spaces go in only between two texts, so a scene with a recording time but no
        // time code gets no leading gap.
        if (!recorded.empty()) label += (label.empty() ? "" : "  ") + recorded;
      }
      std::printf("%8lld  %s%s%s\n", static_cast<long long>(frame), FormatTime(file.FrameSeconds(frame)).c_str(),
                  label.empty() ? "" : "  ", label.c_str());
    }
  }
  // The list leaves the buffer before ReportUnfinished writes to stderr, which keeps the two in
  // order on a shared terminal.
  std::fflush(stdout);
  return outcome.outcome == SCENE_DONE ? 0 : ReportUnfinished(file, outcome);
}

// One file's contact sheet, to `output`.
int SheetOfFile(const std::string& name, const std::string& output, PictureKind kind, const SheetOptions& options) {
  CDvAviFile file(name);
  const SceneRequest request = ResolveSceneRequest(file, options.range, options.sensitivity, options.progress);
  const SceneOutcome outcome = DetectScenes(file, request);
  // Without a complete scene list no sheet is drawn and the output is not touched.
  if (outcome.outcome != SCENE_DONE) return ReportUnfinished(file, outcome);
  if (outcome.sceneStarts.empty()) throw Failure(file.Prefix() + "scene detection gave no scene");

  // --max-scenes is checked to be 1 to 10000 and the list is not empty here, so at least one scene
  // is shown and the cast cannot meet a negative number.
  const size_t shown = std::min<size_t>(outcome.sceneStarts.size(), static_cast<size_t>(options.maxScenes));
  // One height serves the whole sheet, since the layout is worked out before a picture is decoded.
  const int thumbHeight = ThumbnailHeight(file.Video(), options.thumbWidth);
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
  // Only the scenes that will be shown are labelled, so labels[i] belongs to entry i.
  const std::vector<FrameRecord> labels =
      LabelScenes(file, std::vector<int64_t>(outcome.sceneStarts.begin(), outcome.sceneStarts.begin() + shown));
  CProgressBar bar(request.showProgress, "pictures", static_cast<int64_t>(shown));
  for (size_t i = 0; i < shown; ++i) {
    StopIfInterrupted(options.output);
    const int64_t frame = outcome.sceneStarts[i];
    SheetEntry e;
    // The full-size picture is a temporary that ends with this statement; only the thumbnail is
    // kept, so memory grows with the sheet and not with the decoded frames.
    e.thumb = ScalePicture(DecodeRgbPicture(file, frame, 0), options.thumbWidth, thumbHeight);
    e.line1 = "frame " + std::to_string(frame);
    e.line2 = FormatTime(file.FrameSeconds(frame));
    const std::string timecode = TimecodeText(labels[i]);
    if (!timecode.empty()) e.line3 = "TC " + timecode;
    e.line4 = RecordingTimeText(labels[i]);
    entries.push_back(std::move(e));
    bar.Step();
  }
  bar.End();

  // The title counts the scenes found, not those drawn: 730 scenes with a limit of 500 read "730
  // scenes" and end in "(first 500 shown)". The duration is the whole file's, even when a range
  // was given.
  std::string title = file.Name() + ": " + std::to_string(outcome.sceneStarts.size()) + " scene" +
                      (outcome.sceneStarts.size() == 1 ? "" : "s") + ", " +
                      FormatTime(file.Info().durationMs / 1000.0) + ", sensitivity " +
                      std::to_string(request.sensitivity);
  if (shown < outcome.sceneStarts.size()) title += " (first " + std::to_string(shown) + " shown)";
  const RgbPicture sheet = ComposeSheet(layout, title, entries);
  ReportConcealment(file.Path(), file.Concealed());
  // Rows are packed at three bytes a pixel, so the stride is three times the width: 800 pixels
  // take 2400 bytes.
  WritePicture(output, kind, options.files, sheet.pixels.data(), sheet.width, sheet.height, sheet.width * 3,
               PixelAspect{});
  return 0;
}

}  // namespace

// Text is printed file by file under headings. JSON for one file is printed by ScenesOfFile
// itself, while for several it is gathered in one array so that the output parses as a single
// document.
int RunScenes(const ScenesOptions& options) {
  CEachFile each(options.files);
  Json all = Json::array();
  const bool array = options.json && each.Several();
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& name = options.files[i];
    // A heading on standard output would break the JSON, so only the text form has one.
    if (!options.json) PrintFileHeading(each, i);
    const bool done = each.Run(name, [&] { return ScenesOfFile(name, options, array ? &all : nullptr); });
    // A run that did not complete has its entry with its outcome already.
    if (!done && array && (all.empty() || all.back().value("file", "") != name)) {
      // Reached when the file left no entry of its own, for instance because an exception came
      // before ScenesOfFile added it.
      all.push_back({{"file", name}, {"error", each.LastError()}});
    }
  }
  if (array) std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  std::fflush(stdout);
  return each.Finish();
}

// Output names are settled and checked for the whole list first, so a clash with an input is
// refused before time goes into scene detection.
int RunSheet(const SheetOptions& options) {
  const std::vector<std::string> outputs = OutputsPerFile(options.files, options.output, ".png");
  for (const std::string& output : outputs) RefuseAsOutput(output, options.files);
  // When the one output is exactly the name given, its extension picks the format, as with
  // sheet.jpg. Otherwise OutputsPerFile made the names with .png, and the kind must be Png to
  // match.
  const bool named = outputs.size() == 1 && outputs[0] == options.output;
  const PictureKind kind = named ? PictureKindOf(options.output) : PictureKind::Png;
  CEachFile each(options.files);
  for (size_t i = 0; i < options.files.size(); ++i) {
    each.Run(options.files[i], [&] { return SheetOfFile(options.files[i], outputs[i], kind, options); });
  }
  return each.Finish();
}

CommandSetup AddScenesCommand(CLI::App& app) {
  auto scenes = std::make_shared<ScenesOptions>();
  CLI::App* command = app.add_subcommand("scenes", "scene detection: the frame and time at which each scene begins");
  AddFiles(command, scenes->files);
  AddFrameRange(command, scenes->range);
  AddSensitivity(command, scenes->sensitivity);
  AddJson(command, scenes->json);
  // The plain reference stays valid because the returned closure holds the shared_ptr; the handler
  // turns the word into the byRecording flag.
  ScenesOptions& s = *scenes;
  command->add_option_function<std::string>(
             "--by", [&s](const std::string& by) { s.byRecording = by == "recording"; },
             "picture (default): scene changes in the pictures; recording: only where a recording begins "
             "(no pictures read)")
      ->check(CLI::IsMember({"picture", "recording"}));
  AddProgress(command, scenes->progress);
  return {command, [scenes] { return RunScenes(*scenes); }};
}

// The ranges set here are preconditions of SheetOfFile, which uses the numbers without checking
// them again. The returned closure keeps the options alive from parsing to the run.
CommandSetup AddSheetCommand(CLI::App& app) {
  auto sheet = std::make_shared<SheetOptions>();
  CLI::App* command = app.add_subcommand("sheet", "a contact sheet: one thumbnail per scene, with frame and time");
  AddFiles(command, sheet->files);
  AddOutput(command, sheet->output, "picture file to write (.png, .jpg, .ppm); with several files a folder, one NAME.png each");
  AddFrameRange(command, sheet->range);
  AddSensitivity(command, sheet->sensitivity);
  command->add_option("--columns", sheet->columns, "thumbnails per row (default 4)")->check(CLI::Range(1, 64));
  command->add_option("--thumb-width", sheet->thumbWidth, "thumbnail width in pixels (default 192)")->check(CLI::Range(16, 720));
  command->add_option("--max-scenes", sheet->maxScenes, "show at most this many scenes (default 500)")->check(CLI::Range(1, 10000));
  AddProgress(command, sheet->progress);
  return {command, [sheet] { return RunSheet(*sheet); }};
}

}  // namespace qel::dvavi
