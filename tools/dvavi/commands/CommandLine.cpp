// The command line of dvavi: one subcommand per job, parsed by CLI11. Each
// command sets up its own options beside its Run*; here are the program's
// own options, those the commands share, and the dispatch.
#include "commands/CommandSetup.h"
#include "console/Console.h"
#include "console/Failure.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace qel::dvavi {

// A CLI11 validator returns an empty string to accept the text and a message to refuse it. The
// limits are captured by value, because the check runs during parsing, long after this function
// has returned.
CLI::Validator WholeNumber(int64_t least, int64_t most, const std::string& name) {
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        const std::string range =
            "a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", not " + text;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good number.
        errno = 0;
        char* end = nullptr;
        // Base 0 and leading blanks, as CLI11 reads integers.
        const long long value = std::strtoll(text.c_str(), &end, 0);
        // Refuses text without digits, trailing characters, overflow and values outside the
        // limits, both of which are allowed themselves. Base 0 makes "0x10" 16 and "010" 8, while
        // "08" is refused because the octal reading stops at the 8.
        if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < least || value > most) return range;
        return std::string();
      },
      name);
}

CLI::Validator NonNegativeWhole() { return WholeNumber(0, INT64_MAX, "NONNEGATIVE"); }
CLI::Validator PositiveWhole() { return WholeNumber(1, INT64_MAX, "POSITIVE"); }

// `positive` decides whether 0 itself is accepted; both forms share the upper limit kMaxSeconds.
CLI::Validator Seconds(bool positive) {
  return CLI::Validator(
      [positive](std::string& text) -> std::string {
        char* end = nullptr;
        // No errno check is needed here: a number too large comes back as infinity, which fails
        // the upper limit.
        const double value = std::strtod(text.c_str(), &end);
        const bool inRange = positive ? value > 0 : value >= 0;
        // !(x <= max) is true for NaN too.
        if (end == text.c_str() || *end != '\0' || !inRange || !(value <= kMaxSeconds)) {
          return std::string("a number of seconds ") + (positive ? "above 0 and up to " : "from 0 to ") +
                 std::to_string(static_cast<long long>(kMaxSeconds)) + ", not " + text;
        }
        return std::string();
      },
      positive ? "POSITIVE" : "NONNEGATIVE");
}

// The option keeps a reference to `file` and fills it during parsing, so the caller's string must
// still exist then. The same goes for the other Add functions that take a variable to fill.
void AddFile(CLI::App* command, std::string& file) {
  command->add_option("FILE", file, "a DV AVI file (type 1 or type 2)")->required();
}

void AddFiles(CLI::App* command, std::vector<std::string>& files) {
  command->add_option("FILE", files, "DV AVI files (type 1 or type 2) or raw DV, one or more")->required();
}

void AddOutput(CLI::App* command, std::string& output, const char* what) {
  command->add_option("-o,--output", output, what)->required();
}

// Returns the option so that the caller can add conditions or ask whether it was given.
CLI::Option* AddOptionalOutput(CLI::App* command, std::string& output, const char* what) {
  return command->add_option("-o,--output", output, what);
}

CLI::Option* AddJson(CLI::App* command, bool& json) { return command->add_flag("--json", json, "print JSON for scripts"); }

namespace {

// Shared by both AddPlace forms, which differ only in the variable that `set` fills. The lambda
// copies name, bare and set, as it runs only when the command line is parsed.
CLI::Option* AddPlaceFunction(CLI::App* command, const std::string& name, BareNumber bare, const std::string& help,
                              std::function<void(const FramePlace&)> set) {
  return command
      ->add_option_function<std::string>(
          name,
          [name, bare, set](const std::string& text) {
            FramePlace place;
            std::string why;
            // ValidationError is a ParseError, so bad text ends in RunDvavi's usage message and
            // status. `set` is not reached then, and the variable keeps its value.
            if (!ParseFramePlace(text, bare, &place, &why)) throw CLI::ValidationError(name, why);
            set(place);
          },
          help)
      ->type_name(bare == BareNumber::Frame ? "FRAME" : "TIME");
}

}  // namespace

// `place` is captured by reference and must outlive parsing; AddAudioCommand, for one, keeps its
// options in a shared_ptr that its run function holds.
CLI::Option* AddPlace(CLI::App* command, const std::string& name, FramePlace& place, BareNumber bare,
                      const std::string& help) {
  return AddPlaceFunction(command, name, bare, help, [&place](const FramePlace& p) { place = p; });
}

// The optional is assigned only when the option is given, so one that starts empty stays empty
// otherwise.
CLI::Option* AddPlace(CLI::App* command, const std::string& name, std::optional<FramePlace>& place, BareNumber bare,
                      const std::string& help) {
  return AddPlaceFunction(command, name, bare, help, [&place](const FramePlace& p) { place = p; });
}

// The name has no leading dash, which makes this a positional argument to CLI11.
void AddFramePlace(CLI::App* command, FramePlace& frame) {
  AddPlace(command, "FRAME", frame, BareNumber::Frame,
           "frame number from 0, a time (12.5s, 01:02.500, 1:01:02.500) or a time code (00:00:02;17, found on the "
           "tape)")
      ->required();
}

void AddFrameRange(CLI::App* command, FrameRangeOptions& r) {
  const char* forms = " (or a time 12.5s, 01:02.500, or a time code 00:00:02;17)";
  auto* start = AddPlace(command, "--start", r.start, BareNumber::Frame,
                         std::string("first frame of the range, default 0") + forms);
  auto* end = AddPlace(command, "--end", r.end, BareNumber::Frame,
                       std::string("last frame of the range, included; default the last") + forms);
  auto* from = AddPlace(command, "--from", r.from, BareNumber::Seconds,
                        "start of the range in seconds, 01:02.500, or a time code 00:00:02;17");
  auto* to = AddPlace(command, "--to", r.to, BareNumber::Seconds,
                      "end of the range, excluded: seconds, 01:02.500, or a time code; past the end, the end");
  // Only two starts or two ends exclude each other, so --start may be combined with --to. Note
  // that --end includes its frame while --to excludes its place.
  start->excludes(from);
  end->excludes(to);
}

// Both ends of the range, 0 and 10, are accepted.
void AddSensitivity(CLI::App* command, uint32_t& sensitivity) {
  command->add_option("-s,--sensitivity", sensitivity,
                      "0 (the range is one scene) to 10 (most cuts); default 5")
      ->check(CLI::Range(0u, 10u));
}

// The callbacks run only for a flag that was given; without one, `mode` keeps the caller's
// default.
void AddProgress(CLI::App* command, ProgressMode& mode) {
  auto* on = command->add_flag_function(
      "--progress", [&mode](int64_t) { mode = ProgressMode::Always; }, "show progress on standard error even when it is no terminal");
  auto* off = command->add_flag_function(
      "--no-progress", [&mode](int64_t) { mode = ProgressMode::Never; }, "never show progress");
  on->excludes(off);
}

// The commands are registered first, since both the check for an unknown name and the parsing need
// them. Parsing only fills in options; the chosen command's work starts afterwards, under its own
// error handling. args[0] is the program name, so a command is looked for in args[1].
int RunDvavi(const std::vector<std::string>& args) {
  CLI::App app{"dvavi - look into DV video recordings stored in AVI files: media information, pictures, sound, "
               "scene changes and contact sheets.",
               "dvavi"};
  // Exactly one command has to be given.
  app.require_subcommand(1);
  // Options begin with '-' everywhere; "/x" is a path (also under Wine).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("dvavi ") + kDvaviVersion + " (QelDvAviEngine)");
  app.footer(
      "Run 'dvavi COMMAND --help' for the options of a command.\n"
      "Data goes to standard output or to the file named by -o; messages and progress to standard error.\n"
      "Exit status: 0 success, 1 failure, 2 wrong command line, 130 stopped by Ctrl-C.");

  // The order of --help.
  const CommandSetup commands[] = {
      AddInfoCommand(app),  AddFramesCommand(app), AddReportCommand(app), AddFrameCommand(app),
      AddRawCommand(app),   AddAudioCommand(app),  AddScenesCommand(app), AddSheetCommand(app),
      AddSplitCommand(app), AddRewrapCommand(app), AddRepairCommand(app), AddMergeCommand(app),
      AddPackageCommand(app), AddVerifyCommand(app),
  };

  // CLI11 would take an unknown command for a stray argument.
  if (args.size() > 1 && !args[1].empty() && args[1][0] != '-') {
    std::string names;
    bool known = false;
    // Called with a filter, get_subcommands returns the registered commands it accepts; without
    // one it would return only those parsed, and nothing is parsed yet.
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
  // Must come before the pointers are taken: growing the vector could move the strings they point
  // into.
  if (copy.empty()) copy.emplace_back("dvavi");
  for (std::string& a : copy) argv.push_back(&a[0]);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors too, so they are caught before the general case.
    // app.exit prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Printed here instead of through app.exit, which would return CLI11's own error codes, not
    // the documented status 2.
    std::fprintf(stderr, "dvavi: %s\nRun 'dvavi --help' or 'dvavi COMMAND --help' for the options.\n", e.what());
    return EXIT_USAGE;
  } catch (const std::exception&) {
    // CLI11 reads the value of a flag ("--progress=x") with std::stoll and
    // lets its exception through; uncaught, it ended the program (abort).
    std::fprintf(stderr, "dvavi: a flag was given a value that is no number it takes (as in --progress=2)\n"
                         "Run 'dvavi --help' or 'dvavi COMMAND --help' for the options.\n");
    return EXIT_USAGE;
  }

  try {
    PrepareConsole();
    for (const CommandSetup& c : commands) {
      // Parsing accepts exactly one command, so at most one entry matches.
      if (c.command->parsed()) return c.run();
    }
  } catch (const Failure& e) {
    // Results already printed come out before the error message.
    std::fflush(stdout);
    std::fprintf(stderr, "dvavi: %s\n", e.what());
    // The Failure brings its own status, so a wrong range found only after the file was opened can
    // still count as a usage error.
    return e.Status();
  } catch (const std::bad_alloc&) {
    // Has to stand before std::exception, from which bad_alloc derives.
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
