// dvavi report: the tape's story as a self-contained HTML page and/or JSON.
#include "commands/CommandSetup.h"
#include "console/Failure.h"
#include "writing/OutputFile.h"
#include "report/TapeReport.h"

#include <cstdio>
#include <memory>

namespace qel::dvavi {

int RunReport(const ReportOptions& options) {
  if (options.json && IsStandardOutput(options.output)) {
    throw Failure("the page (-o -) and --json would both go to standard output: write the page to a file", EXIT_USAGE);
  }
  if (!options.output.empty()) RefuseAsOutput(options.output, {options.file});
  CDvAviFile file(options.file);
  const TapeReport report = BuildTapeReport(file, options.scenes, options.sensitivity, ShowProgress(options.progress));
  if (!options.output.empty()) {
    const std::string html = TapeReportHtml(report);
    WriteWholeFile(options.output, {file.Path()}, reinterpret_cast<const uint8_t*>(html.data()), html.size());
  }
  if (options.json) {
    std::printf("%s\n",
                TapeReportJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  return 0;
}

CommandSetup AddReportCommand(CLI::App& app) {
  auto report = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand("report", "the tape's story: recordings, time code breaks, aspect "
                                                    "changes, damage and scenes, as an HTML page or JSON");
  AddFile(command, report->file);
  auto* output = AddOptionalOutput(command, report->output, "HTML page to write (- for standard output)");
  auto* json = AddJson(command, report->json);
  command->add_flag("!--no-scenes", report->scenes, "skip scene detection (no pictures read but thumbnails)");
  AddSensitivity(command, report->sensitivity);
  AddProgress(command, report->progress);
  command->callback([output, json] {
    if (output->count() == 0 && json->count() == 0) throw CLI::ValidationError("report", "give -o FILE.html, --json or both");
  });
  return {command, [report] { return RunReport(*report); }};
}

}  // namespace qel::dvavi
