// The result of the last completed scan and its replay: a request inside the
// cached range at the cached sensitivity is answered from the stored list,
// with no file access.
#include <cstdint>
#include <limits>

#include "decoder/CQelDvAviDecodeImpl.h"
#include "scene/SceneCache.h"
#include "scene/SceneRule.h"

namespace qel::scene {

bool IsInCachedRange(const QEL_SCENE_DETECT_INFO& cache, int64_t startFrame, int64_t endFrame,
                     uint32_t sensitivity) {
  return startFrame >= cache.startFrame && endFrame <= cache.endFrame && sensitivity == cache.sensitivity;
}

void CopySceneDetectInfo(const QEL_SCENE_DETECT_INFO* source, QEL_SCENE_DETECT_INFO* destination) {
  if (!source || !destination) return;
  destination->startFrame = source->startFrame;
  destination->endFrame = source->endFrame;
  destination->sensitivity = source->sensitivity;
  if (StoreSceneList(destination->sceneList, source->sceneList)) return;
  destination->startFrame = std::numeric_limits<int64_t>::max();
  destination->endFrame = std::numeric_limits<int64_t>::min();
}

SceneRunEnd ReplayCachedList(const qel::vector<__int64>& cached, int64_t startFrame, int64_t endFrame,
                             const std::atomic<uint32_t>& running, RisingProgress& progress, SceneRunErrors& errors,
                             qel::vector<__int64>& scenes) {
  if (!scenes.push_back(startFrame)) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  const uint32_t count = cached.size();
  for (uint32_t k = 0; k < count && running.load(); ++k) {
    const int64_t entry = cached[k];
    if (entry > startFrame && entry <= endFrame && !scenes.push_back(entry)) {
      return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    }
    progress.Offer(ReplayProgress(k, count));
  }
  return EndOfWalk(running);
}

}  // namespace qel::scene

using namespace qel::scene;

bool CQelDvAviDecodeImpl::IsSceneCached(int64_t startFrame, int64_t endFrame, uint32_t sensitivity) const {
  return IsInCachedRange(m_sceneCache, startFrame, endFrame, sensitivity);
}

// Worker thread. Reads m_sceneRequest's range, m_sceneCache and the run flag;
// writes m_sceneOutcome, m_sceneRequest.sceneList and the run flag at its end.
uint32_t CQelDvAviDecodeImpl::ReplayScenes(CQelDvAviDecodeImpl* decoder) {
  const int64_t startFrame = decoder->m_sceneRequest.startFrame;
  const int64_t endFrame = decoder->m_sceneRequest.endFrame;
  qel::vector<__int64> scenes;
  SceneRunErrors errors(decoder->m_pNotifyTarget);
  // Start and progress go through a notification thread of the replay's own.
  CQelSceneChgNotifyMsgThread* notifyThread = nullptr;

  auto replay = [&]() -> SceneRunEnd {
    NotifyThreadStart status;
    notifyThread = StartNotifyThread(decoder->m_pNotifyTarget, &status);
    if (status == NotifyThreadStart::NoMemory) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    if (status == NotifyThreadStart::NotStarted) return errors.Fail(SCENE_ERR_FAILED, DVAVI_E_THREAD);
    PostSceneMessage(notifyThread, SCENE_MSG_START, 0);
    RisingProgress progress(notifyThread);
    return ReplayCachedList(decoder->m_sceneCache.sceneList, startFrame, endFrame, decoder->m_sceneRunning,
                            progress, errors, scenes);
  };

  const SceneRunEnd end = RunWorkerBody(replay, errors);
  StoreRunEnd(end, scenes, decoder->m_sceneRequest, errors, decoder->m_sceneOutcome);
  // Quit and wait: its messages reach the target before the end notification.
  EndNotifyThread(notifyThread);
  decoder->m_sceneRunning = 0;
  return errors.Code();
}
