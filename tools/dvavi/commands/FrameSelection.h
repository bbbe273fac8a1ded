// FrameSelection.h - a place on the tape as the command line names it: a
// frame number, a time ("12.5s", "01:02.500", "1:01:02.500") or a time code
// ("00:00:02;17", "00:00:02:17"). Every command reads its FRAME argument and
// its --start/--end/--from/--to through this one parser, and finds the
// frames in the open file through the functions below.
#ifndef DVAVI_FRAME_SELECTION_H
#define DVAVI_FRAME_SELECTION_H

#include "QelDvFrameFacts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel::dvavi {

class CDvAviFile;

// What a number without a unit or colons names: a frame number (FRAME,
// --start, --end) or seconds (--from, --to).
enum class BareNumber { Frame, Seconds };

struct FramePlace {
  enum class Kind { Frame, Time, Timecode };
  Kind kind = Kind::Frame;
  int64_t frame = 0;      // Kind::Frame: 0 or above, below 10^18
  double seconds = 0;     // Kind::Time: 0 to kMaxSeconds
  DV_TIMECODE timecode{};  // Kind::Timecode; dropFrame: written with ';'
  std::string text;       // as given, for messages (at most a few dozen characters)
};

// Reads text as a place. False with *why (which repeats at most a few
// dozen characters of the text) when it names none.
bool ParseFramePlace(const std::string& text, BareNumber bare, FramePlace* place, std::string* why);

// "00:00:02:17" ("00:00:02;17" for drop-frame).
std::string TimecodeWords(const DV_TIMECODE& timecode);

// The frame a place names in the file, checked to exist: a frame number as
// it is; a time the frame shown then; a time code the first frame from
// `searchFrom` on that carries it (its frames' subcode read in order).
// Throws Failure: a frame or time past the end (with the file's length), a
// time code not on the tape (with the nearest ones there).
int64_t FrameOfPlace(CDvAviFile& file, const FramePlace& place, int64_t searchFrom = 0);

// Where a range that ends at `place` stops, exclusive: the first frame that
// starts at or after a time (at most the frame count: a time past the end
// ends the range with the file), the frame of a time code (found from
// `searchFrom` on), the frame after a frame number.
int64_t EndOfPlace(CDvAviFile& file, const FramePlace& place, int64_t searchFrom = 0);

// The start of the place in seconds: a time as it is, a frame's or a time
// code's frame start (checked as FrameOfPlace does).
double SecondsOfPlace(CDvAviFile& file, const FramePlace& place);

// A range of frames as the options give it: --start/--end name frames (the
// end included), --from/--to times (the end excluded); each pair takes any
// kind of place. Only the given ones are set.
struct FrameRangeOptions {
  std::optional<FramePlace> start, end, from, to;
};

// Frames first..last (inclusive) of the range in the file, the whole file
// by default. Throws Failure: a file without frames, a start past the end,
// a place not on the tape, an empty range.
struct SelectedFrames {
  int64_t first = 0;
  int64_t last = 0;
};
SelectedFrames ResolveFrameRange(CDvAviFile& file, const FrameRangeOptions& range);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_SELECTION_H
