// dvavi report: the tape's story as a self-contained HTML page and/or JSON.
#include "commands/Commands.h"
#include "writing/OutputFile.h"
#include "report/TapeReport.h"

#include <cstdio>

namespace qel::dvavi {

int RunReport(const ReportOptions& options) {
  CDvAviFile file(options.file);
  const TapeReport report = BuildTapeReport(file, options.scenes, options.sensitivity, ShowProgress(options.progress));
  if (!options.output.empty()) {
    const std::string html = TapeReportHtml(report);
    WriteWholeFile(options.output, reinterpret_cast<const uint8_t*>(html.data()), html.size());
  }
  if (options.json) {
    std::printf("%s\n",
                TapeReportJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  return 0;
}

}  // namespace qel::dvavi
