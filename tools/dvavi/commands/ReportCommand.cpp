// dvavi report: the tape's story as a self-contained HTML page and/or JSON.
#include "commands/CommandSetup.h"
#include "commands/EachFile.h"
#include "console/Failure.h"
#include "writing/OutputFile.h"
#include "report/TapeReport.h"

#include <cstdio>
#include <memory>

namespace qel::dvavi {

// Builds one TapeReport per input file and renders it as HTML, as JSON or as both.
// AddReportCommand binds the command line to a shared ReportOptions and hands back a closure that
// calls RunReport. RunReport settles and checks the output names before it opens an input, then
// takes the files one by one through CEachFile. A page is written as soon as its report is built,
// while the JSON of several files is collected in one array and printed after the last.
int RunReport(const ReportOptions& options) {
  if (options.json && IsStandardOutput(options.output)) {
    throw Failure("the page (-o -) and --json would both go to standard output: write the page to a file", EXIT_USAGE);
  }
  // Several files: one page each into the folder -o names, one JSON array.
  const std::vector<std::string> outputs =
      options.output.empty() ? std::vector<std::string>(options.files.size())
                             : OutputsPerFile(options.files, options.output, ".html");
  // An empty name means no -o was given, so there is no page to check.
  for (const std::string& output : outputs) {
    if (!output.empty()) RefuseAsOutput(output, options.files);
  }
  CEachFile each(options.files);
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (size_t i = 0; i < options.files.size(); ++i) {
    const bool done = each.Run(options.files[i], [&] {
      CDvAviFile file(options.files[i]);
      const TapeReport report =
          BuildTapeReport(file, options.scenes, options.sensitivity, ShowProgress(options.progress));
      if (!outputs[i].empty()) {
        const std::string html = TapeReportHtml(report);
        WriteWholeFile(outputs[i], options.files, reinterpret_cast<const uint8_t*>(html.data()), html.size());
      }
      // The push comes after the page is written, so a file whose page fails gets only the error
      // entry below.
      if (options.json && each.Several()) {
        all.push_back(TapeReportJson(report));
      } else if (options.json) {
        // The replace handler puts U+FFFD for bytes that are not valid UTF-8, as a file name may
        // hold; the default handler would throw.
        std::printf("%s\n",
                    TapeReportJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
      }
      return 0;
    });
    if (!done && options.json) all.push_back({{"file", options.files[i]}, {"error", each.LastError()}});
  }
  if (options.json && each.Several()) {
    std::printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  std::fflush(stdout);
  return each.Finish();
}

CommandSetup AddReportCommand(CLI::App& app) {
  auto report = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand("report", "the tape's story: recordings, time code breaks, aspect "
                                                    "changes, damage and scenes, as an HTML page or JSON");
  AddFiles(command, report->files);
  auto* output = AddOptionalOutput(command, report->output,
                                   "HTML page to write (- for standard output); with several files a folder, one "
                                   "NAME.html each");
  auto* json = AddJson(command, report->json);
  // The leading "!" makes the flag store false, so giving --no-scenes clears report->scenes.
  command->add_flag("!--no-scenes", report->scenes, "skip scene detection (no pictures read but thumbnails)");
  AddSensitivity(command, report->sensitivity);
  AddProgress(command, report->progress);
  // Each of the two options may be left out, so only this check after parsing can demand at least
  // one.
  command->callback([output, json] {
    if (output->count() == 0 && json->count() == 0) throw CLI::ValidationError("report", "give -o FILE.html, --json or both");
  });
  // The parser writes through references into *report after this function has returned; the
  // captured shared_ptr keeps it alive until the run.
  return {command, [report] { return RunReport(*report); }};
}

}  // namespace qel::dvavi
