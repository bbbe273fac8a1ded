// dvavi frames: one line per frame with its recording facts, as a table,
// CSV or JSON, streamed (one frame in memory at a time).
#include "commands/CommandSetup.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
#include "library/FrameFacts.h"
#include "library/SceneDetection.h"

#include <cstdio>
#include <memory>

namespace qel::dvavi {
namespace {

std::string Or(const std::string& text, const char* absent) { return text.empty() ? absent : text; }

void PrintTextRow(const FrameRecord& r, double seconds) {
  const DV_FRAME_FACTS& f = r.facts;
  char damage[32];
  if (!r.IsDv()) {
    std::snprintf(damage, sizeof damage, "no DV");
  } else {
    std::snprintf(damage, sizeof damage, "%u/%u", f.videoBlocksFlagged + f.videoBlocksLost, f.videoBlocks);
  }
  std::printf("%8lld %11s %-12s %-19s %-5s %-5s %11s %7u %s\n", static_cast<long long>(r.frame),
              FormatTime(seconds).c_str(), Or(TimecodeText(r), "-").c_str(), Or(RecordingTimeText(r), "-").c_str(),
              f.recordingStart ? "start" : "",
              (f.present & DVFACTS_VIDEO_CONTROL) ? FactsAspectName(f.aspect).c_str() : "-", damage,
              r.AudioErrorSamples(), AudioBlockText(f.audio[0]).c_str());
}

}  // namespace

int RunFrames(const FramesOptions& options) {
  if (options.json && options.csv) throw Failure("--json and --csv exclude each other", EXIT_USAGE);
  CDvAviFile file(options.file);
  const SceneRequest range = ResolveSceneRequest(file, options.range, 0, ProgressMode::Never);
  const int64_t first = range.startFrame, last = range.endFrame;

  bool firstRow = true;
  if (options.json) {
    std::printf("[");
  } else if (options.csv) {
    std::printf("%s\n", CsvHeader().c_str());
  } else {
    std::printf("%8s %11s %-12s %-19s %-5s %-5s %11s %7s %s\n", "frame", "time", "timecode", "recorded", "", "aspect",
                "video dmg", "a.errs", "audio");
  }
  ForEachFrameRecord(file, first, last, false, "frames", [&](const FrameRecord& r) {
    const double seconds = file.FrameSeconds(r.frame);
    if (options.json) {
      std::printf("%s\n  %s", firstRow ? "" : ",", FrameRecordJson(r, seconds).dump().c_str());
    } else if (options.csv) {
      std::printf("%s\n", FrameRecordCsv(r, seconds).c_str());
    } else {
      PrintTextRow(r, seconds);
    }
    firstRow = false;
  });
  if (options.json) std::printf("\n]\n");
  std::fflush(stdout);
  return 0;
}

CommandSetup AddFramesCommand(CLI::App& app) {
  auto frames = std::make_shared<FramesOptions>();
  CLI::App* command = app.add_subcommand("frames", "one line per frame: time code, recording date and time, "
                                                    "aspect, damaged blocks, audio mode and errors");
  AddFile(command, frames->file);
  auto* json = command->add_flag("--json", frames->json, "print JSON for scripts");
  auto* csv = command->add_flag("--csv", frames->csv, "print CSV");
  json->excludes(csv);
  AddFrameRange(command, frames->range);
  return {command, [frames] { return RunFrames(*frames); }};
}

}  // namespace qel::dvavi
