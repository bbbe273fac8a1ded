/*
 * Turns a stream of frame records, taken in tape order, into a list of recordings, with the blank
 * stretches, damage, time code breaks and aspect changes met on the way. Records wait in a short
 * window, so that the frame at its front is judged with the frames after it in view. Each frame is
 * either set aside as blank or checked for reasons to start a recording, then counted into the
 * current one. Clock and time code are each followed from the last accepted reading, which a
 * doubtful reading leaves as it was. Finish must follow the last Add, or the frames still waiting
 * are left out.
 */
#include "report/TapeStory.h"

#include "console/MediaText.h"

#include <algorithm>

namespace qel::dvavi {
namespace {

// Frames whose packs the rules take at their word: damaged less than
// kUnreliableShare.
bool Trusted(const FrameRecord& r) { return r.IsDv() && r.DamageShare() < kUnreliableShare && !LooksBlank(r); }

// Writes *value only when it returns true; Judge relies on this shape to run the same search over
// clock and time code.
bool ClockReading(const FrameRecord& r, int64_t* value) {
  if (!Trusted(r) || !r.HasPossibleRecordingTime()) return false;
  *value = RecordingSeconds(r.facts.recorded);
  return true;
}

bool TimecodeReading(const FrameRecord& r, int64_t* value) {
  if (!Trusted(r) || !r.HasTimecode()) return false;
  *value = TimecodeFrameNumber(r.facts.timecode, r.facts.is625_50 != 0);
  return true;
}

}  // namespace

// Reasons are joined in the order tested here: a flag with a date jump gives "recording-start
// flag, date jump". Zero, which Tell passes for the first recording, reads "start of file".
std::string StartReasonText(uint32_t reasons) {
  std::string text;
  auto add = [&text](const char* words) { text += (text.empty() ? "" : ", ") + std::string(words); };
  if (reasons & kStartFlag) add("recording-start flag");
  if (reasons & kStartDateJump) add("date jump");
  if (reasons & kStartTimecodeBreak) add("time code break");
  if (reasons & kStartSystemChange) add("system change");
  if (reasons & kStartAudioChange) add("audio format change");
  return text.empty() ? "start of file" : text;
}

CTapeStory::CTapeStory(double framesPerSecond) : m_fps(framesPerSecond) {
  m_clock.continues = ClockContinues;
  m_timecode.continues = TimecodeContinues;
}

// Frames must come in rising order, since only the frame right after lastFrame extends a run.
// Frames 10, 11 and 14 give the ranges 10-11 and 14-14, with frames at 3 and count at 2.
void CTapeStory::Ranges::Add(int64_t frame, double share, int64_t samples, const TapePlace& place) {
  ++frames;
  const bool continues = count > 0 && frame == lastFrame + 1;
  lastFrame = frame;
  if (!continues) {
    ++count;
    if (ranges.size() < kMaxEvents) ranges.push_back(FrameRange{frame, frame, share, samples, place});
    return;
  }
  // A run that began past the cap is only counted.
  if (count != static_cast<int64_t>(ranges.size())) return;
  FrameRange& r = ranges.back();
  r.last = frame;
  r.worstShare = std::max(r.worstShare, share);
  r.samples += samples;
}

// m_pCurrent points into the vector, whose elements may move on push_back, so it is set again
// after each one. Frame -1 marks a reading the recording has not had yet.
void CTapeStory::StartRecording(const FrameRecord& r, uint32_t reasons) {
  ++m_recordingCount;
  Recording rec;
  rec.firstFrame = rec.lastFrame = r.frame;
  rec.startReasons = reasons;
  rec.first = r;
  rec.firstTimecoded.frame = rec.lastTimecoded.frame = rec.firstDated.frame = -1;
  if (m_recordings.size() < kMaxEvents) {
    m_recordings.push_back(rec);
    m_pCurrent = &m_recordings.back();
  } else {
    // Past the cap each recording overwrites the one before it here: Tell can go on writing
    // through m_pCurrent, and m_recordingCount still counts it.
    m_unlisted = rec;
    m_pCurrent = &m_unlisted;
  }
}

TapePlace CTapeStory::PlaceOf(const FrameRecord& r, bool inRecording) const {
  TapePlace place;
  if (m_placeTimecodeFrame >= 0) {
    place.timecode = m_placeTimecode;
    // With the last accepted time code at frame 100, frame 103 is placed at that code followed by
    // " +3".
    if (m_placeTimecodeFrame != r.frame) place.timecode += " +" + std::to_string(r.frame - m_placeTimecodeFrame);
  }
  // Inside a recording, a date accepted before its first frame belongs to an earlier recording and
  // is left out. A blank frame has no recording, so the last date seen will do.
  if (m_placeDateFrame >= 0 && (!inRecording || (m_pCurrent && m_placeDateFrame >= m_pCurrent->firstFrame))) {
    place.recorded = m_placeDate;
  }
  return place;
}

DamagedFrame DamageOf(const FrameRecord& r, const TapePlace& place) {
  return DamagedFrame{r.frame,    r.DamageShare(),      r.facts.videoBlocksFlagged, r.facts.videoBlocksLost,
                      r.IsDv(),   r.facts.videoBlocks,  place};
}

void CTapeStory::NoteWorst(const FrameRecord& r, const TapePlace& place) {
  const DamagedFrame d = DamageOf(r, place);
  // Shares compared as fractions of whole blocks, exactly.
  auto worse = [](const DamagedFrame& a, const DamagedFrame& b) {
    // Cross-multiplied to avoid rounding: 3 of 10 blocks against 1 of 4 compares 3*4=12 with
    // 1*10=10, so the first is worse. Equal shares put the earlier frame first.
    const uint64_t left = a.Damaged() * b.Blocks(), right = b.Damaged() * a.Blocks();
    return left > right || (left == right && a.frame < b.frame);
  };
  if (m_worst.size() == kWorstFrames && !worse(d, m_worst.back())) return;
  m_worst.insert(std::upper_bound(m_worst.begin(), m_worst.end(), d, worse), d);
  if (m_worst.size() > kWorstFrames) m_worst.pop_back();
}

void CTapeStory::Add(const FrameRecord& r) {
  m_window.push_back(r);
  // The first frame is told when the thirteenth arrives, with kLookAheadFrames (12) behind it;
  // from then on each Add tells one frame.
  if (m_window.size() > kLookAheadFrames) Tell();
}

void CTapeStory::Finish() {
  // Set before draining, so that Judge can tell a tape with no more readings from a window that
  // happens to hold none.
  m_finishing = true;
  while (!m_window.empty()) Tell();
}

// The frame judged must still be at the front of the window, as the search for next readings
// starts at index 1. The first reading of a fact has nothing to be compared with and is accepted
// as it is.
template <typename Reading>
StepVerdict CTapeStory::Judge(FollowedFact& fact, const FactReading& current, Reading reading) {
  if (fact.accepted.frame < 0) {
    fact.accepted = current;
    return StepVerdict::kInLine;
  }
  FactReading next[kConfirmingReadings];
  size_t count = 0;
  for (size_t i = 1; i < m_window.size() && count < kConfirmingReadings; ++i) {
    if (reading(m_window[i], &next[count].value)) next[count++].frame = m_window[i].frame;
  }
  // While finishing, the window holds all that is left of the tape, so no reading in it means none
  // to come. Earlier, the same count leaves a change unconfirmed.
  const bool tapeEnds = m_finishing && count == 0;
  const StepVerdict verdict = JudgeStep(fact.accepted, current, next, count, tapeEnds, fact.continues, m_fps);
  // Time codes 100, 500, 102 on successive frames: 102 goes on from 100, so 500 is out of line and
  // 100 stays accepted. Had 500 been taken, 102 would look like a break.
  if (verdict == StepVerdict::kInLine || verdict == StepVerdict::kConfirmed) fact.accepted = current;
  return verdict;
}

void CTapeStory::Tell() {
  const FrameRecord r = m_window.front();
  ++m_frames;
  const DV_FRAME_FACTS& f = r.facts;

  // Blank tape belongs to no recording and is no damage.
  const bool looksBlank = LooksBlank(r);
  int64_t blankAfter = 0;
  while (looksBlank && blankAfter + 1 < static_cast<int64_t>(m_window.size()) &&
         LooksBlank(m_window[static_cast<size_t>(blankAfter) + 1])) {
    ++blankAfter;
  }
  // With two blank-looking frames before and two after, 2+1+2 reaches kBlankRun. The count before
  // must exclude this frame, so it is updated only afterwards.
  const bool blank = looksBlank && IsInBlankRun(m_blankLookingBefore, blankAfter);
  m_blankLookingBefore = looksBlank ? m_blankLookingBefore + 1 : 0;
  if (r.HasTimecode()) ++m_timecoded;
  if (m_listener) m_listener(r, blank);
  if (blank) {
    // Returning here leaves the flag, system, sound format and accepted readings untouched, so the
    // next recorded frame is compared with the last one before the blank stretch.
    m_blank.Add(r.frame, 0, 0, PlaceOf(r, false));
    m_window.pop_front();
    return;
  }

  uint32_t reasons = 0;
  // A flag repeated over several frames marks one start.
  const bool flag = r.IsDv() && f.recordingStart != 0;
  if (flag && !m_previousFlag) reasons |= kStartFlag;
  m_previousFlag = flag;

  if (r.IsDv()) {
    const bool is625_50 = f.is625_50 != 0;
    if (m_systemFrame >= 0 && is625_50 != m_is625_50) reasons |= kStartSystemChange;
    m_systemFrame = r.frame;
    m_is625_50 = is625_50;
  }
  // A frame without a usable format gives 0 and keeps the old one, so a change is still seen
  // across a silent gap. Unlike clock and time code, it counts at once, without looking ahead.
  const uint32_t audioFormat = Trusted(r) ? AudioFormatKey(r) : 0;
  if (audioFormat != 0) {
    if (m_audioFormat != 0 && audioFormat != m_audioFormat) reasons |= kStartAudioChange;
    m_audioFormat = audioFormat;
  }

  // A change of clock or time code counts once the frames after it go on
  // from it; a frame out of line with both neighbours is a damaged pack.
  FactReading reading{r.frame, 0};
  const bool dated = ClockReading(r, &reading.value);
  StepVerdict clock = StepVerdict::kUnconfirmed;
  if (dated) {
    clock = Judge(m_clock, reading, ClockReading);
    if (clock == StepVerdict::kConfirmed) reasons |= kStartDateJump;
  }

  const bool timecoded = TimecodeReading(r, &reading.value);
  StepVerdict code = StepVerdict::kUnconfirmed;
  if (timecoded) {
    // Judge overwrites the accepted reading when it confirms a change, so the old one is saved to
    // classify the step.
    const FactReading previous = m_timecode.accepted;
    code = Judge(m_timecode, reading, TimecodeReading);
    const std::string text = TimecodeText(r);
    if (code == StepVerdict::kConfirmed) {
      // Steps that continue or repeat were already judged in line, so only a break or a jump gets
      // here. A jump is counted and listed but gives no reason to start a recording.
      const TimecodeStep step = ClassifyTimecodeStep(previous.value, reading.value, reading.frame - previous.frame);
      if (step == TimecodeStep::kBreak) {
        ++m_timecodeBreaks;
        reasons |= kStartTimecodeBreak;
      } else {
        ++m_timecodeJumps;
      }
      // m_timecodeText still holds the last accepted code, the "before" side of the event. The
      // place stays empty until any new recording has been started.
      if (m_timecodeEvents.size() < kMaxEvents) m_timecodeEvents.push_back({r.frame, step, m_timecodeText, text, {}});
    }
    if (code == StepVerdict::kInLine || code == StepVerdict::kConfirmed) m_timecodeText = text;
  }
  const bool acceptedTimecode = code == StepVerdict::kInLine || code == StepVerdict::kConfirmed;
  const bool acceptedDate = clock == StepVerdict::kInLine || clock == StepVerdict::kConfirmed;

  // Must come before PlaceOf, which compares the date's frame with the current recording's first
  // frame. The first recording drops its reasons, as nothing precedes it.
  if (!m_pCurrent || reasons != 0) StartRecording(r, m_pCurrent ? reasons : 0);
  Recording& rec = *m_pCurrent;
  if (acceptedTimecode) {
    m_placeTimecodeFrame = r.frame;
    m_placeTimecode = TimecodeText(r);
  }
  if (acceptedDate) {
    m_placeDateFrame = r.frame;
    m_placeDate = RecordingTimeText(r);
  }
  const TapePlace place = PlaceOf(r, true);
  // Once the list is full no event was added for this frame, and the last one must keep its own
  // place.
  if (code == StepVerdict::kConfirmed && !m_timecodeEvents.empty() && m_timecodeEvents.back().frame == r.frame) {
    m_timecodeEvents.back().place = place;
  }

  if (r.IsDv() && (f.present & DVFACTS_VIDEO_CONTROL)) {
    if (m_aspectFrame >= 0 && f.aspect != m_aspect) {
      ++m_aspectChangeCount;
      if (m_aspectChanges.size() < kMaxEvents) m_aspectChanges.push_back({r.frame, m_aspect, f.aspect, place});
    }
    m_aspectFrame = r.frame;
    m_aspect = f.aspect;
  }

  // Blank frames never get here, so a recording ends on its last frame that is not blank, though a
  // blank stretch may lie within it.
  rec.lastFrame = r.frame;
  if (acceptedTimecode) {
    if (rec.firstTimecoded.frame < 0) rec.firstTimecoded = r;
    rec.lastTimecoded = r;
  }
  if (acceptedDate && rec.firstDated.frame < 0) rec.firstDated = r;

  // A format change has already started a new recording above, so the frames added to one
  // recording's sound share one format key.
  if (audioFormat != 0) rec.sound.Add(r);

  const bool damaged = r.IsDamaged();
  if (damaged) {
    ++rec.damagedFrames;
    m_damage.Add(r.frame, r.DamageShare(), 0, place);
    NoteWorst(r, place);
  }
  if (!r.IsDv()) ++m_nonDv;
  if (rec.intactFrame < 0) {
    if (!damaged) {
      rec.intactFrame = r.frame;
    } else {
      const DamagedFrame d = DamageOf(r);
      // Until an undamaged frame turns up, the least damaged one is kept: 10 of 50 blocks replaces
      // 30 of 100, since 10*100 < 30*50. A tie keeps the earlier frame.
      if (d.Damaged() * rec.leastBlocks < rec.leastDamaged * d.Blocks()) {
        rec.leastDamaged = d.Damaged();
        rec.leastBlocks = d.Blocks();
        rec.leastDamagedFrame = r.frame;
      }
    }
  }
  const int64_t errors = r.AudioErrorSamples();
  if (errors > 0) {
    m_audioErrorSamples += errors;
    m_audio.Add(r.frame, 0, errors, place);
  }
  m_window.pop_front();
}

void RecordingSound::Add(const FrameRecord& r) {
  const DV_AUDIO_BLOCK_FACTS& a = r.facts.audio[0];
  if (!HasSound()) {
    sampleRate = a.sampleRate;
    bitsPerSample = a.bits;
    // 16-bit sound keeps one channel in each half; 12-bit a pair in each
    // half that records.
    const bool secondPair = a.bits == 12 && r.facts.audio[1].state == DVFACTS_AUDIO_PRESENT;
    // 12-bit sound with two channels in each of two recorded halves gives 4; 16-bit gives 2
    // whatever the block says.
    channels = a.bits == 16 ? 2u : a.channels * (secondPair ? 2u : 1u);
  }
  ++frames;
  if (a.locked) ++lockedFrames;
  samples += a.samples;
}

// 250 frames at 25 per second and 48000 Hz should hold 480000 samples; 480048 gives +100 ppm. Only
// frames with sound are counted, so silent gaps do not show as drift.
double RecordingSound::DriftPpm(double framesPerSecond) const {
  if (frames <= 0 || sampleRate == 0 || framesPerSecond <= 0) return 0;
  const double nominal = double(frames) * sampleRate / framesPerSecond;
  return (double(samples) / nominal - 1.0) * 1e6;
}

std::vector<int64_t> RecordingStarts(CDvAviFile& file, int64_t first, int64_t last, bool showProgress) {
  const auto story = ReadTapeStory(file, first, last, showProgress);
  std::vector<int64_t> starts;
  for (const Recording& rec : story->Recordings()) starts.push_back(rec.firstFrame);
  return starts;
}

// Spans are half-open. For recordings 10-99 and 150-299 in a file of 320 frames, the result is
// {10,100}, {150,300}; with keepBlank it is {0,150}, {150,320}, each blank stretch going to the
// recording before it and a leading one to the first.
std::vector<FrameSpan> RecordingSpans(CDvAviFile& file, bool keepBlank, bool showProgress) {
  const auto story = ReadTapeStory(file, 0, file.FrameCount() - 1, showProgress);
  const std::vector<Recording>& recordings = story->Recordings();
  std::vector<FrameSpan> spans;
  for (size_t i = 0; i < recordings.size(); ++i) {
    if (!keepBlank) {
      spans.push_back({recordings[i].firstFrame, recordings[i].lastFrame + 1});
    } else {
      spans.push_back({i == 0 ? 0 : recordings[i].firstFrame,
                       i + 1 < recordings.size() ? recordings[i + 1].firstFrame : file.FrameCount()});
    }
  }
  // A tape that is blank from end to end is kept whole when asked.
  if (keepBlank && spans.empty() && file.FrameCount() > 0) spans.push_back({0, file.FrameCount()});
  return spans;
}

std::unique_ptr<CTapeStory> ReadTapeStory(CDvAviFile& file, int64_t first, int64_t last, bool showProgress) {
  auto story = std::make_unique<CTapeStory>(FramesPerSecond(file.Video()));
  ForEachFrameRecord(file, first, last, showProgress, "recordings", [&story](const FrameRecord& r) { story->Add(r); });
  // Up to twelve frames are still in the window here and reach the story only through this call.
  story->Finish();
  return story;
}

}  // namespace qel::dvavi
