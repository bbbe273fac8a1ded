// FrameAlignment.h - which frames of several transfers of one tape are the
// same frame of the tape, streamed: every frame of the tape that some
// transfer holds comes out once, in the tape's order, with the copies the
// transfers hold of it.
//
// Frames are matched by their time code and recording time (the codec reads
// each from the many copies in the frame's subcode and packs, so a few
// damaged copies are outvoted). A frame without a time code (blank tape,
// subcode lost) takes its place between the keyed frames around it in its
// own transfer: where the transfers hold as many frames between the same two
// keyed frames, frame by frame; where they do not (a transfer dropped some),
// by the picture, the codec's difference of DC pictures, matching in order at
// the least total difference. A frame that follows a keyed frame with the
// same key and the same DC picture is a capture's repeat of it and is left
// out; the same time code further on (a tape whose time code began again)
// is a frame of its own. Transfers may begin and end anywhere on the tape.
//
// Each transfer is read ahead by a window of kAlignmentWindow frames: a
// transfer that begins later than the others, or drops frames, by more than
// that is still merged, but its frames before the others' window are taken
// as frames of their own.
#ifndef DVAVI_FRAME_ALIGNMENT_H
#define DVAVI_FRAME_ALIGNMENT_H

#include "merge/MergeInput.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace qel::dvavi {

constexpr size_t kAlignmentWindow = 32;

class CFrameAligner {
 public:
  // The transfers in the order of the command line; codec: dvavi's instance.
  CFrameAligner(std::vector<CMergeInput*> inputs, IQelDvEngine* codec, bool is625_50);

  // The copies of the tape's next frame (one or more, each from another
  // transfer, in the transfers' order); false after the last frame.
  bool Next(std::vector<FramePtr>* copies);

  // Frames left out as repeats of a frame already given.
  int64_t Repeats() const { return m_repeats; }

 private:
  void DropRepeats();
  bool Step();
  long Find(size_t input, const TapeKey& key) const;
  uint32_t Difference(const InputFrame& a, const InputFrame& b) const;
  // The positions in `to` (or -1) of each frame of `from`, in order, by
  // the least total difference of pictures.
  std::vector<long> MatchByPicture(const std::vector<FramePtr>& from, const std::vector<FramePtr>& to) const;

  std::vector<CMergeInput*> m_inputs;
  IQelDvEngine* m_codec;
  bool m_is625_50;
  std::deque<std::vector<FramePtr>> m_ready;
  FramePtr m_lastAnchor;  // a copy of the keyed frame given last, to tell repeats of it
  int64_t m_repeats = 0;
};

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_ALIGNMENT_H
