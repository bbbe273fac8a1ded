// SceneThreads.h - what the scene-detection threads share: starting and
// ending a notification message thread, posting to it, and storing a list.
#ifndef QEL_SCENE_SCENE_THREADS_H
#define QEL_SCENE_SCENE_THREADS_H

#include <atomic>
#include <cstdint>

#include "QelDvAviDecode.h"
#include "QelUtility.h"

namespace qel::scene {

enum class NotifyThreadStart {
  Running,     // the thread runs and delivers to the target
  NoMemory,    // the object could not be allocated
  NotStarted,  // the object was made but its thread did not start
};

// A new notification thread for target, running, or null with the reason in
// *status. The caller owns the object and ends it with EndNotifyThread.
[[nodiscard]] CQelSceneChgNotifyMsgThread* StartNotifyThread(ISceneChgNotify* target, NotifyThreadStart* status);

// Ends and destroys a notification thread (null: nothing): posts
// MSG_THREAD_QUIT, waits for the thread, which delivers every message queued
// before the quit, then destroys the object. Never on that thread itself.
void EndNotifyThread(CQelSceneChgNotifyMsgThread* thread);

// Posts a start or progress message: param 1, value carried in the pointer
// argument, no event. Nothing when thread is null.
void PostSceneMessage(CQelSceneChgNotifyMsgThread* thread, uint32_t id, uint32_t value);

// destination = source by the list's own growth rule. True when every
// element arrived; else destination is left empty.
[[nodiscard]] bool StoreSceneList(qel::vector<__int64>& destination, const qel::vector<__int64>& source);

// How a worker run (scan or replay) ended.
enum class SceneRunEnd { Completed, Stopped, Failed };

// The failures of one worker run, on the worker thread. The target hears
// NotifyError at most once per run, and after it the worker posts nothing
// more; anything the target's NotifyError raises is swallowed.
class SceneRunErrors {
 public:
  explicit SceneRunErrors(ISceneChgNotify* target) : m_pTarget(target) {}

  // Reports kind (SCENE_ERR_*) unless the run has reported already; code is
  // the worker's result for it. Returns SceneRunEnd::Failed.
  [[nodiscard]] SceneRunEnd Fail(uint32_t kind, uint32_t code);
  [[nodiscard]] bool HasFailed() const { return m_code != DVAVI_OK; }
  [[nodiscard]] uint32_t Code() const { return m_code; }

 private:
  ISceneChgNotify* m_pTarget;
  uint32_t m_code = DVAVI_OK;
};

// Posts SCENE_MSG_PROGRESS values of one run that rise: a value not above
// the last one posted (at first 0) is dropped, so each is posted once.
class RisingProgress {
 public:
  explicit RisingProgress(CQelSceneChgNotifyMsgThread* thread) : m_pThread(thread) {}
  void Offer(uint32_t value) {
    if (value <= m_last) return;
    PostSceneMessage(m_pThread, SCENE_MSG_PROGRESS, value);
    m_last = value;
  }

 private:
  CQelSceneChgNotifyMsgThread* m_pThread;
  uint32_t m_last = 0;
};

// Runs a worker body; anything it raises ends the run as failed.
template <typename Body>
[[nodiscard]] SceneRunEnd RunWorkerBody(Body&& body, SceneRunErrors& errors) noexcept {
  try {
    return body();
  } catch (...) {
    return errors.Fail(SCENE_ERR_FAILED, DVAVI_E_FAIL);
  }
}

// A worker released after a stop (or never meant to run) ends at once as
// stopped, posting nothing; else it runs its body.
template <typename Body>
void RunUnlessStopped(Body&& body, const std::atomic<uint32_t>& running, std::atomic<uint32_t>& outcome) {
  if (running.load()) {
    body();
  } else {
    outcome = SCENE_STOPPED;
  }
}

// The end of a walk over frames or entries: completed unless a stop came.
[[nodiscard]] inline SceneRunEnd EndOfWalk(const std::atomic<uint32_t>& running) {
  return running.load() ? SceneRunEnd::Completed : SceneRunEnd::Stopped;
}

// Stores the end of a worker run in the request and the outcome: a completed
// run's scenes become request.sceneList (a copy that runs out of memory
// turns the run into a failed one); a stopped or failed run leaves an empty
// list. Returns the end as stored.
SceneRunEnd StoreRunEnd(SceneRunEnd end, const qel::vector<__int64>& scenes, QEL_SCENE_DETECT_INFO& request,
                        SceneRunErrors& errors, std::atomic<uint32_t>& outcome);

}  // namespace qel::scene

#endif  // QEL_SCENE_SCENE_THREADS_H
