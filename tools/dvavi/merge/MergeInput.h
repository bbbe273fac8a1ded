// MergeInput.h - one transfer of a tape, as the merge reads it: its stored
// frames in order through the library, each described by a codec of its own
// (recording facts and every DIF block) on a reading thread of the
// transfer's, a few frames ahead of a window of a few dozen frames, so the
// transfers are read and described at once beside the merge and memory
// stays the same whatever the transfer's length.
#ifndef DVAVI_MERGE_INPUT_H
#define DVAVI_MERGE_INPUT_H

#include "library/DvAviFile.h"
#include "library/OwnedCodec.h"
#include "QelDvEngine.h"
#include "QelDvFrameFacts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Frames a transfer's reading thread holds ready beyond the window.
constexpr size_t kReadAhead = 16;

class CMergeInput {
 public:
  // Opens the file; throws Failure. The reading thread starts at the first
  // Fill; from then on the file's decoder is that thread's (File() is for
  // its description only).
  CMergeInput(size_t index, const std::string& utf8Path);
  // Stops the reading thread (frames it read are dropped).
  ~CMergeInput();
  CMergeInput(const CMergeInput&) = delete;
  CMergeInput& operator=(const CMergeInput&) = delete;

  CDvAviFile& File() { return m_file; }
  size_t Index() const { return m_index; }
  // Takes frames from the reading thread until the window holds `frames`
  // frames or the file has no more; waits for them. A frame the library
  // cannot read is no frame of the transfer and is left out (counted in
  // Unreadable). Throws what the reading thread met (allocation).
  void Fill(size_t frames);
  std::deque<FramePtr>& Window() { return m_window; }
  // Takes the window's first frame out.
  FramePtr Take();
  // Once Fill found the file's end.
  int64_t FramesRead() const;
  int64_t Unreadable() const;

 private:
  void Read();
  FramePtr ReadFrame(int64_t number);
  // A frame object to fill: one given back before, else a new one. Frames
  // go back to the pool when the last holder lets go (on any thread), so a
  // merge keeps a window's worth of them and allocates no frame buffer
  // after its start.
  FramePtr NewFrame();

  struct FramePool {
    std::mutex lock;
    std::vector<std::unique_ptr<InputFrame>> free;
  };
  std::shared_ptr<FramePool> m_pool = std::make_shared<FramePool>();
  size_t m_index;
  CDvAviFile m_file;
  // The reading thread's codec.
  OwnedCodec m_codec;
  int64_t m_read = 0;        // reading thread's until it ends
  int64_t m_unreadable = 0;  // reading thread's until it ends
  std::deque<FramePtr> m_window;

  // Between the reading thread and the merge.
  mutable std::mutex m_lock;
  std::condition_variable m_readyOrEnded, m_roomOrStop;
  std::deque<FramePtr> m_ready;
  bool m_ended = false, m_stop = false;
  std::exception_ptr m_fault;
  std::thread m_reader;
};

}  // namespace qel::dvavi

#endif  // DVAVI_MERGE_INPUT_H
