// dvavi split, rewrap and repair: new DV files from an open one, frames byte
// for byte and audio exact to the sample (ClipWriter).
#include "writing/ClipWriter.h"
#include "commands/CommandSetup.h"
#include "console/Console.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
#include "console/MediaText.h"
#include "console/ReplacingFile.h"
#include "writing/OutputFile.h"
#include "library/SceneDetection.h"
#include "report/TapeStory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace qel::dvavi {
namespace {

ClipForm FormOf(const std::string& format, CClipSource& source) {
  if (!format.empty()) return ParseClipForm(format);
  return source.AudioIsInFrames() ? ClipForm::Avi1 : ClipForm::Avi2;
}

// The frames shown at 0, every, 2 x every and so on: at most one part a
// frame. A step shorter than a frame starts a part at every frame; any
// other moves almost a frame or more a step, so the walk is past the end
// within twice as many steps as there are frames (it never ended for
// 1e-300, nor for 1e308, whose second step overflowed).
std::vector<int64_t> EveryStarts(const CDvAviFile& file, double every) {
  if (!(every > 0) || !(every <= kMaxSeconds)) {
    throw Failure("--every needs a number of seconds above 0 and up to " +
                      std::to_string(static_cast<long long>(kMaxSeconds)),
                  EXIT_USAGE);
  }
  const int64_t frames = file.FrameCount();
  std::vector<int64_t> starts;
  if (file.FrameAtSeconds(every) < 1) {
    for (int64_t f = 0; f < frames; ++f) starts.push_back(f);
    return starts;
  }
  for (int64_t k = 0; k <= 2 * frames + 1; ++k) {
    const int64_t frame = file.FrameAtSeconds(static_cast<double>(k) * every);
    if (frame >= frames) break;
    if (starts.empty() || frame > starts.back()) starts.push_back(frame);
  }
  return starts;
}

// Each part as frames [first, end): parts by scene or time run on to the
// next one's start (and the last to the file's end).
std::vector<FrameSpan> SpansFromStarts(const std::vector<int64_t>& starts, int64_t frames) {
  std::vector<FrameSpan> spans;
  for (size_t i = 0; i < starts.size(); ++i) spans.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : frames});
  return spans;
}

std::vector<FrameSpan> PartSpans(CClipSource& source, const SplitOptions& o) {
  CDvAviFile& file = source.File();
  const bool progress = ShowProgress(o.progress);
  if (o.hasEvery) return SpansFromStarts(EveryStarts(file, o.every), file.FrameCount());
  if (o.by == "scene") {
    SceneRequest request;
    request.startFrame = 0;
    request.endFrame = file.FrameCount() - 1;
    request.sensitivity = o.sensitivity;
    request.showProgress = progress;
    const SceneOutcome outcome = DetectScenes(file, request);
    if (outcome.outcome == SCENE_STOPPED) throw Failure(file.Prefix() + "scene detection stopped", EXIT_INTERRUPTED);
    if (outcome.outcome != SCENE_DONE || outcome.sceneStarts.empty()) {
      throw Failure(file.Prefix() + "scene detection failed: " + SceneErrorWords(outcome.errorKind));
    }
    return SpansFromStarts(outcome.sceneStarts, file.FrameCount());
  }
  if (o.by == "recording") return RecordingSpans(file, o.keepBlank, progress);
  throw Failure("--by takes recording or scene, not '" + o.by + "'", EXIT_USAGE);
}

// "part-007" and, where the first frame tells a possible date, "_2024-05-17_10-20-30".
std::string PartName(size_t index, size_t parts, const FrameRecord& first, ClipForm form) {
  // Zero-padded to the width of the largest number, three digits at least.
  const size_t width = std::max<size_t>(3, std::to_string(parts).size());
  const std::string number = std::to_string(index + 1);
  std::string name = "part-" + std::string(width > number.size() ? width - number.size() : 0, '0') + number;
  std::string when = first.impossibleTime ? std::string() : RecordingTimeText(first.facts);
  if (!when.empty()) {
    std::replace(when.begin(), when.end(), ' ', '_');
    std::replace(when.begin(), when.end(), ':', '-');
    name += "_" + when;
  }
  return name + ClipFormExtension(form);
}

// rewrap and repair take the same options, but for rewrap's --format:
// repair keeps the input's kind.
// Type 2: the PCM streams hold the sound delivered in the video's time
// unless the sound as the frames recorded it is asked for.
void AddAsRecorded(CLI::App* command, bool& asRecorded) {
  command->add_flag("--as-recorded", asRecorded,
                    "avi2: PCM streams of every sample the frames recorded, at their own rate and counts (default: "
                    "the sound kept in the video's time)");
}

CLI::App* AddRewriteCommand(CLI::App& app, const char* name, const char* description, RewrapOptions& options,
                            bool withFormat) {
  CLI::App* command = app.add_subcommand(name, description);
  AddFile(command, options.file);
  AddOutput(command, options.output, "file to write");
  if (withFormat) {
    command->add_option("--format", options.format, "avi1, avi2 or dv")
        ->required()
        ->check(CLI::IsMember({"avi1", "avi2", "dv"}));
    AddAsRecorded(command, options.asRecorded);
  }
  AddProgress(command, options.progress);
  return command;
}

// An AVI's sizes and index are written after its frames: it needs a file
// it can go back in, which the standard output is not.
void RefuseAviOnStandardOutput(const std::string& output, ClipForm form, bool repair) {
  if (!IsStandardOutput(output) || form == ClipForm::Dv) return;
  throw Failure(std::string("an AVI cannot be written to standard output (its sizes and index come after the "
                            "frames): write it to a file") +
                    (repair ? "" : ", or give --format dv for raw DV"),
                EXIT_USAGE);
}

std::string OutputWords(const std::string& output) {
  return IsStandardOutput(output) ? std::string("standard output") : output;
}

int Rewrite(const RewrapOptions& options, bool repair) {
  if (!options.format.empty()) RefuseAviOnStandardOutput(options.output, ParseClipForm(options.format), repair);
  CDvAviFile file(options.file);
  if (file.FrameCount() <= 0) throw Failure(file.Prefix() + "the file has no frames");
  const bool ranged = options.range.start || options.range.end || options.range.from || options.range.to;
  const SelectedFrames frames = ResolveFrameRange(file, options.range);
  CClipSource source(file);
  ClipRequest request;
  request.first = frames.first;
  request.end = frames.last + 1;
  // A cut keeps the sound of its own frames; one that runs to the file's
  // end keeps the sound to its end, as the whole file does.
  request.toEndOfAudio = request.end == file.FrameCount();
  request.form = FormOf(options.format, source);
  RefuseAviOnStandardOutput(options.output, request.form, repair);
  request.output = options.output;
  request.skipUnreadable = repair;
  CProgressBar bar(ShowProgress(options.progress), repair ? "repair" : "rewrap", request.end - request.first);
  request.progress = &bar;
  request.asRecorded = options.asRecorded;
  const ClipResult written = WriteClip(source, request);
  bar.End();
  if (written.silenced) {
    std::fprintf(stderr, "dvavi: %s: warning: some frames' audio could not be decoded and was written as silence\n",
                 file.Path().c_str());
  }
  if (written.skipped > 0) {
    std::fprintf(stderr, "dvavi: %s: warning: %lld frames could not be read and were left out\n", file.Path().c_str(),
                 static_cast<long long>(written.skipped));
  }
  const std::string index = request.form == ClipForm::Dv ? "as raw DV"
                            : written.openDml           ? "with a new OpenDML index"
                                                        : "with a new idx1 index";
  const std::string which =
      ranged ? "frames " + std::to_string(request.first) + " to " + std::to_string(request.end - 1) + " (" +
                   FormatTime(file.FrameSeconds(request.first)) + " to " + FormatTime(file.FrameSeconds(request.end)) + "), "
             : std::string();
  std::fprintf(stderr, "dvavi: %s: %s%lld frames (index %s) written to %s %s\n", file.Path().c_str(), which.c_str(),
               static_cast<long long>(written.frames), IndexTypeName(file.IndexType()).c_str(),
               OutputWords(options.output).c_str(), index.c_str());
  return 0;
}


// The parts that would be written over, as a refusal that names them (the
// first few, then how many more).
void RefuseExistingParts(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 5;
  std::vector<std::string> existing;
  for (const std::string& name : names) {
    std::error_code error;
    // A link counts, even one that leads nowhere: writing would follow it.
    if (std::filesystem::symlink_status(std::filesystem::u8path(name), error).type() !=
        std::filesystem::file_type::not_found) {
      existing.push_back(name);
    }
  }
  if (existing.empty()) return;
  std::string list;
  for (size_t i = 0; i < existing.size() && i < kNamed; ++i) list += (i ? ", " : "") + existing[i];
  if (existing.size() > kNamed) list += " and " + std::to_string(existing.size() - kNamed) + " more";
  throw Failure("the parts would write over " + std::to_string(existing.size()) +
                (existing.size() == 1 ? " file" : " files") + " that exist: " + list +
                "; nothing was written: give --force to write over them, or another folder");
}

// Raw DV stays raw DV; an AVI keeps its type.
ClipForm SplitFormOf(const std::string& format, CClipSource& source) {
  if (format.empty() && source.File().Recording().kind == DVAVI_RECORDING_RAW_DV) return ClipForm::Dv;
  return FormOf(format, source);
}

}  // namespace

int RunRewrap(const RewrapOptions& options) { return Rewrite(options, false); }

int RunRepair(const RewrapOptions& options) { return Rewrite(options, true); }

int RunSplit(const SplitOptions& options) {
  if (IsStandardOutput(options.outputDir)) {
    throw Failure("split writes a folder of parts, and standard output takes one file: give a folder", EXIT_USAGE);
  }
  CDvAviFile file(options.file);
  if (file.FrameCount() <= 0) throw Failure(file.Prefix() + "the file has no frames");
  CClipSource source(file);
  const ClipForm form = SplitFormOf(options.format, source);

  const std::vector<FrameSpan> spans = PartSpans(source, options);
  if (spans.empty()) {
    std::fprintf(stderr, "dvavi: %s: the file is blank tape from end to end: no part written (--keep-blank "
                         "writes it)\n", file.Path().c_str());
  }
  const size_t parts = spans.size();
  std::vector<std::string> names;
  for (size_t i = 0; i < parts; ++i) {
    const FrameRecord first = source.Facts().RecordOf(spans[i].first);
    names.push_back(JoinPath(options.outputDir, PartName(i, parts, first, form)));
  }
  // The input under a part's name is refused as itself, --force or not.
  for (const std::string& name : names) RefuseAsOutput(name, {file.Path()});
  if (!options.force) RefuseExistingParts(names);
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::u8path(options.outputDir), made);
  if (made) throw Failure(options.outputDir + ": cannot make the folder: " + made.message());

  int64_t partFrames = 0;
  for (const FrameSpan& span : spans) partFrames += span.end - span.first;
  CProgressBar bar(ShowProgress(options.progress), "split", partFrames);
  for (size_t i = 0; i < parts; ++i) {
    ClipRequest request;
    request.first = spans[i].first;
    request.end = spans[i].end;
    request.toEndOfAudio = request.end == file.FrameCount();
    request.form = form;
    request.asRecorded = options.asRecorded;
    const FrameRecord first = source.Facts().RecordOf(request.first);
    request.output = names[i];
    bar.SetLabel("part " + std::to_string(i + 1) + "/" + std::to_string(parts));
    request.progress = &bar;
    const ClipResult written = WriteClip(source, request);
    const std::string when = RecordingTimeText(first);
    std::printf("%s\t%lld\t%lld\t%s\t%s\n", request.output.c_str(), static_cast<long long>(request.first),
                static_cast<long long>(written.frames), FormatTime(file.FrameSeconds(request.first)).c_str(),
                when.empty() ? "-" : when.c_str());
    std::fflush(stdout);
    if (written.silenced) {
      bar.MakeRoomForMessage();
      std::fprintf(stderr, "dvavi: %s: warning: some frames' audio was written as silence\n", request.output.c_str());
    }
  }
  bar.End();
  if (names.empty()) return 0;
  if (names.size() == 1) {
    std::fprintf(stderr, "dvavi: %s: 1 part written: %s\n", file.Path().c_str(), names.front().c_str());
  } else {
    std::fprintf(stderr, "dvavi: %s: %zu parts written: %s to %s\n", file.Path().c_str(), names.size(),
                 names.front().c_str(), names.back().c_str());
  }
  return 0;
}

CommandSetup AddSplitCommand(CLI::App& app) {
  auto split = std::make_shared<SplitOptions>();
  CLI::App* command = app.add_subcommand("split", "cut the file into parts, one file each: by recording (default), "
                                                   "by scene or every so many seconds; frames and audio kept exactly");
  AddFile(command, split->file);
  command->add_option("-o,--output", split->outputDir, "folder for the parts (made when missing; parts already there are refused without --force)")->required();
  auto* by = command->add_option("--by", split->by, "recording (default) or scene")
                 ->check(CLI::IsMember({"recording", "scene"}));
  auto* every = command->add_option("--every", split->every, "a part every SECONDS seconds")
                    ->check(Seconds(true));
  by->excludes(every);
  command->add_option("--format", split->format, "avi1, avi2 or dv (default: the input's kind)")
      ->check(CLI::IsMember({"avi1", "avi2", "dv"}));
  command->add_flag("--force", split->force, "write over parts of the same names in the folder");
  AddAsRecorded(command, split->asRecorded);
  AddSensitivity(command, split->sensitivity);
  auto* keepBlank = command->add_flag("--keep-blank", split->keepBlank,
                                      "by recording: keep blank tape in the parts (left out by default)");
  keepBlank->excludes(every);
  AddProgress(command, split->progress);
  SplitOptions& s = *split;
  command->callback([&s, every] { s.hasEvery = every->count() > 0; });
  return {command, [split] { return RunSplit(*split); }};
}

CommandSetup AddRewrapCommand(CLI::App& app) {
  auto rewrap = std::make_shared<RewrapOptions>();
  CLI::App* command = AddRewriteCommand(app, "rewrap", "write the file, or the frames of a range, as a type-1 or "
                                                       "type-2 AVI or as raw DV: frames byte for byte, the sound "
                                                       "exact to the sample", *rewrap, true);
  AddFrameRange(command, rewrap->range);
  return {command, [rewrap] { return RunRewrap(*rewrap); }};
}

CommandSetup AddRepairCommand(CLI::App& app) {
  auto repair = std::make_shared<RewrapOptions>();
  CLI::App* command = AddRewriteCommand(app, "repair", "write the file anew with a complete index of every frame the "
                                                       "reader finds", *repair, false);
  return {command, [repair] { return RunRepair(*repair); }};
}

}  // namespace qel::dvavi
