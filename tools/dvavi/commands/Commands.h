// Commands.h - the commands of dvavi, each with its options as parsed from
// the command line. Every Run* prints its data on standard output (and
// nothing else there), writes the files it is asked for, and returns the
// exit status or throws Failure.
#ifndef DVAVI_COMMANDS_H
#define DVAVI_COMMANDS_H

#include "commands/FrameSelection.h"
#include "console/Progress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct InfoOptions {
  std::vector<std::string> files;  // one or more
  bool json = false;
  bool recordings = false;  // read every frame and count the recordings
  ProgressMode progress = ProgressMode::Auto;
};

struct FrameOptions {
  std::string file;
  FramePlace frame;
  std::string output;
  std::string format;          // empty: a picture of the output's kind; png, jpg, ppm or a raw pixel format
  bool stored = false;         // the stored DV frame, byte for byte
  bool dcPicture = false;      // the 1/8-size picture from DC coefficients
  bool flip = false;           // reverse the row order of the raw formats
  bool square = false;         // a picture file scaled to square pixels
};

struct RawOptions {
  std::string file;
  FramePlace frame;
  std::string output;
};

// Which part of the audio; a value is used only when it was given.
struct AudioOptions {
  std::string file;
  std::string output;
  bool hasStart = false, hasCount = false, hasFrom = false, hasTo = false;
  int64_t start = 0;  // first sample
  int64_t count = 0;  // samples
  FramePlace from;    // a time, or a frame's start
  FramePlace to;      // the same, end of the range (exclusive)
  uint32_t channels = 0;  // 0: the stored count (1 or 2), else 2
  uint32_t stream = 0;    // index in the media information's audio list
  bool asRecorded = false;  // every sample the frames recorded, as they hold them
  int64_t recording = 0;    // with asRecorded: that recording alone (from 1); 0: from the range's start
  ProgressMode progress = ProgressMode::Auto;
};

struct ScenesOptions {
  std::vector<std::string> files;  // one or more
  FrameRangeOptions range;
  uint32_t sensitivity = 5;
  bool byRecording = false;  // recording starts from the frames' facts, no pictures read
  bool json = false;
  ProgressMode progress = ProgressMode::Auto;
};

struct SheetOptions {
  std::vector<std::string> files;  // one or more
  std::string output;
  FrameRangeOptions range;
  uint32_t sensitivity = 5;
  int columns = 4;
  int thumbWidth = 192;
  int maxScenes = 500;
  ProgressMode progress = ProgressMode::Auto;
};

// dvavi split: one file per part.
struct SplitOptions {
  std::string file;
  std::string outputDir;
  std::string by = "recording";  // "recording" or "scene"; unused with every
  bool hasEvery = false;
  double every = 0;        // seconds per part
  std::string format;      // avi1, avi2, dv; empty: the input's kind
  bool force = false;      // write over parts that exist
  uint32_t sensitivity = 5;  // --by scene
  bool keepBlank = false;    // --by recording: blank tape stays in the part before it
  bool asRecorded = false;   // avi2: PCM streams of the sound as the frames recorded it
  ProgressMode progress = ProgressMode::Auto;
};

// dvavi rewrap and dvavi repair: the file written anew, rewrap's whole or
// the frames of a range.
struct RewrapOptions {
  std::string file;
  std::string output;
  std::string format;  // avi1, avi2, dv; empty (repair): the input's kind
  FrameRangeOptions range;  // rewrap only
  bool asRecorded = false;  // avi2: PCM streams of the sound as the frames recorded it
  ProgressMode progress = ProgressMode::Auto;
};

// The version dvavi names (--version, the analysis XML's creator).
inline constexpr char kDvaviVersion[] = "0.1";

struct FramesOptions {
  std::vector<std::string> files;  // one or more
  bool json = false;
  bool csv = false;
  bool xml = false;
  std::string output;  // --xml's file; empty or "-": standard output
  FrameRangeOptions range;
  ProgressMode progress = ProgressMode::Auto;
};

struct ReportOptions {
  std::vector<std::string> files;  // one or more
  std::string output;  // the HTML page; empty: none
  bool json = false;   // the report as JSON on standard output
  uint32_t sensitivity = 5;
  bool scenes = true;  // run scene detection for the scene list
  ProgressMode progress = ProgressMode::Auto;
};

// dvavi package: a preservation package (QuickTime or Matroska) with its
// fixity lists; dvavi verify: the package held against them.
struct PackageOptions {
  std::string file;
  std::string output;          // the package, or with --by recording the folder
  std::string format;          // mov or mkv; empty: the output's ending (mov for a folder)
  std::string by;              // empty, or "recording": one package per recording
  bool asRecorded = false;     // the sound as the frames recorded it
  FrameRangeOptions range;
  ProgressMode progress = ProgressMode::Auto;
};

struct VerifyOptions {
  std::string package;
};

int RunInfo(const InfoOptions& options);
int RunFrames(const FramesOptions& options);
int RunReport(const ReportOptions& options);
int RunFrame(const FrameOptions& options);
int RunRaw(const RawOptions& options);
int RunAudio(const AudioOptions& options);
int RunScenes(const ScenesOptions& options);
int RunSheet(const SheetOptions& options);
int RunSplit(const SplitOptions& options);
int RunRewrap(const RewrapOptions& options);
int RunRepair(const RewrapOptions& options);
// Builds without the muxing library refuse both (EXIT_FAILED, in words).
int RunPackage(const PackageOptions& options);
int RunVerify(const VerifyOptions& options);

// Names accepted by `frame --format`.
std::vector<std::string> PixelFormatNames();

// The whole program: parses args (UTF-8, args[0] the program's name), runs
// the command, and returns the exit status. Messages go to standard error.
int RunDvavi(const std::vector<std::string>& args);

}  // namespace qel::dvavi

#endif  // DVAVI_COMMANDS_H
