// FrameFacts.h - what stored frames say about their recording, through the
// codec's GetFrameFacts on frames read with GetRawFrame: where recordings
// begin, whether the frames carry audio, and their audio sample counts.
#ifndef DVAVI_FRAME_FACTS_H
#define DVAVI_FRAME_FACTS_H

#include "DvAviFile.h"
#include "QelDvEngine.h"
#include "QelDvFrameFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

class CFrameFacts {
 public:
  // Throws Failure when the codec cannot be created.
  explicit CFrameFacts(CDvAviFile& file);
  ~CFrameFacts();
  CFrameFacts(const CFrameFacts&) = delete;
  CFrameFacts& operator=(const CFrameFacts&) = delete;

  // The facts of frame `frame`; throws Failure when it cannot be read. A
  // frame the codec does not accept gives "nothing known".
  const DV_FRAME_FACTS& Of(int64_t frame);

  // True when the frame records audio of its own in its first half.
  static bool CarriesAudio(const DV_FRAME_FACTS& facts);

 private:
  CDvAviFile& m_file;
  IQelDvEngine* m_pEngine = nullptr;
  std::vector<uint8_t> m_frame;
  DV_FRAME_FACTS m_facts{};
};

// Whether frame b begins a new recording after frame a, as the scene scan
// decides it: its recording-start flag rises, or the recording date and
// time go back or jump by more than a second.
bool IsNewRecording(const DV_FRAME_FACTS& a, const DV_FRAME_FACTS& b);

// "2024-05-17 10:20:30", or empty when the frame states no recording time.
std::string RecordingTimeText(const DV_FRAME_FACTS& facts);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_FACTS_H
