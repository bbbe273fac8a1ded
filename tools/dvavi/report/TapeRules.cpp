#include "report/TapeRules.h"

namespace qel::dvavi {
namespace {

constexpr double kClockTick = 1.0;  // a camera clock counts whole seconds: one more than the frames last

}  // namespace

bool IsRecordingTimeJump(int64_t previousSeconds, int64_t seconds, int64_t framesBetween, double framesPerSecond) {
  if (seconds < previousSeconds) return true;
  const double elapsed = framesPerSecond > 0 ? double(framesBetween) / framesPerSecond : 0.0;
  return double(seconds - previousSeconds) > elapsed + kClockTick;
}

TimecodeStep ClassifyTimecodeStep(int64_t previousNumber, int64_t number, int64_t framesBetween) {
  const int64_t step = number - previousNumber;
  if (step == 0) return TimecodeStep::kRepeat;
  if (step < 0) return TimecodeStep::kBreak;
  return step > framesBetween ? TimecodeStep::kJump : TimecodeStep::kContinues;
}

bool ClockContinues(const FactReading& earlier, const FactReading& later, double framesPerSecond) {
  return !IsRecordingTimeJump(earlier.value, later.value, later.frame - earlier.frame, framesPerSecond);
}

bool TimecodeContinues(const FactReading& earlier, const FactReading& later, double /*framesPerSecond*/) {
  const TimecodeStep step = ClassifyTimecodeStep(earlier.value, later.value, later.frame - earlier.frame);
  return step == TimecodeStep::kContinues || step == TimecodeStep::kRepeat;
}

StepVerdict JudgeStep(const FactReading& previous, const FactReading& current, const FactReading* next, size_t count,
                      bool tapeEnds, ContinuesRule continues, double framesPerSecond) {
  if (continues(previous, current, framesPerSecond)) return StepVerdict::kInLine;
  if (count == 0 && tapeEnds) return StepVerdict::kConfirmed;
  bool fromCurrent = false;
  for (size_t i = 0; i < count; ++i) {
    if (continues(previous, next[i], framesPerSecond)) return StepVerdict::kOutOfLine;
    fromCurrent = fromCurrent || continues(current, next[i], framesPerSecond);
  }
  return fromCurrent ? StepVerdict::kConfirmed : StepVerdict::kUnconfirmed;
}

bool LooksBlank(const FrameRecord& r) {
  if (!r.IsDv()) return false;  // no DV at all is damage, whatever the tape held
  const DV_FRAME_FACTS& f = r.facts;
  if (f.videoBlocks > 0 && f.videoBlocksFlagged + f.videoBlocksLost >= f.videoBlocks) return true;
  bool sound = false;
  for (const DV_AUDIO_BLOCK_FACTS& a : f.audio) {
    sound = sound || (a.state == DVFACTS_AUDIO_PRESENT && a.samples > a.errorSamples);
  }
  // A recording writes its packs whatever its picture: a frame without any
  // (a type-2 file's frames may lack sound and subcode, not their VAUX)
  // holds nothing recorded.
  return !r.HasTimecode() && !r.HasRecordingTime() && !(f.present & (DVFACTS_VIDEO_CONTROL | DVFACTS_VIDEO_SOURCE)) &&
         !sound;
}

uint32_t AudioFormatKey(const FrameRecord& r) {
  const DV_AUDIO_BLOCK_FACTS& a = r.facts.audio[0];
  if (!r.IsDv() || a.state != DVFACTS_AUDIO_PRESENT) return 0;
  return (a.sampleRate << 8) | (uint32_t{a.bits} << 2) | (a.channels & 3u);
}

}  // namespace qel::dvavi
