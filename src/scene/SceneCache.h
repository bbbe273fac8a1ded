// SceneCache.h - the result of the last completed scan and its replay: a
// request inside the cached range at the cached sensitivity is answered from
// the stored list, with no file access.
#ifndef QEL_SCENE_SCENE_CACHE_H
#define QEL_SCENE_SCENE_CACHE_H

#include <atomic>
#include <cstdint>

#include "QelDvAviDecode.h"
#include "scene/SceneThreads.h"

namespace qel::scene {

// startFrame >= the cache's, endFrame <= the cache's (signed), the same
// sensitivity; nothing else is compared, so an inverted request inside both
// bounds passes.
[[nodiscard]] bool IsInCachedRange(const QEL_SCENE_DETECT_INFO& cache, int64_t startFrame, int64_t endFrame,
                                   uint32_t sensitivity);

// Range, sensitivity and list of source into destination (which keeps its
// own block); nothing when either is null. A list that runs out of memory
// part-way leaves destination empty over a range only the inverted request
// (INT64_MAX, INT64_MIN) lies in, whose answer [startFrame] it still gives:
// a partial list is never replayed.
void CopySceneDetectInfo(const QEL_SCENE_DETECT_INFO* source, QEL_SCENE_DETECT_INFO* destination);

// The replay's walk: startFrame, then every cached scene start x with
// startFrame < x <= endFrame, into scenes (empty on entry); the run flag is
// read before each entry and progress offered after it (entry k of n gives
// k x 10000 / n).
[[nodiscard]] SceneRunEnd ReplayCachedList(const qel::vector<__int64>& cached, int64_t startFrame, int64_t endFrame,
                                           const std::atomic<uint32_t>& running, RisingProgress& progress,
                                           SceneRunErrors& errors, qel::vector<__int64>& scenes);

}  // namespace qel::scene

#endif  // QEL_SCENE_SCENE_CACHE_H
