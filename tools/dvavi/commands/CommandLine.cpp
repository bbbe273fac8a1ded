// The command line of dvavi: one subcommand per job, parsed by CLI11.
#include "commands/Commands.h"
#include "console/Console.h"
#include "console/Failure.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>

namespace qel::dvavi {
namespace {

void AddFile(CLI::App* command, std::string& file) {
  command->add_option("FILE", file, "a DV AVI file (type 1 or type 2)")->required();
}

void AddOutput(CLI::App* command, std::string& output, const char* what) {
  command->add_option("-o,--output", output, what)->required();
}

void AddFrameRange(CLI::App* command, FrameRangeOptions& r) {
  auto* start = command->add_option("--start", r.start, "first frame of the range (default 0)")->check(CLI::NonNegativeNumber);
  auto* end = command->add_option("--end", r.end, "last frame of the range, included (default the last)")->check(CLI::NonNegativeNumber);
  auto* from = command->add_option("--from", r.from, "start of the range in seconds")->check(CLI::NonNegativeNumber);
  auto* to = command->add_option("--to", r.to, "end of the range in seconds")->check(CLI::NonNegativeNumber);
  start->excludes(from);
  end->excludes(to);
  // Which were given is read after parsing, from the options' counts.
  command->callback([&r, start, end, from, to] {
    r.hasStart = start->count() > 0;
    r.hasEnd = end->count() > 0;
    r.hasFrom = from->count() > 0;
    r.hasTo = to->count() > 0;
  });
}

void AddSensitivity(CLI::App* command, uint32_t& sensitivity) {
  command->add_option("-s,--sensitivity", sensitivity,
                      "0 (the range is one scene) to 10 (most cuts); default 5")
      ->check(CLI::Range(0u, 10u));
}

void AddProgress(CLI::App* command, ProgressMode& mode) {
  auto* on = command->add_flag_function(
      "--progress", [&mode](int64_t) { mode = ProgressMode::Always; }, "show progress on standard error even when it is no terminal");
  auto* off = command->add_flag_function(
      "--no-progress", [&mode](int64_t) { mode = ProgressMode::Never; }, "never show progress");
  on->excludes(off);
}

}  // namespace

int RunDvavi(const std::vector<std::string>& args) {
  CLI::App app{"dvavi - look into DV video recordings stored in AVI files: media information, pictures, sound, "
               "scene changes and contact sheets.",
               "dvavi"};
  app.require_subcommand(1);
  // Options begin with '-' everywhere; "/x" is a path (also under Wine).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "dvavi 0.1 (QelDvAviEngine)");
  app.footer(
      "Run 'dvavi COMMAND --help' for the options of a command.\n"
      "Data goes to standard output or to the file named by -o; messages and progress to standard error.\n"
      "Exit status: 0 success, 1 failure, 2 wrong command line, 130 stopped by Ctrl-C.");

  InfoOptions info;
  CLI::App* infoCmd = app.add_subcommand("info", "media information: duration, bit rate, frame rate, system, frames, "
                                                  "index, audio streams");
  AddFile(infoCmd, info.file);
  infoCmd->add_flag("--json", info.json, "print JSON for scripts");
  infoCmd->add_flag("--recordings", info.recordings, "count the recordings (reads every frame)");

  FramesOptions frames;
  CLI::App* framesCmd = app.add_subcommand("frames", "one line per frame: time code, recording date and time, "
                                                      "aspect, damaged blocks, audio mode and errors");
  AddFile(framesCmd, frames.file);
  auto* fJson = framesCmd->add_flag("--json", frames.json, "print JSON for scripts");
  auto* fCsv = framesCmd->add_flag("--csv", frames.csv, "print CSV");
  fJson->excludes(fCsv);
  AddFrameRange(framesCmd, frames.range);

  ReportOptions report;
  CLI::App* reportCmd = app.add_subcommand("report", "the tape's story: recordings, time code breaks, aspect "
                                                      "changes, damage and scenes, as an HTML page or JSON");
  AddFile(reportCmd, report.file);
  auto* rOut = reportCmd->add_option("-o,--output", report.output, "HTML page to write");
  auto* rJson = reportCmd->add_flag("--json", report.json, "print the report as JSON");
  reportCmd->add_flag("!--no-scenes", report.scenes, "skip scene detection (no pictures read but thumbnails)");
  AddSensitivity(reportCmd, report.sensitivity);
  AddProgress(reportCmd, report.progress);
  reportCmd->callback([rOut, rJson] {
    if (rOut->count() == 0 && rJson->count() == 0) throw CLI::ValidationError("report", "give -o FILE.html, --json or both");
  });

  FrameOptions frame;
  CLI::App* frameCmd = app.add_subcommand("frame", "one decoded picture as PNG (or raw pixels, or the stored DV frame)");
  AddFile(frameCmd, frame.file);
  frameCmd->add_option("N", frame.frame, "frame number, from 0")->required()->check(CLI::NonNegativeNumber);
  AddOutput(frameCmd, frame.output, "picture file to write");
  auto* format = frameCmd->add_option("--format", frame.format,
                                      "png (default), or raw pixels: rgb24 (top-down), bgr24 and bgra32 (bottom-up), "
                                      "yuy2, uyvy, grey, planar (Y, Cb, Cr)")
                     ->check(CLI::IsMember(PixelFormatNames()));
  auto* stored = frameCmd->add_flag("--raw", frame.stored, "write the stored DV frame byte for byte");
  auto* dc = frameCmd->add_flag("--dc", frame.dcPicture, "a fast 1/8-size picture from the DC coefficients");
  auto* flip = frameCmd->add_flag("--flip", frame.flip, "reverse the row order");
  stored->excludes(format)->excludes(dc)->excludes(flip);

  RawOptions raw;
  CLI::App* rawCmd = app.add_subcommand("raw", "one stored DV frame, byte for byte (a .dif file)");
  AddFile(rawCmd, raw.file);
  rawCmd->add_option("N", raw.frame, "frame number, from 0")->required()->check(CLI::NonNegativeNumber);
  AddOutput(rawCmd, raw.output, "file to write");

  AudioOptions audio;
  CLI::App* audioCmd = app.add_subcommand("audio", "16-bit PCM of the whole file or a range, as a WAV file");
  AddFile(audioCmd, audio.file);
  AddOutput(audioCmd, audio.output, "WAV file to write");
  auto* aStart = audioCmd->add_option("--start", audio.start, "first sample (default 0)")->check(CLI::NonNegativeNumber);
  auto* aCount = audioCmd->add_option("--count", audio.count, "number of samples (default: to the end)")->check(CLI::PositiveNumber);
  auto* aFrom = audioCmd->add_option("--from", audio.from, "start in seconds")->check(CLI::NonNegativeNumber);
  auto* aTo = audioCmd->add_option("--to", audio.to, "end in seconds")->check(CLI::NonNegativeNumber);
  aStart->excludes(aFrom)->excludes(aTo);
  aCount->excludes(aFrom)->excludes(aTo);
  audioCmd->add_option("--channels", audio.channels, "1 or 2 (default: as stored)")->check(CLI::IsMember({1u, 2u}));
  audioCmd->add_option("--stream", audio.stream, "audio stream, from 0 (see info)")->check(CLI::NonNegativeNumber);
  audioCmd->callback([&audio, aStart, aCount, aFrom, aTo] {
    audio.hasStart = aStart->count() > 0;
    audio.hasCount = aCount->count() > 0;
    audio.hasFrom = aFrom->count() > 0;
    audio.hasTo = aTo->count() > 0;
  });

  ScenesOptions scenes;
  CLI::App* scenesCmd = app.add_subcommand("scenes", "scene detection: the frame and time at which each scene begins");
  AddFile(scenesCmd, scenes.file);
  AddFrameRange(scenesCmd, scenes.range);
  AddSensitivity(scenesCmd, scenes.sensitivity);
  scenesCmd->add_flag("--json", scenes.json, "print JSON for scripts");
  scenesCmd->add_option_function<std::string>(
               "--by", [&scenes](const std::string& by) { scenes.byRecording = by == "recording"; },
               "picture (default): scene changes in the pictures; recording: only where a recording begins "
               "(no pictures read)")
      ->check(CLI::IsMember({"picture", "recording"}));
  AddProgress(scenesCmd, scenes.progress);

  SheetOptions sheet;
  CLI::App* sheetCmd = app.add_subcommand("sheet", "a contact sheet: one thumbnail per scene, with frame and time");
  AddFile(sheetCmd, sheet.file);
  AddOutput(sheetCmd, sheet.output, "PNG file to write");
  AddFrameRange(sheetCmd, sheet.range);
  AddSensitivity(sheetCmd, sheet.sensitivity);
  sheetCmd->add_option("--columns", sheet.columns, "thumbnails per row (default 4)")->check(CLI::Range(1, 64));
  sheetCmd->add_option("--thumb-width", sheet.thumbWidth, "thumbnail width in pixels (default 192)")->check(CLI::Range(16, 720));
  sheetCmd->add_option("--max-scenes", sheet.maxScenes, "show at most this many scenes (default 500)")->check(CLI::Range(1, 10000));
  AddProgress(sheetCmd, sheet.progress);

  SplitOptions split;
  CLI::App* splitCmd = app.add_subcommand("split", "cut the file into parts, one file each: by recording (default), "
                                                    "by scene or every so many seconds; frames and audio kept exactly");
  AddFile(splitCmd, split.file);
  splitCmd->add_option("-o,--output", split.outputDir, "folder for the parts (made when missing)")->required();
  auto* by = splitCmd->add_option("--by", split.by, "recording (default) or scene")
                 ->check(CLI::IsMember({"recording", "scene"}));
  auto* every = splitCmd->add_option("--every", split.every, "a part every SECONDS seconds")
                    ->check(CLI::PositiveNumber);
  by->excludes(every);
  splitCmd->add_option("--format", split.format, "avi1, avi2 or dv (default: the input's kind)")
      ->check(CLI::IsMember({"avi1", "avi2", "dv"}));
  AddSensitivity(splitCmd, split.sensitivity);
  AddProgress(splitCmd, split.progress);
  splitCmd->callback([&split, every] { split.hasEvery = every->count() > 0; });

  RewrapOptions rewrap;
  CLI::App* rewrapCmd = app.add_subcommand("rewrap", "write the file as a type-1 or type-2 AVI or as raw DV, frames "
                                                      "byte for byte");
  AddFile(rewrapCmd, rewrap.file);
  AddOutput(rewrapCmd, rewrap.output, "file to write");
  rewrapCmd->add_option("--format", rewrap.format, "avi1, avi2 or dv")
      ->required()
      ->check(CLI::IsMember({"avi1", "avi2", "dv"}));
  AddProgress(rewrapCmd, rewrap.progress);

  RewrapOptions repair;
  CLI::App* repairCmd = app.add_subcommand("repair", "write the file anew with a complete index of every frame the "
                                                      "reader finds");
  AddFile(repairCmd, repair.file);
  AddOutput(repairCmd, repair.output, "file to write");
  AddProgress(repairCmd, repair.progress);

  // CLI11 would take an unknown command for a stray argument.
  if (args.size() > 1 && !args[1].empty() && args[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || command->get_name() == args[1];
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "dvavi: unknown command '%s' (commands: %s)\nRun 'dvavi --help' for more.\n",
                   args[1].c_str(), names.c_str());
      return EXIT_USAGE;
    }
  }

  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  if (copy.empty()) copy.emplace_back("dvavi");
  for (std::string& a : copy) argv.push_back(&a[0]);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "dvavi: %s\nRun 'dvavi --help' or 'dvavi COMMAND --help' for the options.\n", e.what());
    return EXIT_USAGE;
  }

  try {
    PrepareConsole();
    if (infoCmd->parsed()) return RunInfo(info);
    if (framesCmd->parsed()) return RunFrames(frames);
    if (reportCmd->parsed()) return RunReport(report);
    if (frameCmd->parsed()) return RunFrame(frame);
    if (rawCmd->parsed()) return RunRaw(raw);
    if (audioCmd->parsed()) return RunAudio(audio);
    if (scenesCmd->parsed()) return RunScenes(scenes);
    if (sheetCmd->parsed()) return RunSheet(sheet);
    if (splitCmd->parsed()) return RunSplit(split);
    if (rewrapCmd->parsed()) return RunRewrap(rewrap);
    if (repairCmd->parsed()) return RunRepair(repair);
  } catch (const Failure& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dvavi: %s\n", e.what());
    return e.Status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "dvavi: out of memory\n");
    return EXIT_FAILED;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dvavi: %s\n", e.what());
    return EXIT_FAILED;
  }
  std::fprintf(stderr, "dvavi: no command given\n");
  return EXIT_USAGE;
}

}  // namespace qel::dvavi
