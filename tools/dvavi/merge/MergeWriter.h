// MergeWriter.h - the merged frames written on a thread of their own, a few
// frames behind the merge, so the writing (and a type-2 file's sound) runs
// beside the choosing of blocks.
#ifndef DVAVI_MERGE_WRITER_H
#define DVAVI_MERGE_WRITER_H

#include "merge/MergeInput.h"
#include "writing/WriteBehind.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qel::dvavi {

// Merged frames waiting to be written, at most.
constexpr size_t kWriteBehind = 16;

class CMergeWriter {
 public:
  // write: called on the writing thread for each frame, in order; what it
  // throws ends the writing and is thrown again by the next Add or Finish.
  // Destroyed, it stops the thread; frames not yet written are dropped.
  explicit CMergeWriter(std::function<void(const std::vector<uint8_t>&)> write);

  // The next frame: `holder`'s bytes, or *mixed where it is non-null (taken
  // over: *mixed is left with a buffer of a frame before). holder is kept
  // until the frame is written. Once kWriteBehind frames wait, waits
  // until half of them are written.
  void Add(FramePtr holder, std::vector<uint8_t>* mixed);
  // Waits until every frame is written.
  void Finish() { m_queue.Finish(); }

 private:
  struct Job {
    FramePtr holder;
    std::vector<uint8_t> mixed;  // kept with the job for the next mixed frame
    bool useMixed = false;
  };

  CWriteBehind<Job> m_queue;
};

}  // namespace qel::dvavi

#endif  // DVAVI_MERGE_WRITER_H
