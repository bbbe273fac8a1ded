// FrameAnalysisXml.h - the per-frame analysis of a recording in the XML the
// archival tools read (dvrescue's schema 1.2.1, namespace
// https://mediaarea.net/dvrescue): runs of frames of like qualities
// (`frames`: system, chroma, aspect, audio rate and channels), and inside
// them a `frame` for each frame with damage, a time-code or recording-time
// break, or a recording start, with its STA and audio error counts per DIF
// sequence and for the frame.
//
// Streamed: frames are added in order and written as their run ends; a
// run's `frame` elements wait in a spool (bounded memory, a temporary file
// beyond it) because the run's attributes (its count and end) come first.
#ifndef DVAVI_FRAME_ANALYSIS_XML_H
#define DVAVI_FRAME_ANALYSIS_XML_H

#include "library/FrameFacts.h"
#include "writing/Spool.h"
#include "writing/XmlWriter.h"

#include <cstdint>
#include <string>

namespace qel::dvavi {

// What the analysis says of the file as a whole.
struct AnalysedMedia {
  std::string ref;     // the file's path as given
  std::string format;  // "AVI" or "DV"
  int64_t size = -1;   // bytes; -1 when unknown
  uint32_t chroma = 0;  // the codec's chroma layout of the file's frames (DVENGINE_CHROMA_*)
  bool is625_50 = false;
};

class CFrameAnalysisXml {
 public:
  // Writes the document's head through `sink`.
  CFrameAnalysisXml(CXmlWriter::Sink sink, const AnalysedMedia& media, const std::string& creatorVersion);
  CFrameAnalysisXml(const CFrameAnalysisXml&) = delete;
  CFrameAnalysisXml& operator=(const CFrameAnalysisXml&) = delete;

  // The next frame (records in order, with their damage read), starting at
  // `seconds`; `frameSeconds` is its duration.
  void Add(const FrameRecord& r, double seconds, double frameSeconds);
  // Ends the last run and the document.
  void Finish();

 private:
  // The qualities that start a new run when they change.
  struct Qualities {
    bool known = false;
    bool is625_50 = false;
    uint32_t aspect = 0;
    uint32_t audioRate = 0;
    uint32_t channels = 0;
    bool operator==(const Qualities& o) const {
      return known == o.known && is625_50 == o.is625_50 && aspect == o.aspect && audioRate == o.audioRate &&
             channels == o.channels;
    }
  };
  static Qualities QualitiesOf(const FrameRecord& r);
  void EndRun();
  void WriteFrame(const FrameRecord& r, double seconds);
  // The break of the time code or recording time against the last frame
  // that carried one, as the schema's values: 0 none, 1 forward, 2 back,
  // 3 repeated (time code only); and remembers the frame's value.
  int TimecodeBreak(const FrameRecord& r);
  int RecordingTimeBreak(const FrameRecord& r);

  CXmlWriter m_out;
  CSpool m_spool;
  CXmlWriter m_frames;  // the run's frame elements, into the spool
  AnalysedMedia m_media;
  Qualities m_run;
  bool m_runOpen = false;
  int64_t m_runCount = 0;
  double m_runStart = 0, m_runEnd = 0;
  // The last time code and recording time seen, and the frame they were in.
  bool m_haveTimecode = false;
  int64_t m_timecode = 0, m_timecodeFrame = 0;
  bool m_haveRecorded = false;
  int64_t m_recorded = 0, m_recordedFrame = 0;
};

// "HH:MM:SS.ffffff", the form of the schema's pts.
std::string AnalysisTime(double seconds);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_ANALYSIS_XML_H
