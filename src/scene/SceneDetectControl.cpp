// The control slots of scene detection and its threads.
//
// Threads of one run: the host's thread (the slots), the worker (scan or
// replay, created suspended), the watcher (releases the worker, joins it,
// ends the notification thread, sends SCENE_MSG_END) and the notification
// threads. Shared without a lock, as atomics:
//   m_sceneRunning  set by a start, cleared by a stop and by the worker's end;
//   m_hScanThread   the worker, owned by the watcher from its creation on;
//                   0 means no detection runs;
//   m_hWatchThread  the watcher; it closes this handle itself;
//   m_sceneOutcome  written by the worker, read by the watcher.
// m_hWatcherGone is a manual-reset event, signalled while no watcher uses
// the decoder: a watcher sets it as its last access, before SCENE_MSG_END.
// The request, the target, m_pNotifyThread and m_hWatchModule are written by
// the host's thread only while it is signalled, and otherwise only by the
// worker (its result) and the watcher (the notification thread's teardown).
//
// Nothing here polls: the watcher joins the worker and the notification
// thread, and a start or the destructor waits for the event. Neither may be
// called from inside a start or progress notification (that thread is
// joined first), nor from NotifyError (the worker). From inside
// SCENE_MSG_END both are safe, and a host whose SCENE_MSG_END waits for a
// thread of its own that releases the decoder does not deadlock: the event
// is set before the notification.
//
// Unloading: the watcher is the one library thread that runs after the
// decoder has let go of it (it returns from SCENE_MSG_END). It holds a
// reference on this library from before its start and gives it back as it
// ends (FreeLibraryAndExitThread), so a host may unload the library as soon
// as Release has returned. Workers and notification threads are joined
// before the watcher lets go.
#include <atomic>
#include <cstdint>

#include "decoder/CQelDvAviDecodeImpl.h"
#include "scene/SceneThreads.h"

using namespace qel::scene;

static_assert(std::atomic<HANDLE>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the shared scene fields are lock-free");

namespace {

typedef unsigned(__stdcall* SceneThreadProc)(void*);

HANDLE BeginSuspendedThread(SceneThreadProc procedure, void* decoder) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, decoder, CREATE_SUSPENDED, nullptr));
}

// A reference on the library that holds this code, for a thread that may
// still run it after the host has let go of the library; null on failure.
HMODULE ReferenceThisLibrary() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&ReferenceThisLibrary), &module)) {
    return nullptr;
  }
  return module;
}

}  // namespace

void CQelDvAviDecodeImpl::WaitForWatcherGone() const {
  if (m_hWatcherGone) (void)WaitForSingleObject(m_hWatcherGone, INFINITE);
}

unsigned int CQelDvAviDecodeImpl::StartSceneDetect(__int64 startFrame, __int64 endFrame, unsigned int sensitivity,
                                                   ISceneChgNotify* target, int priority) {
  if (m_hScanThread.load()) return DVAVI_E_BUSY;
  if (!target) return DVAVI_E_NOTARGET;
  // The watcher of the previous run may still be ending its notification
  // thread and reading the target and outcome.
  WaitForWatcherGone();

  m_sceneRequest.startFrame = startFrame;
  m_sceneRequest.endFrame = endFrame;
  m_sceneRequest.sensitivity = sensitivity;
  m_sceneRequest.sceneList.clear();
  m_sceneFrameSize = m_dvFrames.Stream().frameSize;
  m_sceneIs625_50 = m_dvFrames.Stream().is625_50;
  m_sceneRunning = 1;
  m_pNotifyTarget = target;

  TearDownNotifyThread();
  NotifyThreadStart status;
  m_pNotifyThread = StartNotifyThread(target, &status);
  if (status == NotifyThreadStart::NoMemory) return DVAVI_E_NOMEMORY;
  if (status == NotifyThreadStart::NotStarted) return DVAVI_E_THREAD;

  const SceneThreadProc worker =
      IsSceneCached(startFrame, endFrame, sensitivity) ? SceneReplayThreadProc : SceneScanThreadProc;
  const HANDLE workerThread = BeginSuspendedThread(worker, this);
  if (!workerThread) return DVAVI_E_THREAD;
  (void)SetThreadPriority(workerThread, priority);
  m_hScanThread = workerThread;

  // Suspended until its handle is stored, so that it finds the handle it
  // closes at its end. It takes the library reference with it.
  const HMODULE module = m_hWatcherGone ? ReferenceThisLibrary() : nullptr;
  const HANDLE watchThread = module ? BeginSuspendedThread(SceneWatchThreadProc, this) : nullptr;
  if (!watchThread) {
    if (module) (void)FreeLibrary(module);
    // The worker has not run: released with the flag clear, it ends at once.
    m_sceneRunning = 0;
    ResumeThread(workerThread);
    WaitForSingleObject(workerThread, INFINITE);
    CloseHandle(workerThread);
    m_hScanThread = nullptr;
    return DVAVI_E_THREAD;
  }
  m_hWatchModule = module;
  m_hWatchThread = watchThread;
  (void)ResetEvent(m_hWatcherGone);
  ResumeThread(watchThread);
  return DVAVI_OK;
}

unsigned int CQelDvAviDecodeImpl::StopSceneDetect() {
  m_sceneRunning = 0;
  return DVAVI_OK;
}

bool CQelDvAviDecodeImpl::IsSceneDetecting() { return m_hScanThread.load() != nullptr; }

QEL_SCENE_DETECT_INFO* CQelDvAviDecodeImpl::GetSceneDetectInfo() { return &m_sceneRequest; }

void CQelDvAviDecodeImpl::TearDownNotifyThread() {
  CQelSceneChgNotifyMsgThread* const thread = m_pNotifyThread;
  EndNotifyThread(thread);
  m_pNotifyThread = nullptr;
}

void CQelDvAviDecodeImpl::StopAndWaitSceneDetect() {
  m_sceneRunning = 0;
  // The watcher has ended the worker by the time it lets go.
  WaitForWatcherGone();
}

unsigned __stdcall CQelDvAviDecodeImpl::SceneScanThreadProc(void* decoder) {
  CQelDvAviDecodeImpl* const self = static_cast<CQelDvAviDecodeImpl*>(decoder);
  RunUnlessStopped([self] { (void)ScanScenes(self); }, self->m_sceneRunning, self->m_sceneOutcome);
  _endthreadex(0);
  return 0;
}

unsigned __stdcall CQelDvAviDecodeImpl::SceneReplayThreadProc(void* decoder) {
  CQelDvAviDecodeImpl* const self = static_cast<CQelDvAviDecodeImpl*>(decoder);
  RunUnlessStopped([self] { (void)ReplayScenes(self); }, self->m_sceneRunning, self->m_sceneOutcome);
  _endthreadex(0);
  return 0;
}

unsigned __stdcall CQelDvAviDecodeImpl::SceneWatchThreadProc(void* decoder) {
  CQelDvAviDecodeImpl* const self = static_cast<CQelDvAviDecodeImpl*>(decoder);
  // Always released, also after an early stop: the worker then ends at once
  // and no suspended thread is left behind.
  const HANDLE workerThread = self->m_hScanThread.load();
  ResumeThread(workerThread);
  WaitForSingleObject(workerThread, INFINITE);
  CloseHandle(workerThread);
  self->m_hScanThread = nullptr;

  self->TearDownNotifyThread();

  ISceneChgNotify* const target = self->m_pNotifyTarget;
  const uint32_t outcome = self->m_sceneOutcome.load();
  const HMODULE module = self->m_hWatchModule;
  const HANDLE gone = self->m_hWatcherGone;
  CloseHandle(self->m_hWatchThread.load());
  self->m_hWatchThread = nullptr;
  (void)SetEvent(gone);  // the last access to the decoder

  try {
    target->Notify(SCENE_MSG_END, outcome);
  } catch (...) {
    // Nothing the target raises leaves the library.
  }
  FreeLibraryAndExitThread(module, 0);
}
