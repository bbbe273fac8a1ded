#include "merge/MergeWriter.h"

#include <utility>

namespace qel::dvavi {

CMergeWriter::CMergeWriter(std::function<void(const std::vector<uint8_t>&)> write)
    : m_write(std::move(write)), m_thread([this] { Run(); }) {}

CMergeWriter::~CMergeWriter() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_work.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CMergeWriter::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      // Once all are written, on again at half: a wake-up writes a run.
      if (m_jobs.empty())
        m_work.wait(hold, [this] { return m_stop || m_finishing || m_jobs.size() >= kWriteBehind / 2; });
      if (m_stop || m_jobs.empty()) break;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    try {
      m_write(job.useMixed ? job.mixed : job.holder->bytes);
    } catch (...) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_fault = std::current_exception();
      break;
    }
    job.holder.reset();
    std::lock_guard<std::mutex> hold(m_lock);
    if (job.useMixed) m_spare.push_back(std::move(job.mixed));
    if (m_jobs.size() <= kWriteBehind / 2) m_room.notify_one();
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_done = true;
  m_room.notify_one();
}

void CMergeWriter::ThrowFault() {
  if (m_fault) std::rethrow_exception(m_fault);
}

void CMergeWriter::Add(FramePtr holder, std::vector<uint8_t>* mixed) {
  Job job;
  job.holder = std::move(holder);
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_jobs.size() >= kWriteBehind)
    m_room.wait(hold, [this] { return m_done || m_jobs.size() <= kWriteBehind / 2; });
  ThrowFault();
  if (mixed) {
    job.useMixed = true;
    job.mixed.swap(*mixed);
    if (!m_spare.empty()) {
      mixed->swap(m_spare.back());
      m_spare.pop_back();
    }
  }
  m_jobs.push_back(std::move(job));
  if (m_jobs.size() == kWriteBehind / 2) m_work.notify_one();
}

void CMergeWriter::Finish() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_finishing = true;
  }
  m_work.notify_one();
  if (m_thread.joinable()) m_thread.join();
  ThrowFault();
}

}  // namespace qel::dvavi
