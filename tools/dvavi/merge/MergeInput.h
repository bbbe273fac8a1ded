// MergeInput.h - one transfer of a tape, as the merge reads it: its stored
// frames in order through the library, each described by dvavi's own codec
// (recording facts and every DIF block), in a window of a few dozen frames
// ahead, so memory stays the same whatever the transfer's length.
#ifndef DVAVI_MERGE_INPUT_H
#define DVAVI_MERGE_INPUT_H

#include "library/DvAviFile.h"
#include "QelDvEngine.h"
#include "QelDvFrameFacts.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {

// Where a frame lies on the tape as its subcode and packs say: the time
// code (frames since 00:00:00:00) and, when the frame has a possible one,
// the recording date and time. A frame without a time code is not keyed.
struct TapeKey {
  bool keyed = false;
  int64_t timecode = 0;
  bool dated = false;
  int64_t recorded = 0;  // seconds, RecordingSeconds' scale
};
// The same frame of the tape: the same time code, and the same recording
// time where both copies carry one (a copy whose date packs were lost is
// still the frame its time code says).
bool IsSameTapeFrame(const TapeKey& a, const TapeKey& b);
// a before b by the keys alone: by recording time where both have one and
// they differ, else by time code. For frames no window puts in order.
bool IsEarlierByKey(const TapeKey& a, const TapeKey& b);

// One stored frame of a transfer and what the codec says of it.
struct InputFrame {
  size_t input = 0;    // which transfer
  int64_t number = 0;  // its frame number there
  std::vector<uint8_t> bytes;
  bool dv = false;  // the codec took it as DV of the merge's system
  DV_FRAME_FACTS facts{};
  TapeKey key;
  DV_DIF_BLOCKS blocks{};  // headers, packs and audio slots only
  // With the video codes decoded: made on first use (DecodedBlocks).
  bool decodedKnown = false;
  DV_DIF_BLOCKS decoded{};
  // Blocks the headers, packs and audio slots find damaged.
  uint32_t damagedBlocks = 0;

  const DV_DIF_BLOCKS& DecodedBlocks(IQelDvEngine* codec);
};
using FramePtr = std::shared_ptr<InputFrame>;

// Whether block i of a frame's record holds what was recorded, as far as
// the record tells: in its place, no STA error or replacement, no codes
// that failed to decode (when they were decoded), no error-coded samples,
// no impossible packs.
bool IsIntactBlock(const DV_DIF_BLOCK& block);

class CMergeInput {
 public:
  // Opens the file; throws Failure. codec: dvavi's instance, used from this
  // thread only.
  CMergeInput(size_t index, const std::string& utf8Path, IQelDvEngine* codec);

  CDvAviFile& File() { return m_file; }
  size_t Index() const { return m_index; }
  // Reads on until the window holds `frames` frames or the file has no more.
  // A frame the library cannot read is no frame of the transfer and is left
  // out (counted in Unreadable).
  void Fill(size_t frames);
  std::deque<FramePtr>& Window() { return m_window; }
  bool Ended() const { return m_next >= m_file.FrameCount() && m_window.empty(); }
  // Takes the window's first frame out.
  FramePtr Take();
  int64_t FramesRead() const { return m_read; }
  int64_t Unreadable() const { return m_unreadable; }

 private:
  FramePtr ReadFrame(int64_t number);
  // A frame object to fill: one given back before, else a new one. Frames
  // go back to the pool when the last holder lets go, so a merge keeps a
  // window's worth of them and allocates no frame buffer after its start.
  FramePtr NewFrame();

  struct FramePool {
    std::vector<std::unique_ptr<InputFrame>> free;
  };
  std::shared_ptr<FramePool> m_pool = std::make_shared<FramePool>();
  size_t m_index;
  CDvAviFile m_file;
  IQelDvEngine* m_codec;
  int64_t m_next = 0;
  int64_t m_read = 0;
  int64_t m_unreadable = 0;
  std::deque<FramePtr> m_window;
};

}  // namespace qel::dvavi

#endif  // DVAVI_MERGE_INPUT_H
