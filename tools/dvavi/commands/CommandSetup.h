// CommandSetup.h - how each command puts itself on dvavi's command line: a
// subcommand of the CLI11 app with its options, bound to a Run* of
// Commands.h. Each command's setup stands beside its Run*; the options that
// several commands share are set up here.
#ifndef DVAVI_COMMAND_SETUP_H
#define DVAVI_COMMAND_SETUP_H

#include "commands/Commands.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace qel::dvavi {

// A subcommand once added: run is called after its command line is parsed
// into the options it holds (they live as long as run).
struct CommandSetup {
  CLI::App* command = nullptr;
  std::function<int()> run;
};

// Adds the command to the app, in the order of the program's --help.
CommandSetup AddInfoCommand(CLI::App& app);
CommandSetup AddFramesCommand(CLI::App& app);
CommandSetup AddReportCommand(CLI::App& app);
CommandSetup AddFrameCommand(CLI::App& app);
CommandSetup AddRawCommand(CLI::App& app);
CommandSetup AddAudioCommand(CLI::App& app);
CommandSetup AddScenesCommand(CLI::App& app);
CommandSetup AddSheetCommand(CLI::App& app);
CommandSetup AddSplitCommand(CLI::App& app);
CommandSetup AddRewrapCommand(CLI::App& app);
CommandSetup AddRepairCommand(CLI::App& app);

// The options several commands share.
void AddFile(CLI::App* command, std::string& file);
void AddOutput(CLI::App* command, std::string& output, const char* what);
// --start, --end, --from and --to; which were given is set once parsed.
void AddFrameRange(CLI::App* command, FrameRangeOptions& range);
void AddSensitivity(CLI::App* command, uint32_t& sensitivity);
void AddProgress(CLI::App* command, ProgressMode& mode);

}  // namespace qel::dvavi

#endif  // DVAVI_COMMAND_SETUP_H
