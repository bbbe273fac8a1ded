// WorkerPool.cpp - fork and join over a task counter.
//
// A helper that has just finished a job looks for the next one for a short
// while before it sleeps: a host decoding frame after frame hands it the
// next frame within microseconds, and waking a sleeping thread costs more
// than a frame's share of work (at most 15 x 200 microseconds of looking a
// frame when frames come seldom).
#include "workers/WorkerPool.h"

#include <chrono>
#include <system_error>

#include "workers/UsableProcessors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::dvengine {
namespace {

inline void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// How long a helper looks for the next job before it sleeps, and a caller
// for its helpers to finish before it sleeps. Longer than the wait for the
// last helper of a frame, so that the others are still looking when the
// next frame comes.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// Spins until done() or kSpinTime has passed; done()'s last answer.
template <typename Done>
bool SpinUntil(Done&& done) {
  const auto end = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
  }
}

}  // namespace

WorkerPool::WorkerPool(uint32_t maxHelpers) : m_maxHelpers(maxHelpers < kMaxHelpers ? maxHelpers : kMaxHelpers) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_posted.fetch_add(1, std::memory_order_release);
  m_wake.notify_all();
  for (uint32_t i = 0; i < m_helperCount; ++i) m_helpers[i].join();
}

uint32_t WorkerPool::StartedHelpers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_helperCount;
}

void WorkerPool::StartHelpers() {
  m_started = true;
  if (m_maxHelpers == 0) {
    const uint32_t others = UsableProcessors() - 1;
    m_maxHelpers = others < kMaxHelpers ? others : kMaxHelpers;
  }
  for (; m_helperCount < m_maxHelpers; ++m_helperCount) {
    try {
      m_helpers[m_helperCount] = std::thread([this] { HelperLoop(); });
    } catch (const std::system_error&) {
      break;  // the ones started so far help; the caller does the rest
    }
  }
}

void WorkerPool::RunTasks(Job& job) {
  for (uint32_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) job.task(job.context, i);
}

void WorkerPool::Run(uint32_t count, TaskFn task, void* context) {
  Job job;
  job.task = task;
  job.context = context;
  job.count = count;
  bool shared = false, wake = false;
  if (count > 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started) StartHelpers();
    if (m_job == nullptr && m_helperCount != 0 && !m_stop) {
      m_job = &job;
      m_posted.store(++m_generation, std::memory_order_release);
      shared = true;
      wake = m_sleeping != 0;
    }
  }
  if (wake) m_wake.notify_all();
  RunTasks(job);
  if (!shared) return;
  // No helper takes the job from here on; wait for those that did.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_job = nullptr;
  if (job.active.load(std::memory_order_acquire) != 0) {
    lock.unlock();
    SpinUntil([&] { return job.active.load(std::memory_order_acquire) == 0; });
    lock.lock();
    m_done.wait(lock, [&] { return job.active.load(std::memory_order_acquire) == 0; });
  }
}

void WorkerPool::HelperLoop() {
  uint64_t seen = 0;
  for (;;) {
    SpinUntil([&] { return m_posted.load(std::memory_order_acquire) != seen; });
    Job* job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_generation == seen && !m_stop) {
        ++m_sleeping;
        m_wake.wait(lock, [&] { return m_generation != seen || m_stop; });
        --m_sleeping;
      }
      if (m_stop) return;
      seen = m_generation;
      job = m_job;
      if (job == nullptr) continue;  // that call has ended already
      job->active.fetch_add(1, std::memory_order_relaxed);
    }
    RunTasks(*job);
    // The caller may return as soon as this reaches 0: no touching the job after it.
    if (job->active.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.notify_all();
    }
  }
}

}  // namespace qel::dvengine
