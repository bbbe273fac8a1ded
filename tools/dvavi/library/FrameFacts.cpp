/*
 * Reads stored frames, has the codec describe them, and puts the records into text, JSON and CSV.
 * CFrameFacts::Read is the centre: it fills the object's frame buffer, gets the facts, and marks
 * recording times that cannot be true. RecordOf and ForEachFrameRecord build on it, the latter
 * with several reader threads for long ranges. DecodeAudio works on the bytes the last read left
 * in the buffer, so a frame has to be read first. Dates are compared as seconds on one scale that
 * starts at year 0, built by DayNumber.
 */
#include "library/FrameFacts.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "console/ResultText.h"
#include "console/Progress.h"
#include "library/FrameRecordReaders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace qel::dvavi {
namespace {

using Json = nlohmann::ordered_json;

// Days since 1 January of year 0 of the proleptic Gregorian calendar: a
// continuous count, which is all a comparison of two dates needs.
int64_t DayNumber(int year, int month, int day) {
  // Days before each month in a common year; the leap day is added below from March on.
  static constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int64_t y = year - 1;  // whole years before this one
  // The 366 is year 0, a leap year that y does not count. For 1 January 1970, y is 1969: 718685 +
  // 492 - 19 + 4 + 366 = 719528.
  const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + 366;
  return days + kDaysBeforeMonth[(month - 1) % 12] + (leap && month > 2 ? 1 : 0) + day - 1;
}

constexpr int kFirstRecordingYear = 1995;  // the first DV cameras

// Threads that read and describe the frames of a pass over many: a pass
// read on its own thread took as long as a third of a copy of the file.
constexpr size_t kRecordReaderThreads = 8;

const char* AudioStateName(uint8_t state) {
  switch (state) {
    case DVFACTS_AUDIO_PRESENT: return "audio";
    case DVFACTS_AUDIO_NO_INFO: return "no information";
    default: return "none";
  }
}

// An absent block has the state as its sole key, so a reader of the JSON must look at "state"
// before the other keys.
Json AudioJson(const DV_AUDIO_BLOCK_FACTS& a) {
  if (a.state == DVFACTS_AUDIO_ABSENT) return {{"state", "none"}};
  return {{"state", AudioStateName(a.state)}, {"sampleRate", a.sampleRate},    {"bits", a.bits},
          {"channels", a.channels},           {"locked", a.locked != 0},      {"samples", a.samples},
          {"errorSamples", a.errorSamples}};
}

// 0xFF marks a value that is not known; it must not come out as the number 255.
Json CodeOrNull(uint8_t value) { return value == 0xFF ? Json(nullptr) : Json(value); }

}  // namespace

// A frame that is no DV counts as wholly damaged, and one without counted blocks as undamaged,
// which also avoids dividing by zero. With 100 blocks, 5 flagged and 10 lost, the share is 0.15.
double FrameRecord::DamageShare() const {
  if (!IsDv()) return 1.0;
  if (facts.videoBlocks == 0) return 0.0;
  return double(facts.videoBlocksFlagged + facts.videoBlocksLost) / facts.videoBlocks;
}

// The buffer has the size of a 625/50 frame, the larger one, whatever the file's system, so that
// Read can take a frame of either. The latest possible recording time is worked out once here, not
// for each frame.
CFrameFacts::CFrameFacts(CDvAviFile& file, bool withDamage)
    : m_file(file), m_latestSeconds(LatestRecordingSeconds(file.Path())), m_frame(DVENGINE_FRAME_SIZE_625),
      m_withDamage(withDamage) {
  m_pEngine = CreateQelDvEngine();
  if (!m_pEngine) throw Failure("cannot create the DV codec");
}

CFrameFacts::~CFrameFacts() { m_pEngine->Release(); }

// Never throws for a bad frame itself: the outcome is in the record. A false read means that no
// bytes could be had; with read true, result is the codec's verdict on them. Each call overwrites
// m_frame, so an object serves one frame at a time.
FrameRecord CFrameFacts::Read(int64_t frame) {
  FrameRecord r;
  r.frame = frame;
  // A frame of the file's system as always; one of the other system (a
  // recording whose frames change system) in its own size.
  unsigned int size = m_file.StoredFrameSize();
  r.result = m_file.Decoder().GetRawFrame(frame, m_frame.data());
  // The second way in takes the buffer's capacity and returns the frame's real size, which may
  // differ from StoredFrameSize.
  if (r.result == DVAVI_E_READ &&
      m_file.Decoder().GetStoredFrame(frame, m_frame.data(), static_cast<unsigned int>(m_frame.size()), &size) ==
          DVAVI_OK) {
    r.result = DVAVI_OK;
  }
  if (r.result != DVAVI_OK) {
    // The codec's record of "nothing known", so every field is defined.
    r.facts = DV_FRAME_FACTS{};
    r.facts.size = sizeof r.facts;
    r.facts.aspect = DVENGINE_ASPECT_4_3;
    r.facts.displayMode = r.facts.interlaced = r.facts.copyGeneration = 0xFF;
    return r;
  }
  r.read = true;
  // Kept for DecodeAudio, which derives the system from this frame's size and not from the file's.
  m_frameSize = size;
  r.result = m_pEngine->GetFrameFacts(m_frame.data(), size, &r.facts, sizeof r.facts);
  r.impossibleTime = r.HasRecordingTime() && IsImpossibleRecordingTime(r.facts.recorded, m_latestSeconds);
  // The damage details are fetched just for frames with errors; elsewhere, or when the codec
  // refuses, hasDamage has to be checked before damage is used.
  if (m_withDamage && r.IsDv() && (r.IsDamaged() || r.AudioErrorSamples() > 0)) {
    r.hasDamage = m_pEngine->GetFrameDamage(m_frame.data(), size, &r.damage, sizeof r.damage) == DVENGINE_OK;
  }
  return r;
}

// Needs a successful Read or RecordOf before it, and decodes that frame, not one of the caller's
// choice.
uint32_t CFrameFacts::DecodeAudio(uint32_t stream, uint32_t sampleRate, int16_t* pcm, uint32_t* count) {
  return m_pEngine->DecodeAudio(m_frame.data(), pcm, count, m_frameSize == DVENGINE_FRAME_SIZE_625 ? 1u : 0u, stream,
                                2, sampleRate);
}

// Hands the records to each on the calling thread, whichever way they are read, so the callback
// needs no locking against the readers. An exception from it ends the pass.
void ForEachFrameRecord(CDvAviFile& file, int64_t first, int64_t last, bool showProgress, const char* label,
                        const std::function<void(const FrameRecord&)>& each, bool withDamage) {
  CatchInterrupts();
  // Only the file's frames: a frame number outside them has no record, and
  // the steps below neither overflow nor run on (frames --from 1e300 began
  // at INT64_MIN).
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, file.FrameCount() - 1);
  if (last < first) return;
  CProgressBar bar(showProgress, label, last - first + 1);
  // The interrupt is looked at before each record, so a stop takes effect between two callbacks.
  // The bar is ended first, ahead of the message.
  auto tell = [&](const FrameRecord& record) {
    if (InterruptRequested()) {
      bar.End();
      throw Failure(file.Prefix() + "stopped", EXIT_INTERRUPTED);
    }
    each(record);
    bar.Step();
  };
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left for the calling thread: 4 cores give 3 readers, 16 give 8.
  // hardware_concurrency may return 0 for unknown, which counts as one core.
  const size_t threads = std::min<size_t>(kRecordReaderThreads, cores > 1 ? cores - 1 : 1);
  // With less than two chunks of frames, or a single reader, threads gain nothing, and the frames
  // are read right here.
  if (last - first + 1 < 2 * CFrameRecordReaders::kChunkFrames || threads < 2) {
    CFrameFacts reader(file, withDamage);
    for (int64_t frame = first; frame <= last; ++frame) tell(reader.Read(frame));
  } else {
    CFrameRecordReaders readers(file, first, last, withDamage, threads);
    for (int64_t chunk = 0; chunk < readers.Chunks(); ++chunk) {
      for (const FrameRecord& record : readers.Take(chunk)) tell(record);
      // A chunk is released after its last record has been handed on, not before.
      readers.Release(chunk);
    }
  }
  bar.End();
}

// The reference is to m_last, which the next RecordOf overwrites: copy the record to keep it. A
// frame that was read but that the codec rejects is returned, not thrown, so callers still have to
// look at IsDv.
const FrameRecord& CFrameFacts::RecordOf(int64_t frame) {
  m_last = Read(frame);
  if (!m_last.read) {
    throw Failure(m_file.Prefix() + "frame " + std::to_string(frame) + ": " + DescribeResult(m_last.result));
  }
  return m_last;
}

// Judged by the first audio block alone; a block that is present but has no samples does not
// count.
bool CFrameFacts::CarriesAudio(const DV_FRAME_FACTS& facts) {
  return facts.audio[0].state == DVFACTS_AUDIO_PRESENT && facts.audio[0].samples > 0;
}

std::string TimecodeText(const FrameRecord& r) {
  if (!r.HasTimecode()) return "";
  const DV_TIMECODE& t = r.facts.timecode;
  char text[24];
  // A semicolon before the frames marks drop-frame: "01:02:03;04".
  std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", t.hours, t.minutes, t.seconds, t.dropFrame ? ';' : ':',
                t.frames);
  return text;
}

Json TimecodeJson(const FrameRecord& r) { return r.HasTimecode() ? Json(TimecodeText(r)) : Json(nullptr); }

Json RecordingTimeJson(const FrameRecord& r) {
  return r.HasRecordingTime() ? Json(RecordingTimeText(r)) : Json(nullptr);
}

std::string RecordingTimeText(const DV_FRAME_FACTS& facts) {
  if (!(facts.present & DVFACTS_RECORDING_TIME)) return "";
  const DV_RECORDING_TIME& w = facts.recorded;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", w.year, w.month, w.day, w.hours, w.minutes,
                w.seconds);
  return text;
}

// JSON and CSV take their text from this overload, so the suffix appears there too, and a reader
// of those fields cannot expect a bare date.
std::string RecordingTimeText(const FrameRecord& r) {
  const std::string text = RecordingTimeText(r.facts);
  return r.impossibleTime && !text.empty() ? text + " (impossible)" : text;
}

// Gives a continuous count, so that successive timecodes differ by 1 across the skipped numbers:
// 00:00:59;29 is 1799 and 00:01:00;02 is 1800 + 2 - 2 = 1800. At ten minutes, 18000 - 2 x (10 - 1)
// = 17982. The drop flag is ignored for 625/50.
int64_t TimecodeFrameNumber(const DV_TIMECODE& t, bool is625_50) {
  const int64_t base = is625_50 ? 25 : 30;
  const int64_t minutes = int64_t{t.hours} * 60 + t.minutes;
  int64_t n = (minutes * 60 + t.seconds) * base + t.frames;
  // Drop-frame: frame numbers 0 and 1 are skipped at the start of every
  // minute except each tenth.
  if (t.dropFrame && !is625_50) n -= 2 * (minutes - minutes / 10);
  return n;
}

// Counts from 1 January of year 0, not from 1970; compare it with values of the same scale, such
// as LatestRecordingSeconds.
int64_t RecordingSeconds(const DV_RECORDING_TIME& w) {
  return DayNumber(w.year, w.month, w.day) * 86400 + int64_t{w.hours} * 3600 + w.minutes * 60 + w.seconds;
}

// A negative latestSeconds means no upper bound is known, which leaves the check against 1995. A
// time equal to the bound still passes.
bool IsImpossibleRecordingTime(const DV_RECORDING_TIME& when, int64_t latestSeconds) {
  const int64_t seconds = RecordingSeconds(when);
  return seconds < DayNumber(kFirstRecordingYear, 1, 1) * 86400 || (latestSeconds >= 0 && seconds > latestSeconds);
}

// Takes the file's last write as the bound, since a recording cannot be younger than the file that
// holds it; -1 when there is no usable time.
int64_t LatestRecordingSeconds(const std::string& path) {
  std::error_code failed;
  const auto written = std::filesystem::last_write_time(std::filesystem::u8path(path), failed);
  if (failed) return -1;
  // The file clock's epoch is the library's own: the time is carried over
  // to the system clock by the distance of both from now.
  const auto now = std::chrono::system_clock::now();
  const auto onSystemClock =
      now + std::chrono::duration_cast<std::chrono::system_clock::duration>(written -
                                                                             std::filesystem::file_time_type::clock::now());
  const int64_t unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(onSystemClock.time_since_epoch()).count();
  const int64_t seconds = DayNumber(1970, 1, 1) * 86400 + unixSeconds;
  // A file date before 1995 would make every recording time impossible, so it is not used as a
  // bound.
  if (seconds < DayNumber(kFirstRecordingYear, 1, 1) * 86400) return -1;
  // A day of slack: the file time is counted in UTC, while the recorded time comes without a zone
  // and may be hours ahead.
  return seconds + 86400;
}

// Whatever is not 16:9 reads as "4:3", so the writers below test DVFACTS_VIDEO_CONTROL first and
// leave an unknown aspect out.
std::string FactsAspectName(uint32_t aspect) { return aspect == DVENGINE_ASPECT_16_9 ? "16:9" : "4:3"; }

std::string FieldOrderName(uint8_t fieldOrder) {
  switch (fieldOrder) {
    case DVFACTS_FIELDS_BOTTOM_FIRST: return "bottom first";
    case DVFACTS_FIELDS_TOP_FIRST: return "top first";
    case DVFACTS_FIELDS_ONE_FIELD: return "one field";
    default: return "unknown";
  }
}

std::string AudioBlockText(const DV_AUDIO_BLOCK_FACTS& a) {
  if (a.state != DVFACTS_AUDIO_PRESENT) return AudioStateName(a.state);
  char text[64];
  std::snprintf(text, sizeof text, "%u Hz %u-bit %u ch %s", a.sampleRate, a.bits, a.channels,
                a.locked ? "locked" : "unlocked");
  return text;
}

// Keys appear in the order they are set here, as ordered_json keeps it. Unknown values become
// null, and "error" exists just for frames that are not DV.
Json FrameRecordJson(const FrameRecord& r, double seconds) {
  const DV_FRAME_FACTS& f = r.facts;
  Json j;
  j["frame"] = r.frame;
  // Rounded to milliseconds by adding a half and cutting, which suits times from 0 up: 0.033366
  // becomes 33.866, then 33, then 0.033.
  j["seconds"] = static_cast<double>(static_cast<int64_t>(seconds * 1000.0 + 0.5)) / 1000.0;
  j["dv"] = r.IsDv();
  if (!r.IsDv()) j["error"] = DescribeResult(r.result);
  j["timecode"] = TimecodeJson(r);
  j["recorded"] = RecordingTimeJson(r);
  j["recordingStart"] = f.recordingStart != 0;
  j["aspect"] = (f.present & DVFACTS_VIDEO_CONTROL) ? Json(FactsAspectName(f.aspect)) : Json(nullptr);
  j["displayMode"] = CodeOrNull(f.displayMode);
  j["fieldOrder"] = FieldOrderName(f.fieldOrder);
  j["interlaced"] = f.interlaced == 0xFF ? Json(nullptr) : Json(f.interlaced != 0);
  j["copyGeneration"] = CodeOrNull(f.copyGeneration);
  j["videoBlocks"] = f.videoBlocks;
  j["videoBlocksFlagged"] = f.videoBlocksFlagged;
  j["videoBlocksLost"] = f.videoBlocksLost;
  j["audio"] = Json::array({AudioJson(f.audio[0]), AudioJson(f.audio[1])});
  return j;
}

// The names must stay in the order in which FrameRecordCsv appends its fields; a column added to
// one has to be added to the other.
std::string CsvHeader() {
  return "frame,seconds,dv,timecode,recorded,recording_start,aspect,field_order,interlaced,copy_generation,"
         "video_blocks,video_flagged,video_lost,audio1,audio1_samples_per_channel,audio1_errors_per_channel,audio2,"
         "audio2_samples_per_channel,audio2_errors_per_channel";
}

// Unknown values become empty fields, so the number of columns stays the same for a frame that
// could not be read. Fields are written without quotes, which works as long as none of the texts
// holds a comma.
std::string FrameRecordCsv(const FrameRecord& r, double seconds) {
  const DV_FRAME_FACTS& f = r.facts;
  char head[96];
  std::snprintf(head, sizeof head, "%lld,%.3f,%d,", static_cast<long long>(r.frame), seconds, r.IsDv() ? 1 : 0);
  std::string line = head;
  line += TimecodeText(r) + "," + RecordingTimeText(r) + "," + (f.recordingStart ? "1" : "0") + ",";
  line += ((f.present & DVFACTS_VIDEO_CONTROL) ? FactsAspectName(f.aspect) : std::string()) + ",";
  line += FieldOrderName(f.fieldOrder) + ",";
  line += (f.interlaced == 0xFF ? std::string() : std::to_string(f.interlaced)) + ",";
  line += (f.copyGeneration == 0xFF ? std::string() : std::to_string(f.copyGeneration)) + ",";
  line += std::to_string(f.videoBlocks) + "," + std::to_string(f.videoBlocksFlagged) + "," +
          std::to_string(f.videoBlocksLost);
  // The sample counts follow even when the block is "none", to keep the later columns in place.
  for (const DV_AUDIO_BLOCK_FACTS& a : f.audio) {
    line += "," + AudioBlockText(a) + "," + std::to_string(a.samples) + "," + std::to_string(a.errorSamples);
  }
  return line;
}

}  // namespace qel::dvavi
