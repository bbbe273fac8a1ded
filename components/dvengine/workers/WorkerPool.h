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
// Shared between the callers and the helpers, guarded by m_mutex: m_job
// (the call that has the helpers), m_generation, m_sleeping, m_stop and the
// thread list; a job's task counter and its count of helpers at work are
// atomics, read by the helpers without the lock.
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

  static constexpr uint32_t kMaxHelpers = 15;

 private:
  struct Job {
    TaskFn task;
    void* context;
    uint32_t count;
    std::atomic<uint32_t> next{0};    // the next task to take
    std::atomic<uint32_t> active{0};  // helpers that took the job and are not done with it
  };

  void StartHelpers();   // with m_mutex held
  void HelperLoop();
  static void RunTasks(Job& job);

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a new job, or stop
  std::condition_variable m_done;  // a helper left a job
  Job* m_job = nullptr;
  uint64_t m_generation = 0;
  std::atomic<uint64_t> m_posted{0};  // m_generation, for helpers looking without the lock
  uint32_t m_sleeping = 0;
  bool m_stop = false;
  bool m_started = false;
  uint32_t m_maxHelpers;  // guarded by m_mutex once the pool is shared
  uint32_t m_helperCount = 0;
  std::thread m_helpers[kMaxHelpers];
};

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_WORKERS_WORKER_POOL_H
