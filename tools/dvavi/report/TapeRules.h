// TapeRules.h - the small rules the tape story is told by, each on a frame
// and a short window of the frames around it: whether a clock or time code
// reading goes on from the last one, whether a change is a damaged pack or
// the start of something new, and whether a frame is blank tape. Pure
// functions, so that a table of frame-fact sequences can test each alone.
#ifndef DVAVI_TAPE_RULES_H
#define DVAVI_TAPE_RULES_H

#include "library/FrameFacts.h"

#include <cstddef>
#include <cstdint>

namespace qel::dvavi {

// A new recording by the clock: seconds go back, or on by more than the
// frames between them last, plus the one second of a clock's tick.
bool IsRecordingTimeJump(int64_t previousSeconds, int64_t seconds, int64_t framesBetween, double framesPerSecond);

// Time code steps: continues (on by no more than the frames between), a
// repeat (the same code again: a frame a capture tool doubled), a break
// (back: a reset), or a jump (on by more than the frames between: frames
// lost in the transfer).
enum class TimecodeStep { kContinues, kRepeat, kBreak, kJump };
TimecodeStep ClassifyTimecodeStep(int64_t previousNumber, int64_t number, int64_t framesBetween);

// Frames damaged this much or more give no time code or clock to the rules:
// a clogged head mixes the packs of neighbouring frames.
constexpr double kUnreliableShare = 0.5;

// One frame's reading of a fact that runs on along a recording: the
// recording time in seconds, or the time code as a frame number.
struct FactReading {
  int64_t frame = -1;  // -1: no reading
  int64_t value = 0;
};

// Whether reading `later` goes on from reading `earlier` of the same fact.
using ContinuesRule = bool (*)(const FactReading& earlier, const FactReading& later, double framesPerSecond);
bool ClockContinues(const FactReading& earlier, const FactReading& later, double framesPerSecond);
bool TimecodeContinues(const FactReading& earlier, const FactReading& later, double framesPerSecond);

// A reading judged against the last reading the story accepted (previous)
// and the next readings of the same fact (next[0..count)), nearest first:
//   kInLine      it goes on from previous;
//   kOutOfLine   one of the next goes on from previous: the frame is out of
//                line with both neighbours (a damaged pack, a stray frame),
//                and neither it nor the frame after it begins anything;
//   kConfirmed   else, a next reading goes on from it: a real break or
//                jump (the other next reading may be damaged itself);
//   kUnconfirmed neither: no next reading goes on from either, or none of
//                the frames looked at has a reading.
// When the tape ends (tapeEnds) before any next reading, nothing gainsays
// the change: kConfirmed. Only kConfirmed may start a recording.
enum class StepVerdict { kInLine, kOutOfLine, kConfirmed, kUnconfirmed };
StepVerdict JudgeStep(const FactReading& previous, const FactReading& current, const FactReading* next, size_t count,
                      bool tapeEnds, ContinuesRule continues, double framesPerSecond);

// How many of the next readings confirm a change, and how many frames
// after a frame the story looks at to find them (and to see a blank run).
constexpr size_t kConfirmingReadings = 2;
constexpr size_t kLookAheadFrames = 12;

// A frame that looks like blank tape: DV with nothing recorded in its packs
// (no time code, no recording time, no VAUX source or control pack) and no
// sound, or whose every video block is concealed or lost.
bool LooksBlank(const FrameRecord& r);
// Blank tape: a frame that looks blank inside a run of at least kBlankRun
// such frames, `before` of them before it and `after` after it. A single
// such frame is a dropout, damage of its recording.
constexpr int64_t kBlankRun = 5;
constexpr bool IsInBlankRun(int64_t before, int64_t after) { return before + 1 + after >= kBlankRun; }

// The format a frame's own sound is in (rate, bits, channels of its first
// half), 0 when it has none; a change between two frames with sound starts
// a recording, as a change of system does.
uint32_t AudioFormatKey(const FrameRecord& r);

}  // namespace qel::dvavi

#endif  // DVAVI_TAPE_RULES_H
