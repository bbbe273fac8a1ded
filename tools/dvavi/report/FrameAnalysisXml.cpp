/*
 * Turns frame records, added in order, into an XML document of runs. Add decides which run a frame
 * belongs to, and WriteFrame sends the noteworthy ones through m_frames into the spool. EndRun
 * then writes the run's attributes to m_out and copies the spooled elements in behind them. The
 * last time code and recording time are kept across runs, so a break is also found where a new run
 * starts. Finish has to come last, as it is what writes the final run.
 */
#include "report/FrameAnalysisXml.h"

#include <cmath>
#include <cstdio>

namespace qel::dvavi {
namespace {

constexpr uint32_t kVideoBlocksPerSequence = 135;

const char* FrameSize(bool is625_50) { return is625_50 ? "720x576" : "720x480"; }
const char* VideoRate(bool is625_50) { return is625_50 ? "25" : "30000/1001"; }
const char* AspectRatio(uint32_t aspect) { return aspect == DVENGINE_ASPECT_16_9 ? "16/9" : "4/3"; }

// Frames of one day of the time code.
int64_t TimecodeDay(bool is625_50, bool dropFrame) {
  // The time 24:00:00:00 is turned into a frame number, which is the length of the day; at 25
  // frames a second that is 2,160,000.
  DV_TIMECODE day{};
  day.hours = 24;
  day.dropFrame = dropFrame ? 1 : 0;
  return TimecodeFrameNumber(day, is625_50);
}

// Children of one frame or one DIF sequence: a `sta` for each STA value met
// (with its count in even sequences for the frame), then the silent audio
// blocks as `aud` of type 1 (the default).
struct Counts {
  uint32_t sta[DVFACTS_STA_VALUES] = {};
  uint32_t staEven[DVFACTS_STA_VALUES] = {};
  uint32_t aud = 0, audEven = 0;
};

void WriteCounts(CXmlWriter& out, const Counts& c, bool withEven) {
  // STA value 0 is left out here and in WriteFrame's sums, so only the other values are reported.
  for (uint32_t v = 1; v < DVFACTS_STA_VALUES; ++v) {
    if (c.sta[v] == 0) continue;
    out.Open("sta").Attribute("t", int64_t{v}).Attribute("n", int64_t{c.sta[v]});
    if (withEven) out.Attribute("n_even", int64_t{c.staEven[v]});
    out.Close();
  }
  if (c.aud > 0) {
    out.Open("aud").Attribute("n", int64_t{c.aud});
    if (withEven) out.Attribute("n_even", int64_t{c.audEven});
    out.Close();
  }
}

}  // namespace

std::string AnalysisTime(double seconds) {
  // Written as a negated test so that NaN, which fails every comparison, becomes 0 along with
  // negative times.
  if (!(seconds >= 0)) seconds = 0;
  // Rounding comes before the split into fields, so that 59.9999996 carries over to
  // 00:01:00.000000 and the seconds never show 60.
  const auto micro = static_cast<int64_t>(std::llround(seconds * 1e6));
  const int64_t whole = micro / 1000000;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60),
                static_cast<long long>(micro % 1000000));
  return text;
}

// The sink of m_frames captures this and appends to m_spool, which is declared before m_frames and
// so is built first and destroyed last. The dvrescue and media elements stay open here, so that
// the runs land inside them.
CFrameAnalysisXml::CFrameAnalysisXml(CXmlWriter::Sink sink, const AnalysedMedia& media,
                                     const std::string& creatorVersion)
    : m_out(std::move(sink)),
      m_frames([this](const char* data, size_t size) { m_spool.Append(data, size); }, false, 3),
      m_media(media) {
  m_out.Open("dvrescue").Attribute("xmlns", "https://mediaarea.net/dvrescue").Attribute("version", "1.2.1");
  m_out.Open("creator");
  m_out.Open("program").Text("dvavi").Close();
  m_out.Open("version").Text(creatorVersion).Close();
  m_out.Open("library").Text("QelDvAviEngine").Close();
  m_out.Close();
  m_out.Open("media").Attribute("ref", media.ref).Attribute("format", media.format);
  if (media.size >= 0) m_out.Attribute("size", media.size);
}

CFrameAnalysisXml::Qualities CFrameAnalysisXml::QualitiesOf(const FrameRecord& r) {
  Qualities q;
  if (!r.IsDv()) return q;
  const DV_FRAME_FACTS& f = r.facts;
  q.known = true;
  q.is625_50 = f.is625_50 != 0;
  q.aspect = f.aspect;
  // The first audio block decides: when it is not present, rate and channels stay 0, and a change
  // to or from that starts a new run like any other.
  const DV_AUDIO_BLOCK_FACTS& first = f.audio[0];
  if (first.state == DVFACTS_AUDIO_PRESENT) {
    q.audioRate = first.sampleRate;
    // 16-bit: one channel of the pair in each half; 12-bit: a pair in each
    // half that records one.
    q.channels = first.bits == 16 ? 2 : 2 + (f.audio[1].state == DVFACTS_AUDIO_PRESENT ? 2 : 0);
  }
  return q;
}

// Compares the time code with the last one seen, moved on by the frames between. After 100 at
// frame 10, frame 13 should carry 103: then 103 gives 0, 100 gives 3, 110 gives 1 and 50 gives 2.
// A frame without a time code leaves the memory alone, so the next one is measured across the gap.
int CFrameAnalysisXml::TimecodeBreak(const FrameRecord& r) {
  if (!r.HasTimecode()) return 0;
  const bool is625 = r.facts.is625_50 != 0;
  const int64_t now = TimecodeFrameNumber(r.facts.timecode, is625);
  int result = 0;
  if (m_haveTimecode) {
    const int64_t day = TimecodeDay(is625, r.facts.timecode.dropFrame != 0);
    // The remainder lets the time code pass midnight: at 25 frames a second, 2,159,999 is followed
    // by 0 without a break.
    const int64_t expected = (m_timecode + (r.frame - m_timecodeFrame)) % day;
    if (now == m_timecode) {
      result = 3;
    } else if (now != expected) {
      result = now > m_timecode ? 1 : 2;
    }
  }
  m_haveTimecode = true;
  m_timecode = now;
  m_timecodeFrame = r.frame;
  return result;
}

int CFrameAnalysisXml::RecordingTimeBreak(const FrameRecord& r) {
  if (!r.HasRecordingTime()) return 0;
  const int64_t now = RecordingSeconds(r.facts.recorded);
  int result = 0;
  if (m_haveRecorded) {
    // The clock moves on by a second every 25 or 30 frames; frames between
    // without a date may hide some of those seconds.
    const int64_t perSecond = r.facts.is625_50 ? 25 : 30;
    // The extra second allows for a tick falling between two frames close together. At 25 frames a
    // second, frames 10 apart may differ by up to 1 second, frames 50 apart by up to 3.
    const int64_t most = (r.frame - m_recordedFrame) / perSecond + 1;
    const int64_t step = now - m_recorded;
    if (step < 0 || step > most) result = step > 0 ? 1 : 2;
  }
  m_haveRecorded = true;
  m_recorded = now;
  m_recordedFrame = r.frame;
  return result;
}

void CFrameAnalysisXml::Add(const FrameRecord& r, double seconds, double frameSeconds) {
  const Qualities q = QualitiesOf(r);
  // A frame of unknown qualities (no DV) joins the run it falls in.
  if (!m_runOpen || (q.known && !(q == m_run))) {
    EndRun();
    m_runOpen = true;
    m_run = q;
    m_runStart = seconds;
  }
  ++m_runCount;
  // Moved on with each frame, so the run ends where its last frame does.
  m_runEnd = seconds + frameSeconds;
  WriteFrame(r, seconds);
}

void CFrameAnalysisXml::WriteFrame(const FrameRecord& r, double seconds) {
  const DV_FRAME_FACTS& f = r.facts;
  // Both break checks run ahead of the early return because they also remember this frame's
  // values; skipping them for unremarkable frames would make later comparisons start from an older
  // frame.
  const int timecodeBreak = TimecodeBreak(r);
  const int recordedBreak = RecordingTimeBreak(r);
  const bool damaged = r.IsDamaged() || r.AudioErrorSamples() > 0;
  // A frame left out here is still in the run's count, which Add has already raised.
  if (!damaged && timecodeBreak == 0 && recordedBreak == 0 && !f.recordingStart) return;

  CXmlWriter& out = m_frames;
  out.Open("frame").Attribute("n", r.frame).Attribute("pts", AnalysisTime(seconds));
  if (r.HasTimecode()) {
    out.Attribute("tc", TimecodeText(r));
    if (timecodeBreak == 3) out.Attribute("tc_r", "1");
    if (timecodeBreak == 1 || timecodeBreak == 2) out.Attribute("tc_nc", int64_t{timecodeBreak});
  }
  if (r.HasRecordingTime()) {
    out.Attribute("rdt", RecordingTimeText(r));
    if (recordedBreak != 0) out.Attribute("rdt_nc", int64_t{recordedBreak});
  }
  if (f.recordingStart) out.Attribute("rec_start", "1");
  if (!r.hasDamage) {
    out.Close();
    return;
  }

  const DV_FRAME_DAMAGE& d = r.damage;
  const uint32_t sequences = d.sequences < DVFACTS_MAX_SEQUENCES ? d.sequences : DVFACTS_MAX_SEQUENCES;
  // With 10 sequences, all 1350 video blocks must be flagged.
  const bool allVideo = f.videoBlocksFlagged == sequences * kVideoBlocksPerSequence;
  // Every sampling instant of every half that records audio lost.
  bool allAudio = CFrameFacts::CarriesAudio(f);
  for (const DV_AUDIO_BLOCK_FACTS& a : f.audio) {
    if (a.state == DVFACTS_AUDIO_PRESENT && a.errorSamples < a.samples) allAudio = false;
  }
  if (allVideo && allAudio) out.Attribute("full_conceal", "1");
  if (allVideo) out.Attribute("full_conceal_vid", "1");
  if (allAudio) out.Attribute("full_conceal_aud", "1");

  Counts frame;
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    Counts one;
    bool any = d.audioErrorBlocks[seq] > 0;
    for (uint32_t v = 1; v < DVFACTS_STA_VALUES; ++v) {
      one.sta[v] = d.sta[seq][v];
      any |= one.sta[v] > 0;
      frame.sta[v] += one.sta[v];
      if (seq % 2 == 0) frame.staEven[v] += one.sta[v];
    }
    one.aud = d.audioErrorBlocks[seq];
    frame.aud += one.aud;
    if (seq % 2 == 0) frame.audEven += one.aud;
    // The frame's totals are already updated at this point; only the element of a sequence without
    // errors is dropped.
    if (!any) continue;
    out.Open("dseq").Attribute("n", int64_t{seq});
    WriteCounts(out, one, false);
    out.Close();
  }
  // If sequence 0 has 3 blocks of one STA value and sequence 1 has 2, the frame gets n 5 and
  // n_even 3.
  WriteCounts(out, frame, true);
  out.Close();
}

void CFrameAnalysisXml::EndRun() {
  if (!m_runOpen) return;
  // Finished before the spool is drained, so that the whole of the run's elements has left the
  // writer.
  m_frames.Finish();
  m_out.Open("frames").Attribute("count", m_runCount);
  m_out.Attribute("pts", AnalysisTime(m_runStart)).Attribute("end_pts", AnalysisTime(m_runEnd));
  if (m_run.known) {
    m_out.Attribute("size", FrameSize(m_run.is625_50)).Attribute("video_rate", VideoRate(m_run.is625_50));
    // The file's chroma layout for frames of its system; DV25 of the other
    // system in the same file is told by the system alone.
    const bool fileSystem = m_run.is625_50 == m_media.is625_50;
    // In a 625/50 file, a 525/60 frame is given as 4:1:1 whatever the file's own chroma layout.
    const bool is420 = fileSystem ? m_media.chroma == DVENGINE_CHROMA_420 : m_run.is625_50;
    m_out.Attribute("chroma_subsampling", is420 ? "4:2:0" : "4:1:1");
    m_out.Attribute("aspect_ratio", AspectRatio(m_run.aspect));
    // Other rates, among them the 0 of a run without sound, leave the attribute out, while
    // channels is still written.
    if (m_run.audioRate == 32000 || m_run.audioRate == 44100 || m_run.audioRate == 48000) {
      m_out.Attribute("audio_rate", int64_t{m_run.audioRate});
    }
    m_out.Attribute("channels", int64_t{m_run.channels});
  }
  m_spool.Drain([this](const char* data, size_t size) { m_out.Raw(data, size); });
  m_out.Close();
  m_runOpen = false;
  m_runCount = 0;
}

// Without any frames EndRun returns at once, and the document is only its head.
void CFrameAnalysisXml::Finish() {
  EndRun();
  m_out.Finish();
}

}  // namespace qel::dvavi
