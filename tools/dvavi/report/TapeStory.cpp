#include "report/TapeStory.h"

#include "console/MediaText.h"

#include <algorithm>

namespace qel::dvavi {
namespace {

constexpr int64_t kThumbnailSearch = 25;  // frames at a recording's start that may give its thumbnail
constexpr double kClockTick = 1.0;  // a camera clock counts whole seconds: one more than the frames last

}  // namespace

std::string StartReasonText(uint32_t reasons) {
  std::string text;
  auto add = [&text](const char* words) { text += (text.empty() ? "" : ", ") + std::string(words); };
  if (reasons & kStartFlag) add("recording-start flag");
  if (reasons & kStartDateJump) add("date jump");
  if (reasons & kStartTimecodeBreak) add("time code break");
  return text.empty() ? "start of file" : text;
}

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

CTapeStory::CTapeStory(double framesPerSecond) : m_fps(framesPerSecond) {}

void CTapeStory::Ranges::Add(int64_t frame, double share, int64_t samples) {
  ++frames;
  const bool continues = count > 0 && frame == lastFrame + 1;
  lastFrame = frame;
  if (!continues) {
    ++count;
    if (ranges.size() < kMaxEvents) ranges.push_back(FrameRange{frame, frame, share, samples});
    return;
  }
  // A run that began past the cap is only counted.
  if (count != static_cast<int64_t>(ranges.size())) return;
  FrameRange& r = ranges.back();
  r.last = frame;
  r.worstShare = std::max(r.worstShare, share);
  r.samples += samples;
}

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
    m_unlisted = rec;
    m_pCurrent = &m_unlisted;
  }
}

void CTapeStory::NoteWorst(const FrameRecord& r) {
  DamagedFrame d{r.frame, r.DamageShare(), r.facts.videoBlocksFlagged, r.facts.videoBlocksLost, r.IsDv(),
                 r.facts.videoBlocks};
  // Shares compared as fractions of whole blocks, exactly: a double may be
  // held wider in one place than another (x87), so equal shares could differ.
  auto worse = [](const DamagedFrame& a, const DamagedFrame& b) {
    const uint64_t left = a.Damaged() * b.Blocks(), right = b.Damaged() * a.Blocks();
    return left > right || (left == right && a.frame < b.frame);
  };
  if (m_worst.size() == kWorstFrames && !worse(d, m_worst.back())) return;
  m_worst.insert(std::upper_bound(m_worst.begin(), m_worst.end(), d, worse), d);
  if (m_worst.size() > kWorstFrames) m_worst.pop_back();
}

void CTapeStory::Add(const FrameRecord& r) {
  ++m_frames;
  const DV_FRAME_FACTS& f = r.facts;
  uint32_t reasons = 0;
  // A flag repeated over several frames marks one start.
  const bool flag = r.IsDv() && f.recordingStart != 0;
  if (flag && !m_previousFlag) reasons |= kStartFlag;
  m_previousFlag = flag;

  const bool reliable = r.DamageShare() < kUnreliableShare;
  if (r.HasRecordingTime() && reliable) {
    const int64_t seconds = RecordingSeconds(f.recorded);
    if (m_dateFrame >= 0 && IsRecordingTimeJump(m_dateSeconds, seconds, r.frame - m_dateFrame, m_fps)) {
      reasons |= kStartDateJump;
    }
    m_dateFrame = r.frame;
    m_dateSeconds = seconds;
  }

  if (r.HasTimecode() && reliable) {
    const int64_t number = TimecodeFrameNumber(f.timecode, f.is625_50 != 0);
    const std::string text = TimecodeText(r);
    if (m_timecodeFrame >= 0) {
      const TimecodeStep step = ClassifyTimecodeStep(m_timecodeNumber, number, r.frame - m_timecodeFrame);
      if (step == TimecodeStep::kBreak || step == TimecodeStep::kJump) {
        if (step == TimecodeStep::kBreak) {
          ++m_timecodeBreaks;
          reasons |= kStartTimecodeBreak;
        } else {
          ++m_timecodeJumps;
        }
        if (m_timecodeEvents.size() < kMaxEvents) m_timecodeEvents.push_back({r.frame, step, m_timecodeText, text});
      }
    }
    m_timecodeFrame = r.frame;
    m_timecodeNumber = number;
    m_timecodeText = text;
  }

  if (r.IsDv() && (f.present & DVFACTS_VIDEO_CONTROL)) {
    if (m_aspectFrame >= 0 && f.aspect != m_aspect) {
      ++m_aspectChangeCount;
      if (m_aspectChanges.size() < kMaxEvents) m_aspectChanges.push_back({r.frame, m_aspect, f.aspect});
    }
    m_aspectFrame = r.frame;
    m_aspect = f.aspect;
  }

  if (!m_pCurrent || reasons != 0) StartRecording(r, m_pCurrent ? reasons : 0);
  Recording& rec = *m_pCurrent;
  rec.lastFrame = r.frame;
  if (r.HasTimecode() && reliable) {
    if (rec.firstTimecoded.frame < 0) rec.firstTimecoded = r;
    rec.lastTimecoded = r;
  }
  if (r.HasRecordingTime() && reliable && rec.firstDated.frame < 0) rec.firstDated = r;

  const bool damaged = r.IsDamaged();
  if (damaged) {
    ++rec.damagedFrames;
    m_damage.Add(r.frame, r.DamageShare(), 0);
    NoteWorst(r);
  }
  if (!r.IsDv()) ++m_nonDv;
  if (rec.thumbnailFrame < 0 && (!damaged || r.frame - rec.firstFrame + 1 >= kThumbnailSearch)) {
    rec.thumbnailFrame = damaged ? rec.firstFrame : r.frame;
  }
  const int64_t errors = r.AudioErrorSamples();
  if (errors > 0) {
    m_audioErrorSamples += errors;
    m_audio.Add(r.frame, 0, errors);
  }
}

std::vector<int64_t> RecordingStarts(CDvAviFile& file, int64_t first, int64_t last, bool showProgress) {
  const auto story = ReadTapeStory(file, first, last, showProgress);
  std::vector<int64_t> starts;
  for (const Recording& rec : story->Recordings()) starts.push_back(rec.firstFrame);
  return starts;
}

std::unique_ptr<CTapeStory> ReadTapeStory(CDvAviFile& file, int64_t first, int64_t last, bool showProgress) {
  auto story = std::make_unique<CTapeStory>(FramesPerSecond(file.Video()));
  ForEachFrameRecord(file, first, last, showProgress, "recordings", [&story](const FrameRecord& r) { story->Add(r); });
  return story;
}

}  // namespace qel::dvavi
