// WorkerPool.cpp - fork and join over a task counter.
//
// A helper that has just finished a job looks for the next one for a short
// while before it sleeps: a host decoding frame after frame hands it the
// next frame within microseconds, and waking a sleeping thread costs more
// than a frame's share of work (at most 15 x 200 microseconds of looking a
// frame when frames come seldom). While it looks it gives its processor to
// any other thread that is ready to run there, every few microseconds: on a
// machine busy with other work, or with more threads than processors (two
// instances' pools), the thread it would keep waiting may be a caller or a
// helper that holds a task. A caller waiting for its helpers' last tasks
// does not: it would lose its own processor for the other thread's turn.
//
// Taking a job needs no lock: a helper counts itself in m_busy and then
// reads m_job; the call clears m_job and then waits for m_busy to reach 0.
// Both pairs are sequentially consistent, so a helper either sees no job or
// is seen by the call, and no helper reads a job after its call returned.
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

// How long a helper looks for the next job before it sleeps: longer than
// the wait for the last helper of a frame, so that the others are still
// looking when the next frame comes. It yields its processor every few
// microseconds meanwhile.
constexpr auto kLookTime = std::chrono::microseconds(200);

// How long a call waits for its helpers' last tasks before it sleeps,
// without yielding: a task takes about 10 microseconds, and a helper that
// takes much longer has lost its processor; a caller that yielded its own
// would wait for the thread it let run (for milliseconds on a busy
// machine).
constexpr auto kJoinTime = std::chrono::microseconds(50);

// Spins until done() or `time` has passed; done()'s last answer. Every 64
// looks (a few microseconds) it checks the clock and, with `yield`, gives
// its processor to any other thread that is ready to run there.
template <typename Done>
bool SpinUntil(std::chrono::microseconds time, bool yield, Done&& done) {
  const auto end = std::chrono::steady_clock::now() + time;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
    if (yield) std::this_thread::yield();
  }
}

}  // namespace

WorkerPool::WorkerPool(uint32_t maxHelpers) : m_maxHelpers(maxHelpers < kMaxHelpers ? maxHelpers : kMaxHelpers) {}

WorkerPool::~WorkerPool() {
  m_stop.store(true);
  m_posted.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake.notify_all();
  }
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

bool WorkerPool::TakeHelpers() {
  bool expected = false;
  if (!m_owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started) StartHelpers();
  if (m_helperCount != 0) return true;
  m_owned.store(false, std::memory_order_release);
  return false;
}

uint32_t WorkerPool::RunTasks(Job& job) {
  uint32_t ran = 0;
  for (uint32_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count; ++ran) job.task(job.context, i);
  return ran;
}

void WorkerPool::Run(uint32_t count, TaskFn task, void* context) {
  Job job;
  job.task = task;
  job.context = context;
  job.count = count;
  if (count > 1 && TakeHelpers()) {
    Share(job);
    m_owned.store(false, std::memory_order_release);
  } else {
    RunTasks(job);
  }
}

void WorkerPool::Share(Job& job) {
  m_job.store(&job);
  m_posted.fetch_add(1);
  if (m_sleeping.load() != 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake.notify_all();
  }
  RunTasks(job);
  // No helper takes the job from here on; wait for those that may have.
  m_job.store(nullptr);
  if (SpinUntil(kJoinTime, false, [this] { return m_busy.load() == 0; })) return;  // sequentially consistent, see above
  std::unique_lock<std::mutex> lock(m_mutex);
  m_callerWaiting.store(true);
  m_done.wait(lock, [this] { return m_busy.load() == 0; });
  m_callerWaiting.store(false);
}

void WorkerPool::HelperLoop() {
  uint64_t seen = 0;
  for (;;) {
    if (!SpinUntil(kLookTime, true, [&] { return m_posted.load(std::memory_order_acquire) != seen; })) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_sleeping.fetch_add(1);
      m_wake.wait(lock, [&] { return m_posted.load() != seen; });
      m_sleeping.fetch_sub(1);
    }
    seen = m_posted.load();
    if (m_stop.load()) return;
    m_busy.fetch_add(1);
    if (Job* job = m_job.load()) {  // none: that call has ended already
      m_helperTasks.fetch_add(RunTasks(*job), std::memory_order_relaxed);
    }
    // The call may return as soon as this reaches 0: no touching the job after it.
    if (m_busy.fetch_sub(1) == 1 && m_callerWaiting.load()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.notify_all();
    }
  }
}

}  // namespace qel::dvengine
