/*
 * Hands each merged frame to a write-behind queue, swapping mixed buffers with the queue's jobs
 * instead of copying them.
 */
#include "merge/MergeWriter.h"

#include <utility>

namespace qel::dvavi {

CMergeWriter::CMergeWriter(std::function<void(const std::vector<uint8_t>&)> write)
    : m_queue(kWriteBehind, [write = std::move(write)](Job& job) {
        write(job.useMixed ? job.mixed : job.holder->bytes);
        // Back to its pool from this thread, once written.
        job.holder.reset();
      }) {}

void CMergeWriter::Add(FramePtr holder, std::vector<uint8_t>* mixed) {
  Job job = m_queue.Take();
  job.holder = std::move(holder);
  // Set for every job, since a taken job may still carry an earlier frame's flag.
  job.useMixed = mixed != nullptr;
  if (mixed) job.mixed.swap(*mixed);
  m_queue.Add(std::move(job));
}

}  // namespace qel::dvavi
