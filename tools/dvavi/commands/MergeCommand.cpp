// dvavi merge: one best tape from several damaged transfers of it, block by
// block (merge/TapeMerge).
#include "commands/CommandSetup.h"
#include "console/Console.h"
#include "merge/TapeMerge.h"

#include <cstdio>
#include <memory>

namespace qel::dvavi {
namespace {

// The merge itself is done by MergeTransfers. The JSON summary goes to standard output and the
// sentence to standard error, so a script can pipe the first without the second mixed in.
int RunMerge(const MergeOptions& options) {
  const MergeSummary s = MergeTransfers(options);
  if (options.json) {
    std::printf("%s\n", MergeSummaryJson(s).dump(2).c_str());
  }
  std::fprintf(stderr,
               "dvavi: %lld frames merged from %zu transfers into %s: %lld blocks replaced, %lld still damaged "
               "(in %lld frames)\n",
               static_cast<long long>(s.framesOut), s.inputs.size(), s.output.c_str(),
               static_cast<long long>(s.blocksReplaced), static_cast<long long>(s.blocksStillDamaged),
               static_cast<long long>(s.framesStillDamaged));
  return 0;
}

}  // namespace

CommandSetup AddMergeCommand(CLI::App& app) {
  // Held by the returned lambda as well, since the parser writes into these fields only after this
  // function has ended.
  auto merge = std::make_shared<MergeOptions>();
  CLI::App* command = app.add_subcommand(
      "merge", "one best tape from several damaged transfers of it (AVI type 1 or 2, raw DV, in any mix), frame by "
               "frame and block by block");
  // Fewer than two transfers are refused by the parser, before RunMerge is called.
  command->add_option("files", merge->files, "the transfers, two or more")->required()->expected(2, 255);
  command->add_option("-o,--output", merge->output, "the merged file")->required();
  // The check applies only to a given value; without the option the field keeps its initial value,
  // and the default is chosen from there on by the merge.
  command->add_option("--format", merge->format, "avi1, avi2 or dv (default: dv for a .dv name, else avi1)")
      ->check(CLI::IsMember({"avi1", "avi2", "dv"}));
  command->add_flag("--json", merge->json, "the summary as JSON on standard output");
  command->add_option("--map", merge->mapFile, "a CSV file: for each merged frame the transfers of each DIF sequence "
                                               "and the damage left");
  AddProgress(command, merge->progress);
  return {command, [merge] { return RunMerge(*merge); }};
}

}  // namespace qel::dvavi
