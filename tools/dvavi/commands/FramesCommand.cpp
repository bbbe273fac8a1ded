// dvavi frames: one line per frame with its recording facts, as a table,
// CSV or JSON, or the analysis XML of the archival tools; streamed (one
// frame in memory at a time).
#include "commands/CommandSetup.h"
#include "commands/EachFile.h"
#include "console/Console.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
#include "library/FrameFacts.h"
#include "library/SceneDetection.h"
#include "report/FrameAnalysisXml.h"
#include "writing/OutputFile.h"

#include <cstdio>
#include <filesystem>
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

int64_t FileSize(const CDvAviFile& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(std::filesystem::path(file.WidePath()), error);
  return error ? -1 : static_cast<int64_t>(size);
}

// The analysis XML of frames first..last, to the file `output` (replaced
// when complete) or to standard output.
int WriteFramesXml(CDvAviFile& file, const std::string& output, int64_t first, int64_t last, bool progress) {
  CReplacingFile target(OutputOrStandard(output), {file.Path()});
  CXmlWriter::Sink sink = [&](const char* data, size_t size) {
    if (!target.Append(data, size)) ThrowWriteFailure(target);
  };
  AnalysedMedia media;
  media.ref = file.Path();
  media.format = file.Recording().kind == DVAVI_RECORDING_RAW_DV ? "DV" : "AVI";
  media.size = FileSize(file);
  media.chroma = file.Video().videoParam4;
  media.is625_50 = file.Is625_50();
  CFrameAnalysisXml analysis(sink, media, kDvaviVersion);
  ForEachFrameRecord(
      file, first, last, progress, "frames",
      [&](const FrameRecord& r) {
        const double seconds = file.FrameSeconds(r.frame);
        analysis.Add(r, seconds, file.FrameSeconds(r.frame + 1) - seconds);
      },
      true);
  analysis.Finish();
  CommitOutput(target);
  return 0;
}

// Rows on a terminal show the progress themselves: a bar would be drawn
// through them unless asked for.
bool ShowFramesProgress(const FramesOptions& options) {
  const bool rowsOnTerminal = !options.xml || OutputOrStandard(options.output) == "-";
  if (options.progress == ProgressMode::Auto && rowsOnTerminal && IsTerminal(stdout)) return false;
  return ShowProgress(options.progress);
}

// A CSV field: quoted where it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One file's rows. With several files a JSON object {"file", "frames"} of
// the array (*opened once it is begun), CSV rows with the file's name
// first, a text table under the file's heading.
int FramesOfFile(const std::string& name, const FramesOptions& options, const std::string& xmlOutput, bool several,
                 bool* opened) {
  CDvAviFile file(name);
  const SceneRequest range = ResolveSceneRequest(file, options.range, 0, ProgressMode::Never);
  const int64_t first = range.startFrame, last = range.endFrame;
  const bool progress = ShowFramesProgress(options);
  if (options.xml) return WriteFramesXml(file, xmlOutput, first, last, progress);

  bool firstRow = true;
  const std::string csvFile = several ? CsvField(name) + "," : std::string();
  if (options.json) {
    if (several) {
      std::printf("{\"file\": %s, \"frames\": [", JsonString(name).c_str());
    } else {
      std::printf("[");
    }
    *opened = true;
  } else if (options.csv) {
    if (!several) std::printf("%s\n", CsvHeader().c_str());
  } else {
    std::printf("%8s %11s %-12s %-19s %-5s %-5s %11s %7s %s\n", "frame", "time", "timecode", "recorded", "", "aspect",
                "video dmg", "a.errs", "audio");
  }
  ForEachFrameRecord(file, first, last, progress, "frames", [&](const FrameRecord& r) {
    const double seconds = file.FrameSeconds(r.frame);
    if (options.json) {
      std::printf("%s\n  %s", firstRow ? "" : ",", FrameRecordJson(r, seconds).dump().c_str());
    } else if (options.csv) {
      std::printf("%s%s\n", csvFile.c_str(), FrameRecordCsv(r, seconds).c_str());
    } else {
      PrintTextRow(r, seconds);
    }
    firstRow = false;
  });
  if (options.json) std::printf(several ? "\n]}" : "\n]\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int RunFrames(const FramesOptions& options) {
  if (int(options.json) + int(options.csv) + int(options.xml) > 1) {
    throw Failure("--json, --csv and --xml exclude each other", EXIT_USAGE);
  }
  if (!options.output.empty() && !options.xml) throw Failure("-o is for --xml", EXIT_USAGE);
  CEachFile each(options.files);
  // Each file's analysis is a document of its own: several go into the
  // folder -o names, one NAME.xml each.
  if (options.xml && each.Several() && (options.output.empty() || IsStandardOutput(options.output))) {
    throw Failure("--xml of several files writes one document each: give -o FOLDER", EXIT_USAGE);
  }
  const std::vector<std::string> xmlOutputs = options.xml && !options.output.empty()
                                                  ? OutputsPerFile(options.files, options.output, ".xml")
                                                  : std::vector<std::string>(options.files.size());
  for (const std::string& output : xmlOutputs) {
    if (!output.empty()) RefuseAsOutput(output, options.files);
  }
  const bool several = each.Several();
  if (several && options.json) std::printf("[\n");
  if (several && options.csv) std::printf("file,%s\n", CsvHeader().c_str());
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& name = options.files[i];
    if (several && options.json && i > 0) std::printf(",\n");
    if (!options.json && !options.csv) PrintFileHeading(each, i);
    bool opened = false;
    if (!each.Run(name, [&] { return FramesOfFile(name, options, xmlOutputs[i], several, &opened); }) && several && options.json) {
      // The file's entry ends with its error, begun or not.
      const std::string error = JsonString(each.LastError());
      if (opened) {
        std::printf("\n], \"error\": %s}", error.c_str());
      } else {
        std::printf("{\"file\": %s, \"error\": %s}", JsonString(name).c_str(), error.c_str());
      }
    }
  }
  if (several && options.json) std::printf("\n]\n");
  std::fflush(stdout);
  return each.Finish();
}

CommandSetup AddFramesCommand(CLI::App& app) {
  auto frames = std::make_shared<FramesOptions>();
  CLI::App* command = app.add_subcommand("frames", "one line per frame: time code, recording date and time, "
                                                    "aspect, damaged blocks, audio mode and errors");
  AddFiles(command, frames->files);
  auto* json = AddJson(command, frames->json);
  auto* csv = command->add_flag("--csv", frames->csv, "print CSV");
  auto* xml = command->add_flag("--xml", frames->xml, "the analysis XML of the archival tools (dvrescue 1.2.1)");
  json->excludes(csv);
  xml->excludes(json)->excludes(csv);
  AddOptionalOutput(command, frames->output, "file for --xml (replaced when complete; - for standard output); with several files a folder, one NAME.xml each")
      ->needs(xml);
  AddFrameRange(command, frames->range);
  AddProgress(command, frames->progress);
  return {command, [frames] { return RunFrames(*frames); }};
}

}  // namespace qel::dvavi
