/*
 * Turns the typed text of a place on the tape into a FramePlace and later, with a file open, into
 * a frame number, a range end or seconds. Parsing needs no file: the number of separators in the
 * text picks the reader for a time code, a clock time, plain seconds or a frame number. Resolving
 * checks the place against the file's length, and looks for a time code by reading frames in
 * order. A time code may occur more than once, so ResolveFrameRange settles the start first and
 * searches for the end from there.
 */
#include "commands/FrameSelection.h"

#include "commands/CommandSetup.h"
#include "console/Failure.h"
#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qel::dvavi {
namespace {

// Messages repeat this much of what was typed: a pasted line or a number
// of 300 digits is named by its start and length.
constexpr size_t kShownCharacters = 32;

// Digits a part of a place may have: a frame number below 10^18 (exact in
// 64 bits), seconds up to kMaxSeconds (11 digits), a fraction down to the
// nanosecond.
constexpr size_t kFrameDigits = 18;
// 10000000000 has 11 digits, but so has 99999999999, so ParseSeconds still compares the value with
// kMaxSeconds.
constexpr size_t kSecondsDigits = 11;
constexpr size_t kFractionDigits = 9;

const char kForms[] = "a time (12.5s, 01:02.500, 1:01:02.500) or a time code (00:00:02;17 or 00:00:02:17)";

// Up to 32 characters are quoted whole; a text of 300 shows its first 32 and "(300 characters)".
std::string Shown(const std::string& text) {
  if (text.size() <= kShownCharacters) return "'" + text + "'";
  return "'" + text.substr(0, kShownCharacters) + "...' (" + std::to_string(text.size()) + " characters)";
}

// A plain comparison ignores the locale and takes negative char values, for which std::isdigit is
// undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Has to pass before WholeOf is called: the length limit is what keeps that sum inside 64 bits. An
// empty field is refused, which catches "12." and "1::02".
bool AllDigits(const std::string& s, size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (const char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Digits, a point and digits, of any length (nothing computed).
bool IsDecimal(const std::string& text) {
  // Used only to choose an error message. A second point, as in "1.2.3", lands in the fraction and
  // fails there.
  const size_t point = text.find('.');
  return point != std::string::npos && AllDigits(text.substr(0, point), SIZE_MAX) &&
         AllDigits(text.substr(point + 1), SIZE_MAX);
}

// The value of at most 18 digits.
int64_t WholeOf(const std::string& digits) {
  int64_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "12" or "12.25": whole digits (at most `most`), then a fraction of at
// most nine digits. Read by hand: strtod would follow the locale's decimal
// point and take exponents, hex and "nan".
bool ReadDecimal(const std::string& text, size_t most, double* value) {
  const size_t point = text.find('.');
  // Without a point, find returns npos and this takes the whole text.
  const std::string whole = text.substr(0, point);
  if (!AllDigits(whole, most)) return false;
  double fraction = 0;
  if (point != std::string::npos) {
    const std::string digits = text.substr(point + 1);
    if (!AllDigits(digits, kFractionDigits)) return false;
    // Dividing by the number of digits keeps leading zeros: "25" gives 25 / 100 = 0.25 and "05"
    // gives 5 / 100 = 0.05.
    fraction = static_cast<double>(WholeOf(digits)) / std::pow(10.0, static_cast<double>(digits.size()));
  }
  *value = static_cast<double>(WholeOf(whole)) + fraction;
  return true;
}

// Splits at ':' and ';', keeping the separators.
void SplitFields(const std::string& text, std::vector<std::string>* fields, std::string* separators) {
  // Starting with one empty field means there is one field more than separators: "1:02" gives "1",
  // "02" and ":". The separators are appended, so the caller passes in an empty string.
  fields->assign(1, std::string());
  for (const char c : text) {
    if (c == ':' || c == ';') {
      separators->push_back(c);
      fields->emplace_back();
    } else {
      fields->back().push_back(c);
    }
  }
}

// Needs exactly three separators and so four fields, which ParsePlace checks; the indexes below
// rely on it.
bool ParseTimecode(const std::vector<std::string>& f, const std::string& separators, FramePlace* place,
                   std::string* why) {
  if (separators[0] != ':' || separators[1] != ':') {
    *why = "a time code is written 00:00:02:17, or 00:00:02;17 for drop-frame";
    return false;
  }
  for (const std::string& field : f) {
    if (!AllDigits(field, 2)) {
      *why = "a time code has four fields of two digits: hours, minutes, seconds and frames (00:00:02;17)";
      return false;
    }
  }
  const int64_t hours = WholeOf(f[0]), minutes = WholeOf(f[1]), seconds = WholeOf(f[2]), frames = WholeOf(f[3]);
  if (hours > 23 || minutes > 59 || seconds > 59) {
    *why = "a time code's hours run from 00 to 23, its minutes and seconds from 00 to 59";
    return false;
  }
  // No file is open yet, so the wider bound holds here. FindTimecode refuses 25 to 29 once it
  // knows the file is 625/50.
  if (frames > 29) {
    *why = "a time code's frames run from 00 to 29 (00 to 24 at 625/50)";
    return false;
  }
  place->kind = FramePlace::Kind::Timecode;
  place->timecode.hours = static_cast<uint8_t>(hours);
  place->timecode.minutes = static_cast<uint8_t>(minutes);
  place->timecode.seconds = static_cast<uint8_t>(seconds);
  place->timecode.frames = static_cast<uint8_t>(frames);
  place->timecode.dropFrame = separators[2] == ';' ? 1 : 0;
  return true;
}

// "M:SS[.fff]" or "H:MM:SS[.fff]": the first field as long as the bound
// allows, the others under 60.
bool ParseClockTime(const std::vector<std::string>& f, FramePlace* place, std::string* why) {
  // For "1:01:02.500" the minutes become 1 * 60 + 1 = 61 and the result is 61 * 60 + 2.5 = 3662.5
  // seconds.
  const char* form = "a time is written 12.5s, 01:02.500 or 1:01:02.500";
  double seconds = 0;
  if (!ReadDecimal(f.back(), 2, &seconds)) {
    *why = form;
    return false;
  }
  int64_t minutes = 0;
  if (f.size() == 3) {
    // The digit limits stand in for a check against kMaxSeconds: 999999 hours are about 3.6e9
    // seconds, and the 99999999 minutes allowed below about 6e9, both under 1e10.
    if (!AllDigits(f[0], 6) || !AllDigits(f[1], 2)) {
      *why = form;
      return false;
    }
    if (WholeOf(f[1]) > 59) {
      *why = "a time's minutes run from 00 to 59";
      return false;
    }
    minutes = WholeOf(f[0]) * 60 + WholeOf(f[1]);
  } else {
    if (!AllDigits(f[0], 8)) {
      *why = form;
      return false;
    }
    minutes = WholeOf(f[0]);
  }
  // Compared with the fraction included, so 59.999 passes and 60 does not.
  if (seconds >= 60) {
    *why = "a time's seconds run from 00 to 59";
    return false;
  }
  place->kind = FramePlace::Kind::Time;
  place->seconds = static_cast<double>(minutes) * 60 + seconds;
  return true;
}

bool ParseSeconds(const std::string& number, FramePlace* place) {
  double seconds = 0;
  // The digit count lets 10000000000.5 through; the comparison refuses it, while 10000000000
  // itself is accepted.
  if (!ReadDecimal(number, kSecondsDigits, &seconds) || !(seconds <= kMaxSeconds)) return false;
  place->kind = FramePlace::Kind::Time;
  place->seconds = seconds;
  return true;
}

// The order of the tests matters: separators come first, then a trailing s, and only a text with
// neither is read as `bare` says. So "12s" is twelve seconds everywhere, while "12" is frame 12 or
// twelve seconds depending on the option.
bool ParsePlace(const std::string& text, BareNumber bare, FramePlace* place, std::string* why) {
  std::vector<std::string> fields;
  std::string separators;
  SplitFields(text, &fields, &separators);
  if (separators.size() == 3) return ParseTimecode(fields, separators, place, why);
  if (separators.size() == 1 || separators.size() == 2) {
    if (separators.find(';') != std::string::npos) {
      *why = "';' is written only before the frames of a drop-frame time code (00:00:02;17)";
      return false;
    }
    return ParseClockTime(fields, place, why);
  }
  if (!separators.empty()) {
    *why = std::string("not ") + kForms;
    return false;
  }
  if (!text.empty() && text.back() == 's') {
    if (ParseSeconds(text.substr(0, text.size() - 1), place)) return true;
    *why = "seconds are written 12.5s, from 0 to " + std::to_string(static_cast<long long>(kMaxSeconds));
    return false;
  }
  if (bare == BareNumber::Seconds) {
    if (ParseSeconds(text, place)) return true;
    *why = "not a number of seconds from 0 to " + std::to_string(static_cast<long long>(kMaxSeconds)) + ", " + kForms;
    return false;
  }
  if (AllDigits(text, kFrameDigits)) {
    place->kind = FramePlace::Kind::Frame;
    place->frame = WholeOf(text);
    return true;
  }
  // The text is already refused here; these tests only find the most helpful reason, such as the
  // missing s in "12.5".
  if (AllDigits(text, SIZE_MAX)) {
    *why = "a frame number has at most " + std::to_string(kFrameDigits) + " digits";
  } else if (IsDecimal(text)) {
    *why = "a frame number is whole; a time in seconds is written with an s (12.5s)";
  } else {
    *why = std::string("not a frame number, ") + kForms;
  }
  return false;
}

std::string FileLength(const CDvAviFile& file) {
  const int64_t frames = file.FrameCount();
  return "the file is " + FormatTime(file.FrameSeconds(frames)) + " long (" + std::to_string(frames) +
         (frames == 1 ? " frame)" : " frames)");
}

// Later steps count on at least one frame: ResolveFrameRange takes FrameCount() - 1 as its last
// frame.
void RequireFrames(const CDvAviFile& file) {
  if (file.FrameCount() <= 0) throw Failure(file.Prefix() + "the file has no frames");
}

// The drop-frame flag is left out on purpose, so 00:00:02:17 also finds a frame recorded as
// 00:00:02;17.
bool SameTimecode(const DV_TIMECODE& a, const DV_TIMECODE& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds && a.frames == b.frames;
}

// The time code seen nearest to the one looked for on one side of it.
struct NearTimecode {
  bool seen = false;
  int64_t distance = 0;  // in time-code frames
  int64_t frame = 0;
  DV_TIMECODE timecode{};

  // At equal distance the first offer stays, so the message names the earliest such frame.
  void Offer(int64_t d, int64_t f, const DV_TIMECODE& t) {
    if (seen && d >= distance) return;
    seen = true, distance = d, frame = f, timecode = t;
  }
  std::string Words() const { return TimecodeWords(timecode) + " (frame " + std::to_string(frame) + ")"; }
};

// The first frame from searchFrom on that carries the time code, read
// frame after frame through the codec's facts.
int64_t FindTimecode(CDvAviFile& file, const FramePlace& place, int64_t searchFrom) {
  const bool is625 = file.Is625_50();
  if (is625 && place.timecode.frames > 24) {
    throw Failure(file.Prefix() + "time code " + Shown(place.text) + ": at 625/50 a time code's frames run from 00 to 24");
  }
  CFrameFacts facts(file);
  NearTimecode before, after;
  bool any = false;
  // Reads one frame after another until a match, so a time code that is not there costs a pass to
  // the end of the file. Frames without a time code are skipped.
  for (int64_t frame = searchFrom; frame < file.FrameCount(); ++frame) {
    const FrameRecord r = facts.Read(frame);
    if (!r.HasTimecode()) continue;
    any = true;
    const DV_TIMECODE& t = r.facts.timecode;
    if (SameTimecode(t, place.timecode)) return frame;
    DV_TIMECODE wanted = place.timecode;
    // Both time codes must be counted by the same rule, or the numbers that drop-frame skips would
    // distort the distance. The flag of the frame at hand is used, since it may change along the
    // tape.
    wanted.dropFrame = t.dropFrame;
    const int64_t d = TimecodeFrameNumber(t, is625) - TimecodeFrameNumber(wanted, is625);
    if (d < 0) before.Offer(-d, frame, t);
    if (d > 0) after.Offer(d, frame, t);
  }
  const std::string where = searchFrom > 0 ? " from frame " + std::to_string(searchFrom) + " on" : "";
  if (!any) throw Failure(file.Prefix() + "no frame" + where + " carries a time code, so " + Shown(place.text) + " cannot be found");
  std::string nearest;
  if (before.seen && after.seen) {
    nearest = "the nearest are " + before.Words() + " and " + after.Words();
  } else {
    nearest = "the nearest is " + (before.seen ? before : after).Words();
  }
  throw Failure(file.Prefix() + "time code " + TimecodeWords(place.timecode) + " is not on the tape" + where + ": " +
                nearest);
}

}  // namespace

// Parses into a local and copies it only on success, so a refused text leaves *place as it was.
bool ParseFramePlace(const std::string& text, BareNumber bare, FramePlace* place, std::string* why) {
  FramePlace parsed;
  std::string reason;
  if (!ParsePlace(text, bare, &parsed, &reason)) {
    *why = Shown(text) + ": " + reason;
    return false;
  }
  // Kept for the messages given when the place is resolved against a file.
  parsed.text = text.substr(0, kShownCharacters);
  *place = parsed;
  return true;
}

std::string TimecodeWords(const DV_TIMECODE& t) {
  char text[24];
  // The remainders hold each field to two digits whatever the frame carried, so the text is 11
  // characters long and fits the buffer.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", t.hours % 100u, t.minutes % 100u, t.seconds % 100u,
                t.dropFrame ? ';' : ':', t.frames % 100u);
  return text;
}

int64_t FrameOfPlace(CDvAviFile& file, const FramePlace& place, int64_t searchFrom) {
  RequireFrames(file);
  switch (place.kind) {
    case FramePlace::Kind::Frame:
      file.CheckFrame(place.frame);
      return place.frame;
    case FramePlace::Kind::Time: {
      // A time equal to the file's length falls on the frame after the last and is refused here,
      // while EndOfPlace accepts it as an end.
      const int64_t frame = file.FrameAtSeconds(place.seconds);
      if (frame >= file.FrameCount()) {
        throw Failure(file.Prefix() + "the time " + Shown(place.text) + " is past the end: " + FileLength(file));
      }
      return frame;
    }
    case FramePlace::Kind::Timecode:
      return FindTimecode(file, place, searchFrom);
  }
  return 0;
}

// Gives an exclusive end. A frame number n is itself included, so the comparison adds 1 and gives
// n + 1; a time code adds 0, so the range stops just before the frame that carries it.
int64_t EndOfPlace(CDvAviFile& file, const FramePlace& place, int64_t searchFrom) {
  RequireFrames(file);
  if (place.kind != FramePlace::Kind::Time) return FrameOfPlace(file, place, searchFrom) + (place.kind == FramePlace::Kind::Frame);
  const QEL_VIDEO_INFO& v = file.Video();
  // The first frame that starts at or after the time, with the allowance
  // of FrameAtSeconds for a time written to the millisecond.
  const double framePosition = place.seconds * v.frameRate / std::max<uint32_t>(1, v.frameScale);
  // At 25 frames a second, 2 s gives position 50 and end 50, so frame 49 is the last; 2.01 s gives
  // 50.25 and end 51. Subtracting 1e-6 keeps a rounding error just above 50 from adding a frame.
  // Times past the end are cut to the frame count.
  return std::min(file.FrameCount(), FloorToInt64(std::ceil(framePosition - 1e-6)));
}

// A time comes back as typed, with no check against the file's length; other kinds are resolved
// and give the start of their frame.
double SecondsOfPlace(CDvAviFile& file, const FramePlace& place) {
  if (place.kind == FramePlace::Kind::Time) return place.seconds;
  return file.FrameSeconds(FrameOfPlace(file, place));
}

SelectedFrames ResolveFrameRange(CDvAviFile& file, const FrameRangeOptions& range) {
  RequireFrames(file);
  SelectedFrames r;
  // start is taken before from when both are set; for the end it is the other way round, as `to`
  // is applied last and replaces `end`.
  const std::optional<FramePlace>& start = range.start ? range.start : range.from;
  if (start) r.first = FrameOfPlace(file, *start);
  r.last = file.FrameCount() - 1;
  // An inclusive end, unlike `to` below, whose exclusive end needs the - 1. The search begins at
  // r.first, so a time code that also occurs before the start is not picked up.
  if (range.end) r.last = FrameOfPlace(file, *range.end, r.first);
  if (range.to) r.last = EndOfPlace(file, *range.to, r.first) - 1;
  // A range of one frame, with last equal to first, is allowed. A `to` that falls on the start
  // gives last = first - 1 and ends up here.
  if (r.last < r.first) throw Failure("the range is empty: it must end after it starts", EXIT_USAGE);
  return r;
}

}  // namespace qel::dvavi
