// TapeStory.h - what a tape transfer holds, told from the facts of its
// frames read front to back: the recordings, the time code's breaks and
// jumps, aspect changes, damaged video and audio, blank tape. Frames are
// added one at a time and told kLookAheadFrames later (the rules of
// TapeRules.h look that far ahead), the last ones by Finish(); memory grows
// with the number of events, not of frames, and every list is capped (the
// counts stay exact).
#ifndef DVAVI_TAPE_STORY_H
#define DVAVI_TAPE_STORY_H

#include "library/FrameFacts.h"
#include "report/TapeRules.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {

// Why a recording begins at a frame (bits; the first frame of the file has
// none).
enum : uint32_t {
  kStartFlag = 0x1,        // REC ST of a control pack
  kStartDateJump = 0x2,    // the recording time goes back, or on by more than the frames between
  kStartTimecodeBreak = 0x4,  // the time code goes back (a reset)
  kStartSystemChange = 0x8,   // 525/60 after 625/50 or the other way
  kStartAudioChange = 0x10,   // the sound's rate, bits or channels change
};
std::string StartReasonText(uint32_t reasons);  // "recording-start flag, date jump"

// Where a frame sits on the tape, in the terms an archivist finds it by on a
// deck: its time code, or, where it has none the rules trust (a damaged
// frame's packs are its neighbours'), the last trusted one before it and the
// frames since ("00:12:03;17 +3"); and the recording date and time of its
// recording, from its own packs or the last trusted ones of its recording.
// Empty where nothing before tells it.
struct TapePlace {
  std::string timecode;
  std::string recorded;
};

// The sound of a recording, from the frames of it the rules trust: the
// format of the first with sound (a change of format starts a recording),
// whether most say their audio clock is locked to the video's, and the
// samples they hold against the count of their time at the rate, which
// tells how fast the camera's audio clock ran.
struct RecordingSound {
  uint32_t sampleRate = 0;  // Hz; 0: no frame with sound
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;    // of the recording: 2, or 4 with a second 12-bit pair
  int64_t frames = 0;       // frames with sound counted
  int64_t lockedFrames = 0;
  int64_t samples = 0;      // per channel, in those frames
  bool HasSound() const { return sampleRate != 0; }
  bool Locked() const { return lockedFrames * 2 > frames; }
  // Parts per million by which the samples exceed (+) or fall short of (-)
  // rate / framesPerSecond a frame.
  double DriftPpm(double framesPerSecond) const;
  // Counts frame r (a trusted frame with sound of the recording's format).
  void Add(const FrameRecord& r);
};

// Time code range and date come from the frames the rules trust (damaged
// less than kUnreliableShare, a possible date, a reading in line), as the
// recording's start does. A recording's frames run from its first to its
// last frame that is not blank tape.
struct Recording {
  int64_t firstFrame = 0;
  int64_t lastFrame = 0;
  uint32_t startReasons = 0;
  FrameRecord first;            // facts of the first frame
  FrameRecord firstTimecoded;   // first trusted frame with a time code (frame -1: none)
  FrameRecord lastTimecoded;
  FrameRecord firstDated;       // first trusted frame with a recording time (frame -1: none)
  int64_t intactFrame = -1;        // the first undamaged frame (-1: none)
  int64_t leastDamagedFrame = -1;  // the first of the least damaged, while none is intact
  uint64_t leastDamaged = 2, leastBlocks = 1;  // its share as a fraction (more than whole: none yet)
  int64_t damagedFrames = 0;
  RecordingSound sound;
  int64_t Frames() const { return lastFrame - firstFrame + 1; }
  // The frame that shows the recording: the first intact one, else the
  // least damaged.
  int64_t ThumbnailFrame() const {
    return intactFrame >= 0 ? intactFrame : leastDamagedFrame >= 0 ? leastDamagedFrame : firstFrame;
  }
};

struct TimecodeEvent {
  int64_t frame = 0;
  TimecodeStep step = TimecodeStep::kBreak;
  std::string from, to;  // time codes
  TapePlace place;
};

struct AspectChange {
  int64_t frame = 0;
  uint32_t from = 0, to = 0;
  TapePlace place;
};

// A run of frames with the same kind of damage, or of blank tape.
struct FrameRange {
  int64_t first = 0, last = 0;
  double worstShare = 0;   // damage share of the worst frame
  int64_t samples = 0;     // audio: error samples in the run
  TapePlace place;         // of the first frame
};

struct DamagedFrame {
  int64_t frame = 0;
  double share = 0;
  uint32_t flagged = 0, lost = 0;
  bool dv = true;
  uint32_t videoBlocks = 0;
  TapePlace place;
  // The share as a fraction: a frame that is no DV is all damage.
  uint64_t Damaged() const { return dv && videoBlocks ? flagged + lost : 1; }
  uint64_t Blocks() const { return dv && videoBlocks ? videoBlocks : 1; }
};

// A frame's damage as DamagedFrame holds it, for exact comparisons: a
// double may be held wider in one place than another (x87), so equal shares
// could differ.
DamagedFrame DamageOf(const FrameRecord& r, const TapePlace& place = {});

class CTapeStory {
 public:
  static constexpr size_t kMaxEvents = 10000;  // per list
  static constexpr size_t kWorstFrames = 10;

  // Each frame as it is told, and whether it is blank tape (then in no
  // recording, no damage); the report draws its timeline from them.
  using FrameListener = std::function<void(const FrameRecord& record, bool blank)>;

  explicit CTapeStory(double framesPerSecond);
  // Before the first Add.
  void SetFrameListener(FrameListener listener) { m_listener = std::move(listener); }
  CTapeStory(const CTapeStory&) = delete;  // it points into its own lists
  CTapeStory& operator=(const CTapeStory&) = delete;
  // Frames in ascending order, each once; then Finish(), once, before the
  // story is read.
  void Add(const FrameRecord& record);
  void Finish();

  const std::vector<Recording>& Recordings() const { return m_recordings; }
  int64_t RecordingCount() const { return m_recordingCount; }
  const std::vector<TimecodeEvent>& TimecodeEvents() const { return m_timecodeEvents; }
  int64_t TimecodeBreaks() const { return m_timecodeBreaks; }
  int64_t TimecodeJumps() const { return m_timecodeJumps; }
  const std::vector<AspectChange>& AspectChanges() const { return m_aspectChanges; }
  int64_t AspectChangeCount() const { return m_aspectChangeCount; }
  const std::vector<FrameRange>& DamageRanges() const { return m_damage.ranges; }
  int64_t DamagedFrames() const { return m_damage.frames; }
  int64_t DamageRangeCount() const { return m_damage.count; }
  const std::vector<FrameRange>& AudioErrorRanges() const { return m_audio.ranges; }
  int64_t AudioErrorFrames() const { return m_audio.frames; }
  int64_t AudioErrorRangeCount() const { return m_audio.count; }
  int64_t AudioErrorSamples() const { return m_audioErrorSamples; }
  int64_t NonDvFrames() const { return m_nonDv; }
  // Frames that carry a time code (trusted or not): none, and the tape has
  // no time code to speak of.
  int64_t TimecodedFrames() const { return m_timecoded; }
  int64_t Frames() const { return m_frames; }
  // The worst damaged frames, worst first (ties: the earlier frame); blank
  // tape is no damage.
  const std::vector<DamagedFrame>& WorstFrames() const { return m_worst; }
  // Runs of blank tape (worstShare and samples 0).
  const std::vector<FrameRange>& BlankRanges() const { return m_blank.ranges; }
  int64_t BlankFrames() const { return m_blank.frames; }
  int64_t BlankRangeCount() const { return m_blank.count; }

 private:
  struct Ranges {
    std::vector<FrameRange> ranges;
    int64_t frames = 0, count = 0;
    int64_t lastFrame = -1;
    void Add(int64_t frame, double share, int64_t samples, const TapePlace& place);
  };
  // Where the frame being told sits (TapePlace), from the facts accepted up
  // to it. A frame of a recording takes only a date of that recording; blank
  // tape the last one told.
  TapePlace PlaceOf(const FrameRecord& r, bool inRecording) const;
  // A fact the rules follow along the tape (clock or time code): the last
  // reading accepted, judged readings taken from the window.
  struct FollowedFact {
    FactReading accepted;
    ContinuesRule continues = nullptr;
  };
  void Tell();  // the first frame of the window, with the frames after it
  // The verdict on the first frame's reading of `fact` (kInLine for the
  // first reading of the tape), reading(r, &value) giving a frame's; an
  // accepted reading becomes fact.accepted.
  template <typename Reading>
  StepVerdict Judge(FollowedFact& fact, const FactReading& current, Reading reading);
  void StartRecording(const FrameRecord& r, uint32_t reasons);
  void NoteWorst(const FrameRecord& r, const TapePlace& place);

  double m_fps;
  int64_t m_frames = 0;
  std::vector<Recording> m_recordings;
  int64_t m_recordingCount = 0;
  Recording* m_pCurrent = nullptr;  // the last of m_recordings, or m_unlisted past the cap
  Recording m_unlisted;
  // Frames added and not yet told: the one told next first.
  std::deque<FrameRecord> m_window;
  bool m_finishing = false;  // no frames come after the window
  int64_t m_blankLookingBefore = 0;  // frames just told that look blank
  // The facts followed, from the frames told.
  FollowedFact m_clock, m_timecode;
  std::string m_timecodeText;
  bool m_previousFlag = false;
  int64_t m_systemFrame = -1;
  bool m_is625_50 = false;
  uint32_t m_audioFormat = 0;  // of the last frame with sound the rules trust
  int64_t m_aspectFrame = -1;
  uint32_t m_aspect = 0;
  std::vector<TimecodeEvent> m_timecodeEvents;
  int64_t m_timecodeBreaks = 0, m_timecodeJumps = 0;
  std::vector<AspectChange> m_aspectChanges;
  int64_t m_aspectChangeCount = 0;
  Ranges m_damage, m_audio, m_blank;
  int64_t m_audioErrorSamples = 0;
  int64_t m_nonDv = 0;
  std::vector<DamagedFrame> m_worst;
  int64_t m_timecoded = 0;
  // The last frame whose time code, and whose date, the rules accepted, and
  // their texts (frame -1: none yet).
  int64_t m_placeTimecodeFrame = -1, m_placeDateFrame = -1;
  std::string m_placeTimecode, m_placeDate;
  FrameListener m_listener;
};

// The story of frames first..last of the file (inside it), read front to
// back with a progress bar when asked: the one place where dvavi decides
// where recordings begin (scenes --by recording, info --recordings, split
// --by recording, report). Ctrl-C ends it with Failure (EXIT_INTERRUPTED).
std::unique_ptr<CTapeStory> ReadTapeStory(CDvAviFile& file, int64_t first, int64_t last, bool showProgress);

// The first frame of each recording among frames first..last, as the story
// tells them.
std::vector<int64_t> RecordingStarts(CDvAviFile& file, int64_t first, int64_t last, bool showProgress);

// Frames [first, end) of each recording of the whole file: without blank
// tape (a recording ends at its last frame that is not blank), or with
// `keepBlank` each part running on to the next one's start, the first from
// frame 0, so that the parts hold every frame.
struct FrameSpan {
  int64_t first = 0, end = 0;
};
std::vector<FrameSpan> RecordingSpans(CDvAviFile& file, bool keepBlank, bool showProgress);

}  // namespace qel::dvavi

#endif  // DVAVI_TAPE_STORY_H
