/*
 * Reads a stored frame from a DV file, has the codec engine extract its facts, and compares or
 * prints such facts. The class owns one engine from construction to destruction and reuses one
 * frame buffer; a failed read throws a Failure naming the frame. The free functions work on facts
 * alone.
 */
#include "FrameFacts.h"

#include "Failure.h"
#include "ResultText.h"

#include <cstdio>

namespace qel::dvavi {
namespace {

// Seconds on one continuous scale (days from a fixed origin), for telling
// a jump of the camera's clock from the next second.
int64_t RecordingSeconds(const DV_RECORDING_TIME& t) {
  int y = t.year;
  const int m = t.month;
  // Years are counted from March, so a leap day falls at the year's end: 2000-02-29 gives day
  // 730484 and 2000-03-01 day 730485.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int64_t days = int64_t{era} * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return days * 86400 + t.hours * 3600 + t.minutes * 60 + t.seconds;
}

}  // namespace

CFrameFacts::CFrameFacts(CDvAviFile& file) : m_file(file), m_pEngine(CreateQelDvEngine()), m_frame(144000) {
  if (!m_pEngine) throw Failure("cannot create the DV codec");
}

CFrameFacts::~CFrameFacts() {
  if (m_pEngine) m_pEngine->Release();
}

// The result refers to a member that the next call overwrites, so comparing two frames needs a
// copy of the first one's facts.
const DV_FRAME_FACTS& CFrameFacts::Of(int64_t frame) {
  const uint32_t read = m_file.Decoder().GetRawFrame(frame, m_frame.data());
  if (read != DVAVI_OK) {
    throw Failure(m_file.Prefix() + "frame " + std::to_string(frame) + ": " + DescribeResult(read));
  }
  m_facts = DV_FRAME_FACTS{};
  m_pEngine->GetFrameFacts(m_frame.data(), m_file.StoredFrameSize(), &m_facts, sizeof m_facts);
  return m_facts;
}

bool CFrameFacts::CarriesAudio(const DV_FRAME_FACTS& facts) {
  return facts.audio[0].state == DVFACTS_AUDIO_PRESENT && facts.audio[0].samples > 0;
}

bool IsNewRecording(const DV_FRAME_FACTS& a, const DV_FRAME_FACTS& b) {
  if (b.recordingStart && !a.recordingStart) return true;
  if ((a.present & DVFACTS_RECORDING_TIME) && (b.present & DVFACTS_RECORDING_TIME)) {
    const int64_t ta = RecordingSeconds(a.recorded), tb = RecordingSeconds(b.recorded);
    // The same or the next second continues a recording; 10:00:05 followed by 10:00:07 does not,
    // nor does a step back.
    return tb < ta || tb - ta > 1;
  }
  return false;
}

std::string RecordingTimeText(const DV_FRAME_FACTS& facts) {
  if (!(facts.present & DVFACTS_RECORDING_TIME)) return "";
  const DV_RECORDING_TIME& t = facts.recorded;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hours, t.minutes,
                t.seconds);
  return text;
}

}  // namespace qel::dvavi
