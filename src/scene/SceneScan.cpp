// The scan worker: reads the stored frames of the requested range through a
// reader of its own, asks the codec how much each frame differs from the one
// before, and applies the scene rule.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "avi/CDvAviReader.h"
#include "decoder/CQelDvAviDecodeImpl.h"
#include "scene/SceneRule.h"
#include "scene/SceneThreads.h"

using namespace qel::scene;

// Worker thread. Reads the request, the run flag (before every frame),
// m_fileOpen, m_pPath, the frame size and system of m_stream and m_pEngine; writes
// m_sceneOutcome, m_sceneRequest.sceneList, m_sceneCache (when completed)
// and the run flag at its end. Start and progress go to m_pNotifyThread.
uint32_t CQelDvAviDecodeImpl::ScanScenes(CQelDvAviDecodeImpl* decoder) {
  QEL_SCENE_DETECT_INFO& request = decoder->m_sceneRequest;
  const int64_t startFrame = request.startFrame;
  const int64_t endFrame = request.endFrame;
  const uint32_t sensitivity = request.sensitivity;
  const uint32_t threshold = SceneThreshold(sensitivity);
  const uint32_t frameSize = decoder->m_stream.frameSize;
  const uint32_t system = decoder->m_stream.is625_50 ? 1u : 0u;
  IQelDvEngine* const engine = decoder->m_pEngine;
  CQelSceneChgNotifyMsgThread* const notifyThread = decoder->m_pNotifyThread;
  SceneRunErrors errors(decoder->m_pNotifyTarget);
  qel::vector<__int64> scenes;
  std::unique_ptr<CDvAviReader> reader;
  QelMemory frameMemory[3];

  // Frames are addressed by their offset from startFrame; the range holds
  // offsets 0 to lastOffset, none when it is inverted. Offsets and frame
  // numbers are 64-bit, so no range wraps a counter.
  const bool forward = endFrame >= startFrame;
  const uint64_t lastOffset = forward ? static_cast<uint64_t>(endFrame) - static_cast<uint64_t>(startFrame) : 0;
  auto inRange = [&](uint64_t offset) { return forward && offset <= lastOffset; };
  auto frameAt = [&](uint64_t offset) {
    return static_cast<int64_t>(static_cast<uint64_t>(startFrame) + offset);
  };
  // Stored frames carry 32-bit numbers: any other frame cannot be read.
  auto readFrame = [&](uint64_t offset, uint8_t* buffer) {
    const int64_t frame = frameAt(offset);
    if (frame < 0 || frame > static_cast<int64_t>(UINT32_MAX)) return false;
    return reader->ReadFrameChunk(static_cast<uint32_t>(frame), buffer);
  };
  // A codec that writes no value reports no difference.
  auto difference = [&](const uint8_t* earlier, const uint8_t* later) {
    uint32_t value = 0;
    (void)engine->GetFrameDifference(system, earlier, later, &value);
    return value;
  };
  auto takeBuffer = [&](QelMemory& memory) -> uint8_t* {
    void* address = nullptr;
    return memory.Initialize(&address, frameSize, 16) ? static_cast<uint8_t*>(address) : nullptr;
  };

  auto scan = [&]() -> SceneRunEnd {
    if (!decoder->m_fileOpen) return errors.Fail(SCENE_ERR_FILE_CLOSED, DVAVI_E_NOTOPEN);
    PostSceneMessage(notifyThread, SCENE_MSG_START, 0);

    reader.reset(new (std::nothrow) CDvAviReader());
    if (!reader) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    if (!reader->Open(decoder->m_pPath)) return errors.Fail(SCENE_ERR_FAILED, DVAVI_E_READ);

    if (sensitivity == 0) {
      // The whole range is one scene; no frame is read.
      if (!scenes.push_back(startFrame)) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
      PostSceneMessage(notifyThread, SCENE_MSG_PROGRESS,
                       static_cast<uint32_t>(static_cast<uint64_t>(endFrame) - static_cast<uint64_t>(startFrame)));
      return SceneRunEnd::Completed;
    }

    // The frame size is known once GetMediaInfo has run, and every read
    // fills exactly that many bytes.
    if (frameSize == 0 || reader->GetFrameSize() != frameSize) return errors.Fail(SCENE_ERR_FAILED, DVAVI_E_FAIL);
    uint8_t* const f0 = takeBuffer(frameMemory[0]);
    uint8_t* const f1 = f0 ? takeBuffer(frameMemory[1]) : nullptr;
    uint8_t* const f2 = f1 ? takeBuffer(frameMemory[2]) : nullptr;
    if (!f2) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);

    if (!scenes.push_back(startFrame)) return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    // An unreadable first frame is black; unreadable second and third frames
    // repeat the first.
    if (!readFrame(0, f0)) QelMemory::Set(f0, 0, frameSize);
    if (!readFrame(1, f1)) QelMemory::Copy(f1, frameSize, f0, frameSize);
    if (!readFrame(2, f2)) QelMemory::Copy(f2, frameSize, f0, frameSize);
    uint32_t previousDifference = difference(f0, f1);
    uint32_t currentDifference = difference(f1, f2);
    if (inRange(2) && IsSceneStart(currentDifference, previousDifference, threshold) &&
        !scenes.push_back(frameAt(2))) {
      return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    }
    PostSceneMessage(notifyThread, SCENE_MSG_PROGRESS, 2);

    // From here two buffers take turns: the frame before and the current one.
    uint8_t* before = f1;
    uint8_t* current = f2;
    RisingProgress progress(notifyThread);
    for (uint64_t offset = 3; inRange(offset) && decoder->m_sceneRunning.load(); ++offset) {
      std::swap(before, current);
      // An unreadable frame repeats the one before it.
      if (!readFrame(offset, current)) QelMemory::Copy(current, frameSize, before, frameSize);
      previousDifference = currentDifference;
      currentDifference = difference(before, current);
      if (IsSceneStart(currentDifference, previousDifference, threshold) && !scenes.push_back(frameAt(offset))) {
        return errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
      }
      progress.Offer(ScanProgress(offset, lastOffset));
    }
    return EndOfWalk(decoder->m_sceneRunning);
  };

  const SceneRunEnd end = RunWorkerBody(scan, errors);
  if (StoreRunEnd(end, scenes, request, errors, decoder->m_sceneOutcome) == SceneRunEnd::Completed) {
    CopySceneDetectInfo(&request, &decoder->m_sceneCache);
  }
  reader.reset();
  decoder->m_sceneRunning = 0;
  return errors.Code();
}
