// FrameFacts.h - the recording facts of each frame of a file, as dvavi reads
// them through the public interfaces: the stored frame from GetRawFrame,
// described by a codec instance of dvavi's own (CreateQelDvEngine and its
// GetFrameFacts); whether frames carry audio, and those facts in words.
#ifndef DVAVI_FRAME_FACTS_H
#define DVAVI_FRAME_FACTS_H

#include "library/DvAviFile.h"
#include "QelDvEngine.h"
#include "QelDvFrameFacts.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::dvavi {

// One frame's facts. `result` is GetRawFrame's code when the frame could
// not be read (facts then "nothing known"), else GetFrameFacts'.
struct FrameRecord {
  int64_t frame = 0;
  bool read = false;
  uint32_t result = 0;
  DV_FRAME_FACTS facts{};
  // The recording time is one no recording can have (IsImpossibleRecordingTime).
  bool impossibleTime = false;
  // Damage per DIF sequence: read only when asked for and the frame has
  // damage (IsDamaged or error-coded samples); zero otherwise.
  bool hasDamage = false;
  DV_FRAME_DAMAGE damage{};

  bool IsDv() const { return read && result == DVENGINE_OK; }
  bool HasTimecode() const { return (facts.present & DVFACTS_TIMECODE) != 0; }
  bool HasRecordingTime() const { return (facts.present & DVFACTS_RECORDING_TIME) != 0; }
  bool HasPossibleRecordingTime() const { return HasRecordingTime() && !impossibleTime; }
  // Unreadable, no DV, or video blocks flagged or lost.
  bool IsDamaged() const { return !IsDv() || facts.videoBlocksFlagged + facts.videoBlocksLost > 0; }
  // Share of the picture damaged: 1 for a frame that is no readable DV.
  double DamageShare() const;
  uint32_t AudioErrorSamples() const { return facts.audio[0].errorSamples + facts.audio[1].errorSamples; }
};

// Reads frames one at a time into one buffer: constant memory whatever the
// file's length.
class CFrameFacts {
 public:
  // Throws Failure when the codec cannot be created. withDamage: Read also
  // fills the damage per DIF sequence of damaged frames.
  explicit CFrameFacts(CDvAviFile& file, bool withDamage = false);
  ~CFrameFacts();
  CFrameFacts(const CFrameFacts&) = delete;
  CFrameFacts& operator=(const CFrameFacts&) = delete;

  // The facts of frame (0 <= frame < FrameCount()); a frame that cannot be
  // read or is no DV gives "nothing known" and says so.
  FrameRecord Read(int64_t frame);

  // The facts of frame `frame`; throws Failure when it cannot be read. A
  // frame the codec does not accept gives "nothing known". The record lives
  // until the next call.
  const DV_FRAME_FACTS& Of(int64_t frame) { return RecordOf(frame).facts; }
  const FrameRecord& RecordOf(int64_t frame);

  // True when the frame records audio of its own in its first half.
  static bool CarriesAudio(const DV_FRAME_FACTS& facts);

  // The codec's DecodeAudio of the frame read last (its record IsDv()):
  // stream `stream` as the frame records it, two channels at sampleRate,
  // into pcm (*count samples of room on entry, written on return).
  uint32_t DecodeAudio(uint32_t stream, uint32_t sampleRate, int16_t* pcm, uint32_t* count);

 private:
  CDvAviFile& m_file;
  int64_t m_latestSeconds;  // LatestRecordingSeconds of the file
  IQelDvEngine* m_pEngine = nullptr;
  std::vector<uint8_t> m_frame;
  uint32_t m_frameSize = 0;  // of the frame read last
  FrameRecord m_last;
  bool m_withDamage;
};

// Reads frames first..last (inclusive, inside the file) in order and hands
// each to `each` on the calling thread, with a progress bar on standard
// error when asked. Ctrl-C ends the pass with Failure (EXIT_INTERRUPTED).
// withDamage as CFrameFacts'. A run of more than a few dozen frames is read
// ahead on a few threads, each on the file opened again
// (CFrameRecordReaders); `file`'s own decoder is left to the caller.
void ForEachFrameRecord(CDvAviFile& file, int64_t first, int64_t last, bool showProgress, const char* label,
                        const std::function<void(const FrameRecord&)>& each, bool withDamage = false);

// "01:02:03:04", with ';' before the frames for drop-frame; "" when absent.
std::string TimecodeText(const FrameRecord& r);
// "2024-07-08 19:55:58"; "" when absent.
std::string RecordingTimeText(const DV_FRAME_FACTS& facts);
// The same, with " (impossible)" after a time no recording can have.
std::string RecordingTimeText(const FrameRecord& r);
// The same as JSON: the text, or null where the frame carries none.
nlohmann::ordered_json TimecodeJson(const FrameRecord& r);
nlohmann::ordered_json RecordingTimeJson(const FrameRecord& r);
// Frames since 00:00:00:00 of the time code (drop-frame numbers skipped).
int64_t TimecodeFrameNumber(const DV_TIMECODE& timecode, bool is625_50);
// Seconds of the recording time on a continuous scale.
int64_t RecordingSeconds(const DV_RECORDING_TIME& when);
// A recording time no recording can have: before 1995 (no DV camera
// recorded earlier; the year of packs left at the Unix epoch is 1970), or
// after `latestSeconds` on RecordingSeconds' scale (below 0: no limit).
bool IsImpossibleRecordingTime(const DV_RECORDING_TIME& when, int64_t latestSeconds);
// The latest recording time a file can hold: its own modification time (in
// UTC) and a day for the camera's time zone; -1 when it cannot be read or
// is itself before 1995 (a file system without times).
int64_t LatestRecordingSeconds(const std::string& path);
// "4:3", "16:9".
std::string FactsAspectName(uint32_t aspect);
// "bottom first", "top first", "one field", "unknown".
std::string FieldOrderName(uint8_t fieldOrder);
// Audio of one half: "32000 Hz 12-bit 2 ch unlocked", "no information", "none".
std::string AudioBlockText(const DV_AUDIO_BLOCK_FACTS& a);

// All facts of a frame as one JSON object; absent facts are null.
nlohmann::ordered_json FrameRecordJson(const FrameRecord& r, double seconds);
// The same as a CSV line (no newline) under CsvHeader()'s columns.
std::string CsvHeader();
std::string FrameRecordCsv(const FrameRecord& r, double seconds);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_FACTS_H
