// dvavi package and dvavi verify: a tape as a QuickTime or Matroska
// preservation package with its fixity lists, and the check of a package
// against them. They need FFmpeg's libavformat, which the Windows build
// does not have: there both say so and fail.
#include "commands/CommandSetup.h"
#include "console/Failure.h"

#if DVAVI_HAVE_PACKAGES
#include "commands/FrameSelection.h"
#include "library/DvAviFile.h"
#include "package/PackageVerifier.h"
#include "package/PackageWriter.h"
#include "report/TapeStory.h"

#include <algorithm>
#include <filesystem>
#endif

#include <cstdio>
#include <memory>

namespace qel::dvavi {

#if DVAVI_HAVE_PACKAGES
namespace {

// Settles the package's kind from --format and the output's ending. --format wins where the name
// has no known ending, but must agree with one that has: "tape.mkv" with --format mov is refused.
// Without --format the ending decides, and a name without one is an error.
PackageKind KindOf(const PackageOptions& o, bool folder) {
  PackageKind named = PackageKind::QuickTime;
  // For a folder the ending is not looked at, so a folder called "tapes.mkv" neither picks the
  // kind nor clashes with --format.
  const bool hasEnding = !folder && PackageKindOfName(o.output, &named);
  if (!o.format.empty()) {
    const PackageKind asked = PackageKindNamed(o.format);
    if (hasEnding && asked != named) {
      throw Failure(o.output + ": the name says " + PackageExtension(named) + ", --format " + o.format, EXIT_USAGE);
    }
    return asked;
  }
  if (folder) return PackageKind::QuickTime;
  if (!hasEnding) throw Failure(o.output + ": a package's name ends in .mov or .mkv (or give --format)", EXIT_USAGE);
  return named;
}

// "recording-007_2024-05-17_10-20-30.mov": the number, padded to the
// count's width, and the recording's date where it has one.
std::string RecordingName(size_t index, size_t count, const Recording& r, PackageKind kind) {
  // At least three digits, more when the count needs them, so that the names sort in tape order:
  // index 6 of 12 recordings gives "007", index 6 of 1200 gives "0007".
  const size_t width = std::max<size_t>(3, std::to_string(count).size());
  const std::string number = std::to_string(index + 1);
  std::string name = "recording-" + std::string(width - std::min(width, number.size()), '0') + number;
  // A recording without a dated frame, or whose first date is marked as an impossible time, is
  // named by its number alone. The number keeps the names distinct in either case.
  if (r.firstDated.frame >= 0 && !r.firstDated.impossibleTime) {
    std::string when = RecordingTimeText(r.firstDated.facts);
    // Turns "2024-05-17 10:20:30" into "2024-05-17_10-20-30": no spaces, and no colons, which some
    // file systems refuse in names.
    std::replace(when.begin(), when.end(), ' ', '_');
    std::replace(when.begin(), when.end(), ':', '-');
    name += "_" + when;
  }
  return name + PackageExtension(kind);
}

// "1 frame", "2 frames".
std::string Counted(uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Everything here goes to standard error, because standard output carries the rows RunPackage
// prints for scripts.
void Report(const CDvAviFile& file, const std::string& output, const PackageResult& written) {
  std::string sound;
  // Joins the sample counts of the tracks, such as "48000, 48000". With no tracks the string stays
  // empty and the message says "no samples".
  for (size_t s = 0; s < written.samples.size(); ++s) {
    sound += (s ? ", " : "") + std::to_string(written.samples[s]);
  }
  std::fprintf(stderr, "dvavi: %s: %s, %s (%s samples), %s written to %s, its fixity beside it\n", file.Path().c_str(),
               Counted(written.frames, "frame").c_str(), Counted(written.samples.size(), "sound track").c_str(),
               sound.empty() ? "no" : sound.c_str(), Counted(written.chapters, "chapter").c_str(), output.c_str());
  for (const std::string& note : written.notes) std::fprintf(stderr, "dvavi: %s: %s\n", output.c_str(), note.c_str());
  if (written.silenced) {
    std::fprintf(stderr, "dvavi: %s: warning: some frames' audio could not be decoded and was written as silence\n",
                 file.Path().c_str());
  }
}

}  // namespace

// Writes one package of the whole range, or with --by recording one per recording into a folder.
// The options that can be judged without the tape are checked first, so a usage error comes before
// the file is opened and its frames are read.
int RunPackage(const PackageOptions& o) {
  const bool byRecording = o.by == "recording";
  if (!o.by.empty() && !byRecording) throw Failure("--by takes recording, not '" + o.by + "'", EXIT_USAGE);
  if (o.output == "-") throw Failure("a package needs a file it can go back in: give a file name", EXIT_USAGE);
  const PackageKind kind = KindOf(o, byRecording);
  CDvAviFile file(o.file);
  if (file.FrameCount() <= 0) throw Failure(file.Prefix() + "the file has no frames");
  const SelectedFrames range = ResolveFrameRange(file, o.range);
  const bool progress = ShowProgress(o.progress);
  // The story covers only the chosen range, and the same story serves each package written below,
  // so the range is read for it just once.
  const auto story = ReadTapeStory(file, range.first, range.last, progress);

  if (o.asRecorded && !file.Recording().soundInFrames) {
    throw Failure(file.Prefix() + "--as-recorded takes the sound inside the DV frames, and this file keeps its sound "
                  "in a separate stream", EXIT_USAGE);
  }
  PackageRequest request;
  request.kind = kind;
  request.asRecorded = o.asRecorded;
  request.showProgress = progress;
  if (!byRecording) {
    request.first = range.first;
    // The range names its last frame, the request the frame after it: frames 0 to 99 give first 0
    // and end 100.
    request.end = range.last + 1;
    // Set only when the range reaches the file's last frame; a range that stops earlier leaves it
    // false.
    request.toEndOfAudio = request.end == file.FrameCount();
    request.output = o.output;
    // WritePackage runs to its end before Report is entered, so a package that fails by throwing
    // is never announced as written.
    Report(file, o.output, WritePackage(file, *story, request));
    return 0;
  }
  const std::vector<Recording>& recordings = story->Recordings();
  // Blank tape is not treated as a failure: the message goes to standard error and the command
  // returns 0, before any folder is made.
  if (recordings.empty()) {
    std::fprintf(stderr, "dvavi: %s: the frames are blank tape from end to end: no package written\n",
                 file.Path().c_str());
    return 0;
  }
  std::error_code made;
  // A folder that already exists sets no error, so a second run into the same folder passes this
  // step.
  std::filesystem::create_directories(std::filesystem::u8path(o.output), made);
  if (made) throw Failure(o.output + ": cannot make the folder: " + made.message());
  for (size_t i = 0; i < recordings.size(); ++i) {
    const Recording& r = recordings[i];
    // Clips the recording to the chosen range. A recording of frames 50 to 149 with a range of 100
    // to 399 gives first 100 and end 150. The same request object is reused for each recording, so
    // every field that differs between them has to be set again in this loop.
    request.first = std::max(r.firstFrame, range.first);
    request.end = std::min(r.lastFrame, range.last) + 1;
    request.toEndOfAudio = false;
    request.output = (std::filesystem::u8path(o.output) / RecordingName(i, recordings.size(), r, kind)).u8string();
    request.progressLabel = "recording " + std::to_string(i + 1) + "/" + std::to_string(recordings.size());
    const PackageResult written = WritePackage(file, *story, request);
    // One row per package: its path, its first frame in the source file and its number of frames,
    // separated by tabs. The flush lets a reading script see each package as soon as it is
    // finished.
    std::printf("%s\t%lld\t%lld\n", request.output.c_str(), static_cast<long long>(request.first),
                static_cast<long long>(written.frames));
    std::fflush(stdout);
    Report(file, request.output, written);
  }
  return 0;
}

// A difference is thrown as a Failure that names the package, so the line on standard output
// appears only when everything agreed.
int RunVerify(const VerifyOptions& o) {
  const VerifyOutcome outcome = VerifyPackage(o.package);
  if (!outcome.agrees) throw Failure(o.package + ": " + outcome.difference);
  std::string sound;
  for (size_t s = 0; s < outcome.soundBytes.size(); ++s) {
    sound += (s ? ", " : "") + std::to_string(outcome.soundBytes[s]);
  }
  std::printf("%s: %s and %s (%s bytes) agree with their fixity lists\n", o.package.c_str(),
              Counted(outcome.frames, "frame").c_str(), Counted(outcome.soundBytes.size(), "sound track").c_str(),
              sound.empty() ? "no" : sound.c_str());
  return 0;
}

#else

namespace {
// Being noreturn, it lets the two functions below return int without a return statement.
[[noreturn]] void NotInThisBuild(const char* command) {
  throw Failure(std::string("the ") + command + " command is not in this build: it writes and reads QuickTime and "
                "Matroska through FFmpeg's libavformat, which the Windows build does not have; run the Linux build "
                "of dvavi for it");
}
}  // namespace

// Same signatures as in the other branch, so the command setup below compiles unchanged in both
// builds: the commands are still listed and parsed, and fail only when run.
int RunPackage(const PackageOptions&) { NotInThisBuild("package"); }
int RunVerify(const VerifyOptions&) { NotInThisBuild("verify"); }

#endif

CommandSetup AddPackageCommand(CLI::App& app) {
  auto package = std::make_shared<PackageOptions>();
  CLI::App* command = app.add_subcommand(
      "package", "a preservation package: the DV frames byte for byte in QuickTime (.mov) or Matroska (.mkv) with "
                 "the sound, time code, a chapter per recording and the tape's facts, and fixity lists beside it");
  AddFile(command, package->file);
  command->add_option("-o,--output", package->output, "the package (.mov or .mkv), or with --by recording a folder")
      ->required();
  command->add_option("--format", package->format, "mov or mkv (default: the output's ending; mov for a folder)")
      ->check(CLI::IsMember({"mov", "mkv"}));
  // RunPackage tests this value again, which also covers options that were not filled by this
  // parser.
  command->add_option("--by", package->by, "recording: one package per recording, into the folder -o names")
      ->check(CLI::IsMember({"recording"}));
  AddFrameRange(command, package->range);
  command->add_flag("--as-recorded", package->asRecorded,
                    "the sound as the frames recorded it (their own counts and rate, nothing resampled), not as "
                    "delivered in the video's time; a track ends where the sound's format changes");
  AddProgress(command, package->progress);
  return {command, [package] { return RunPackage(*package); }};
}

CommandSetup AddVerifyCommand(CLI::App& app) {
  // Shared with the returned lambda, as the parser stores the package's name only after this
  // function has returned.
  auto verify = std::make_shared<VerifyOptions>();
  CLI::App* command = app.add_subcommand(
      "verify", "read a package back and hold every packet against the fixity lists beside it (PACKAGE.framemd5, "
                "PACKAGE.sound.framemd5); exit 0 when all agree, else name the first that differs");
  command->add_option("PACKAGE", verify->package, "a package dvavi package wrote")->required();
  return {command, [verify] { return RunVerify(*verify); }};
}

}  // namespace qel::dvavi
