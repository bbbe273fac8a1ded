// ClipWriter.h - writes frames [first, end) of an open file as a new DV
// file: a type-1 or type-2 AVI or raw DV. Stored frames are copied byte for
// byte (GetRawFrame); a type-2 clip's PCM streams are the library's audio
// streams, the samples of its frames as CAudioPlacement places them,
// delivered sample-exact by GetAudio. The file appears under its name only
// when complete, never replaces the input, and a failure (a full disk)
// leaves nothing behind.
#ifndef DVAVI_CLIP_WRITER_H
#define DVAVI_CLIP_WRITER_H

#include "library/AudioPlacement.h"
#include "commands/Commands.h"
#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {

enum class ClipForm { Avi1, Avi2, Dv };

// "avi1", "avi2", "dv" and back; ParseClipForm throws Failure for another.
ClipForm ParseClipForm(const std::string& name);
const char* ClipFormExtension(ClipForm form);  // ".avi" or ".dv"

struct ClipRequest {
  int64_t first = 0;
  int64_t end = 0;  // exclusive
  // The clip ends where the file does: its audio runs to the end of each
  // stream, however far past the last frame's share that is.
  bool toEndOfAudio = false;
  ClipForm form = ClipForm::Avi2;
  std::string output;  // UTF-8
  bool openDml = false;  // OpenDML indexes even when small
  // Frames the file lists but that cannot be read (cut off, beyond its end)
  // are left out with their share of the audio, instead of failing.
  bool skipUnreadable = false;
  // Steps a frame for each frame written; none when null. The caller's, so
  // that one bar may run over several clips.
  CProgressBar* progress = nullptr;
  // A type-2 clip of sound inside the frames: its PCM streams hold every
  // sample the frames recorded, in their own counts and at their own rate
  // (RecordedSound.h), instead of the sound delivered in the video's time.
  // A clip whose sound changes format is refused.
  bool asRecorded = false;
};

struct ClipResult {
  int64_t frames = 0;
  int64_t skipped = 0;           // unreadable frames left out
  std::vector<int64_t> samples;  // per PCM stream written
  bool silenced = false;         // some frames' audio was delivered as silence
  bool openDml = false;
};

// The source file with what clips of it need: its audio streams, where
// their samples lie, and the facts of its frames.
class CClipSource {
 public:
  explicit CClipSource(CDvAviFile& file);
  CDvAviFile& File() { return m_file; }
  CFrameFacts& Facts() { return m_facts; }
  // Whether the stored frames carry audio of their own (the library found
  // it in them when it described the file, in a type-2 file too).
  bool FramesCarryAudio() const;
  // Whether the library's audio comes from inside the frames (a type-1
  // file, a raw DV stream) rather than from a separate PCM stream.
  bool AudioIsInFrames() const { return m_audioInFrames; }
  CAudioPlacement& Placement(size_t stream) { return m_placements[stream]; }

 private:
  CDvAviFile& m_file;
  CFrameFacts m_facts;
  bool m_audioInFrames = false;
  std::vector<CAudioPlacement> m_placements;  // per audio stream of the file
};

// Writes the clip; throws Failure naming the output when it cannot. The
// frames are read on the calling thread and written on a thread of its own,
// a few frames behind (WriteBehind.h); a failure is the one the calling
// thread would have met reading and writing in turn.
ClipResult WriteClip(CClipSource& source, const ClipRequest& request);

}  // namespace qel::dvavi

#endif  // DVAVI_CLIP_WRITER_H
