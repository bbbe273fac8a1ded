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
#include <optional>
#include <string>
#include <vector>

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
CommandSetup AddMergeCommand(CLI::App& app);
CommandSetup AddPackageCommand(CLI::App& app);
CommandSetup AddVerifyCommand(CLI::App& app);

// Bounds of the numbers on the command line. They are checked on the text,
// before CLI11 converts it: its conversion to a 64-bit integer saturates
// (99999999999999999999 became INT64_MAX), and NaN passes every comparison.
// A value out of range is refused with the range in the message.
//
// Seconds end at kMaxSeconds, more than 300 years: beyond any recording, and
// small enough that a frame or sample number made of it is exact in a
// double and far inside 64 bits.
constexpr double kMaxSeconds = 1e10;
// A whole number from least to most; the name shows in --help
// ("INT:NONNEGATIVE", as CLI11's own checks show it).
CLI::Validator WholeNumber(int64_t least, int64_t most, const std::string& name);
// A finite number of seconds from 0 (or above 0 when positive) to
// kMaxSeconds.
CLI::Validator Seconds(bool positive);
// The checks of frame numbers and sample positions (0 or above), counts
// (above 0) and times.
CLI::Validator NonNegativeWhole();
CLI::Validator PositiveWhole();

// The options several commands share.
void AddFile(CLI::App* command, std::string& file);
// FILE..., one or more.
void AddFiles(CLI::App* command, std::vector<std::string>& files);
void AddOutput(CLI::App* command, std::string& output, const char* what);
// -o for a command whose data goes to standard output unless a file is named.
CLI::Option* AddOptionalOutput(CLI::App* command, std::string& output, const char* what);
// --json: the command's data as JSON on standard output.
CLI::Option* AddJson(CLI::App* command, bool& json);
// An argument or option whose value is a place on the tape (FrameSelection.h),
// parsed as it is read: a value that names no place is a wrong command line.
// `bare` says what a plain number names.
CLI::Option* AddPlace(CLI::App* command, const std::string& name, FramePlace& place, BareNumber bare,
                      const std::string& help);
CLI::Option* AddPlace(CLI::App* command, const std::string& name, std::optional<FramePlace>& place, BareNumber bare,
                      const std::string& help);
// FRAME of frame and raw: a frame number, a time or a time code.
void AddFramePlace(CLI::App* command, FramePlace& frame);
// --start and --end (frames), --from and --to (times); each takes any kind
// of place.
void AddFrameRange(CLI::App* command, FrameRangeOptions& range);
void AddSensitivity(CLI::App* command, uint32_t& sensitivity);
void AddProgress(CLI::App* command, ProgressMode& mode);

}  // namespace qel::dvavi

#endif  // DVAVI_COMMAND_SETUP_H
