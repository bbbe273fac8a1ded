// WriteBehind.h - writing on a thread of its own, a few jobs behind the
// thread that makes them, so that reading the input and writing the output
// run side by side. The queue holds at most a fixed number of jobs, so its
// memory stays bounded whatever the length of the output; written jobs come
// back through Take with their buffers, so a long run allocates nothing
// after its first few jobs.
//
// Threads: Take, Add and Finish belong to one thread (the maker's); `write`
// runs on the writing thread only. Whatever `write` touches the maker must
// leave alone until Finish (or the destructor) has returned.
#ifndef DVAVI_WRITE_BEHIND_H
#define DVAVI_WRITE_BEHIND_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qel::dvavi {

template <class Job>
class CWriteBehind {
 public:
  // write: called on the writing thread with each job, in the order added;
  // what it throws ends the writing (the jobs after it are dropped) and is
  // thrown again by the next Add or Finish. depth: jobs waiting, at most
  // (2 or more).
  CWriteBehind(size_t depth, std::function<void(Job&)> write)
      : m_depth(depth < 2 ? 2 : depth), m_write(std::move(write)), m_thread([this] { Run(); }) {}
  // Stops the thread; jobs not yet written are dropped.
  ~CWriteBehind() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // A job to fill: one written before, as `write` left it (its buffers
  // kept), or a new one.
  Job Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_spare.empty()) return Job();
    Job job = std::move(m_spare.back());
    m_spare.pop_back();
    return job;
  }

  // Queues the next job. Once `depth` jobs wait, waits until half of them
  // are written (a wake-up of either thread handles a run of jobs). Throws
  // what `write` threw, the job not queued.
  void Add(Job job) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_jobs.size() >= m_depth) m_room.wait(hold, [this] { return m_ended || m_jobs.size() <= m_depth / 2; });
    if (m_fault) std::rethrow_exception(m_fault);
    m_jobs.push_back(std::move(job));
    if (m_jobs.size() == m_depth / 2) m_work.notify_one();
  }

  // Waits until every job is written and the thread has ended; throws what
  // `write` threw. Once it returns, what `write` touched is the caller's
  // again. Add may not follow.
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_finishing = true;
    }
    m_work.notify_one();
    if (m_thread.joinable()) m_thread.join();
    if (m_fault) std::rethrow_exception(m_fault);
  }

 private:
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        // Once all are written, on again at half: a wake-up writes a run.
        if (m_jobs.empty())
          m_work.wait(hold, [this] { return m_stop || m_finishing || m_jobs.size() >= m_depth / 2; });
        if (m_stop || m_jobs.empty()) break;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      try {
        m_write(job);
      } catch (...) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_fault = std::current_exception();
        m_jobs.clear();
        break;
      }
      std::lock_guard<std::mutex> hold(m_lock);
      m_spare.push_back(std::move(job));
      if (m_jobs.size() <= m_depth / 2) m_room.notify_one();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    m_room.notify_one();
  }

  const size_t m_depth;
  std::function<void(Job&)> m_write;
  std::mutex m_lock;
  std::condition_variable m_work, m_room;
  std::deque<Job> m_jobs;
  std::vector<Job> m_spare;  // written, for Take
  bool m_finishing = false, m_stop = false, m_ended = false;
  std::exception_ptr m_fault;
  std::thread m_thread;  // last: it starts once the rest is made
};

}  // namespace qel::dvavi

#endif  // DVAVI_WRITE_BEHIND_H
