// Notification threads and list stores shared by the scene workers and the
// control slots.
#include "scene/SceneThreads.h"

#include <cstdint>
#include <new>

#include "QelWin32.h"

namespace qel::scene {

CQelSceneChgNotifyMsgThread* StartNotifyThread(ISceneChgNotify* target, NotifyThreadStart* status) {
  CQelSceneChgNotifyMsgThread* thread = new (std::nothrow) CQelSceneChgNotifyMsgThread(target);
  if (!thread) {
    *status = NotifyThreadStart::NoMemory;
    return nullptr;
  }
  // A result of 0 means no thread runs on the object, so it is deleted directly, with no quit
  // message and no wait.
  if (thread->CreateThread(COINIT_APARTMENTTHREADED) == 0) {
    delete thread;
    *status = NotifyThreadStart::NotStarted;
    return nullptr;
  }
  *status = NotifyThreadStart::Running;
  return thread;
}

void EndNotifyThread(CQelSceneChgNotifyMsgThread* thread) {
  if (!thread) return;
  (void)thread->PutThreadMsg(MSG_THREAD_QUIT, 0, nullptr, nullptr);
  if (thread->m_hThread) {
    // The wait must come before the delete, since the thread may still be using the object; it
    // lasts as long as the deliveries still queued take.
    WaitForSingleObject(thread->m_hThread, INFINITE);
    DWORD exitCode = 0;
    (void)GetExitCodeThread(thread->m_hThread, &exitCode);
  }
  delete thread;
}

void PostSceneMessage(CQelSceneChgNotifyMsgThread* thread, uint32_t id, uint32_t value) {
  if (!thread) return;
  (void)thread->PutThreadMsg(id, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(value)), nullptr);
}

bool StoreSceneList(qel::vector<__int64>& destination, const qel::vector<__int64>& source) {
  destination = source;
  // The size is what shows a copy that fell short: if 3 of 5 scenes arrived, the partial list is
  // cleared and false returned.
  if (destination.size() == source.size()) return true;
  destination.clear();
  return false;
}

SceneRunEnd SceneRunErrors::Fail(uint32_t kind, uint32_t code) {
  if (HasFailed()) return SceneRunEnd::Failed;
  // HasFailed compares m_code with DVAVI_OK, so an OK code is replaced to keep the run marked as
  // failed. It is set before the target is called, so the failure stands even if NotifyError
  // throws.
  m_code = code == DVAVI_OK ? DVAVI_E_FAIL : code;
  try {
    m_pTarget->NotifyError(kind);
  } catch (...) {
  }
  return SceneRunEnd::Failed;
}

SceneRunEnd StoreRunEnd(SceneRunEnd end, const qel::vector<__int64>& scenes, QEL_SCENE_DETECT_INFO& request,
                        SceneRunErrors& errors, std::atomic<uint32_t>& outcome) {
  if (end == SceneRunEnd::Completed && !StoreSceneList(request.sceneList, scenes)) {
    end = errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  }
  // Each case settles the list before writing the atomic outcome, so a thread that reads the new
  // outcome also sees the final list.
  switch (end) {
    case SceneRunEnd::Completed:
      outcome = SCENE_DONE;
      break;
    case SceneRunEnd::Stopped:
      request.sceneList.clear();
      outcome = SCENE_STOPPED;
      break;
    case SceneRunEnd::Failed:
      request.sceneList.clear();
      outcome = SCENE_FAILED;
      break;
  }
  return end;
}

}  // namespace qel::scene
