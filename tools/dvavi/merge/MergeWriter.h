// MergeWriter.h - the merged frames written on a thread of their own, a few
// frames behind the merge, so the writing (and a type-2 file's sound) runs
// beside the choosing of blocks.
#ifndef DVAVI_MERGE_WRITER_H
#define DVAVI_MERGE_WRITER_H

#include "merge/MergeInput.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::dvavi {

// Merged frames waiting to be written, at most.
constexpr size_t kWriteBehind = 16;

class CMergeWriter {
 public:
  // write: called on the writing thread for each frame, in order; what it
  // throws ends the writing and is thrown again by the next Add or Finish.
  explicit CMergeWriter(std::function<void(const std::vector<uint8_t>&)> write);
  // Stops the thread; frames not yet written are dropped.
  ~CMergeWriter();
  CMergeWriter(const CMergeWriter&) = delete;
  CMergeWriter& operator=(const CMergeWriter&) = delete;

  // The next frame: `holder`'s bytes, or *mixed where it is non-null (taken
  // over: *mixed is left with a buffer of a frame before). holder is kept
  // until the frame is written. Once kWriteBehind frames wait, waits
  // until half of them are written.
  void Add(FramePtr holder, std::vector<uint8_t>* mixed);
  // Waits until every frame is written.
  void Finish();

 private:
  struct Job {
    FramePtr holder;
    std::vector<uint8_t> mixed;
    bool useMixed = false;
  };
  void Run();
  void ThrowFault();

  std::function<void(const std::vector<uint8_t>&)> m_write;
  std::mutex m_lock;
  std::condition_variable m_work, m_room;
  std::deque<Job> m_jobs;
  std::vector<std::vector<uint8_t>> m_spare;  // mixed buffers written, for reuse
  bool m_finishing = false, m_stop = false, m_done = false;
  std::exception_ptr m_fault;
  std::thread m_thread;
};

}  // namespace qel::dvavi

#endif  // DVAVI_MERGE_WRITER_H
