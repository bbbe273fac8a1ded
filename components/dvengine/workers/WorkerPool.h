// WorkerPool.h - helper threads that one codec instance keeps for the parts
// of a single call (one frame's DIF sequences on several threads).
//
// The threads start on the first Run that wants them and live until the
// pool is destroyed (the instance's Release), which ends and joins every one
// of them: no thread of the pool outlives it, so a host may unload the
// library right after Release. Unless told otherwise, there is one helper
// for each processor the process may use (its affinity mask, counted when
// the helpers start) besides the caller's: more would only take turns on
// the same processors, and a helper that loses its processor in the middle
// of a task holds up the whole call.
//
// Run may be called from several threads at once. One call at a time has
// the helpers; a call that finds them taken runs its tasks on its own
// thread alone, with the same result. The calling thread always takes part,
// so a call never waits for a helper that has not started on it.
//
// Shared between the callers and the helpers: m_owned (a call has the
// helpers), m_job and m_posted (that call's job, and how many jobs and
// stops were posted), m_busy (helpers that may be looking at m_job),
// m_sleeping and m_callerWaiting (who must be woken) and m_helperTasks (for
// tests) are atomics, read without a lock; m_mutex guards the thread list
// and is the lock of the two condition variables, which a thread waits on
// only after looking for a while. A job's task counter is an atomic of the
// calling thread's stack, valid while m_busy counts a helper that may still
// read it.
#ifndef QEL_DVENGINE_WORKERS_WORKER_POOL_H
#define QEL_DVENGINE_WORKERS_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qel::dvengine {

class WorkerPool {
 public:
  // A task: index 0 .. count-1 of the call, with the caller's context. Tasks
  // of one call run at once on different threads, so each must touch only
  // what is its own (or read what none writes).
  using TaskFn = void (*)(void* context, uint32_t index);

  // At most `maxHelpers` threads besides the caller's (0: the processors the
  // process may use less one, at most kMaxHelpers).
  explicit WorkerPool(uint32_t maxHelpers = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(context, i) for every i < count, each once, and returns when
  // all have ended. Where no helper can be started the caller runs them all.
  void Run(uint32_t count, TaskFn task, void* context);

  // Helpers started so far (for tests).
  uint32_t StartedHelpers();
  // Tasks the helpers, not the callers, have run so far (for tests: a call
  // that had the helpers shared its work). A call's tasks are counted when
  // it returns.
  uint64_t TasksRunByHelpers() const { return m_helperTasks.load(std::memory_order_relaxed); }

  static constexpr uint32_t kMaxHelpers = 15;

 private:
  struct Job {
    TaskFn task;
    void* context;
    uint32_t count;
    std::atomic<uint32_t> next{0};  // the next task to take
  };

  bool TakeHelpers();    // for one call; false: another call has them
  void StartHelpers();   // with m_mutex held, on the first call that has them
  void Share(Job& job);  // by the call that has the helpers: their job until it returns
  void HelperLoop();
  static uint32_t RunTasks(Job& job);  // the tasks this thread ran

  // Read by every helper that looks for a job, written once a call; apart
  // from the counters that change as helpers come and go.
  alignas(64) std::atomic<Job*> m_job{nullptr};
  std::atomic<uint64_t> m_posted{0};
  std::atomic<bool> m_stop{false};
  alignas(64) std::atomic<uint32_t> m_busy{0};
  std::atomic<uint32_t> m_sleeping{0};
  std::atomic<bool> m_callerWaiting{false};
  std::atomic<bool> m_owned{false};
  std::atomic<uint64_t> m_helperTasks{0};

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a new job, or stop
  std::condition_variable m_done;  // the last busy helper left the job
  bool m_started = false;          // guarded by m_mutex, like the two below
  uint32_t m_maxHelpers;
  uint32_t m_helperCount = 0;
  std::thread m_helpers[kMaxHelpers];
};

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_WORKERS_WORKER_POOL_H
