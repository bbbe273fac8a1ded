// The scan worker: the steps of one scan, and the decoder's worker body that
// gives it its inputs and stores its end.
#include "scene/SceneScan.h"

#include <new>
#include <utility>

#include "decoder/CQelDvAviDecodeImpl.h"
#include "dv/StoredFrames.h"
#include "recording/OpenRecording.h"
#include "scene/SceneCache.h"
#include "scene/SceneRule.h"

namespace qel::scene {

SceneScan::SceneScan(const SceneScanInputs& inputs, SceneRunErrors& errors)
    : m_in(inputs),
      m_errors(errors),
      m_threshold(SceneThreshold(inputs.sensitivity)),
      m_forward(inputs.endFrame >= inputs.startFrame),
      m_lastOffset(m_forward ? static_cast<uint64_t>(inputs.endFrame) - static_cast<uint64_t>(inputs.startFrame)
                             : 0) {}

int64_t SceneScan::FrameAt(uint64_t offset) const {
  return static_cast<int64_t>(static_cast<uint64_t>(m_in.startFrame) + offset);
}

bool SceneScan::ReadFrame(uint64_t offset, uint8_t* buffer) {
  // Stored frames carry 32-bit numbers: any other frame cannot be read.
  const int64_t frame = FrameAt(offset);
  if (frame < 0 || frame > static_cast<int64_t>(UINT32_MAX)) return false;
  // At the described frame size, as the decoder reads frames to decode.
  return qel::dv::ReadStoredFrame(*m_recording, frame, buffer, m_in.frameSize) == DVAVI_OK;
}

uint32_t SceneScan::Difference(const uint8_t* earlier, const uint8_t* later) const {
  // A codec that writes no value reports no difference.
  uint32_t value = 0;
  (void)m_in.engine->GetFrameDifference(m_in.is625_50 ? 1u : 0u, earlier, later, &value);
  return value;
}

SceneRunEnd SceneScan::OpenFrames() {
  // The decoder's recording exists while its file is open.
  if (m_in.recording == nullptr) return m_errors.Fail(SCENE_ERR_FAILED, DVAVI_E_READ);
  switch (qel::recording::OpenRecordingAgain(m_in.path, *m_in.recording, &m_recording)) {
    case qel::recording::RecordingOpen::Opened:
      return SceneRunEnd::Completed;
    case qel::recording::RecordingOpen::NoMemory:
      return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    default:
      return m_errors.Fail(SCENE_ERR_FAILED, DVAVI_E_READ);
  }
}

SceneRunEnd SceneScan::OneScene(qel::vector<__int64>& scenes) {
  if (!scenes.push_back(m_in.startFrame)) return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  // The only progress value: endFrame - startFrame, its low 32 bits.
  PostSceneMessage(m_in.notifyThread, SCENE_MSG_PROGRESS,
                   static_cast<uint32_t>(static_cast<uint64_t>(m_in.endFrame) - static_cast<uint64_t>(m_in.startFrame)));
  return SceneRunEnd::Completed;
}

bool SceneScan::TakeBuffers() {
  for (int i = 0; i < 3; ++i) {
    void* address = nullptr;
    if (!m_memory[i].Initialize(&address, m_in.frameSize, 16)) return false;
    m_buffer[i] = static_cast<uint8_t*>(address);
  }
  return true;
}

bool SceneScan::BeginWalk(qel::vector<__int64>& scenes) {
  uint8_t* const f0 = m_buffer[0];
  uint8_t* const f1 = m_buffer[1];
  uint8_t* const f2 = m_buffer[2];
  const uint32_t size = m_in.frameSize;
  // An unreadable first frame is black; unreadable second and third frames
  // repeat the first.
  if (!ReadFrame(0, f0)) QelMemory::Set(f0, 0, size);
  if (!ReadFrame(1, f1)) QelMemory::Copy(f1, size, f0, size);
  if (!ReadFrame(2, f2)) QelMemory::Copy(f2, size, f0, size);
  m_previousDifference = Difference(f0, f1);
  m_difference = Difference(f1, f2);
  if (InRange(2) && IsSceneStart(m_difference, m_previousDifference, m_threshold) &&
      !scenes.push_back(FrameAt(2))) {
    return false;
  }
  PostSceneMessage(m_in.notifyThread, SCENE_MSG_PROGRESS, 2);
  return true;
}

SceneRunEnd SceneScan::Walk(qel::vector<__int64>& scenes) {
  // From here two buffers take turns: the frame before and the current one.
  uint8_t* before = m_buffer[1];
  uint8_t* current = m_buffer[2];
  const uint32_t size = m_in.frameSize;
  RisingProgress progress(m_in.notifyThread);
  for (uint64_t offset = 3; InRange(offset) && Running(); ++offset) {
    std::swap(before, current);
    // An unreadable frame repeats the one before it.
    if (!ReadFrame(offset, current)) QelMemory::Copy(current, size, before, size);
    m_previousDifference = m_difference;
    m_difference = Difference(before, current);
    if (IsSceneStart(m_difference, m_previousDifference, m_threshold) && !scenes.push_back(FrameAt(offset))) {
      return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
    }
    progress.Offer(ScanProgress(offset, m_lastOffset));
  }
  return EndOfWalk(*m_in.running);
}

SceneRunEnd SceneScan::Run(qel::vector<__int64>& scenes) {
  if (!m_in.fileOpen) return m_errors.Fail(SCENE_ERR_FILE_CLOSED, DVAVI_E_NOTOPEN);
  PostSceneMessage(m_in.notifyThread, SCENE_MSG_START, 0);
  const SceneRunEnd opened = OpenFrames();
  if (opened != SceneRunEnd::Completed) return opened;
  if (m_in.sensitivity == 0) return OneScene(scenes);

  // The frame size is known once GetMediaInfo has run.
  if (m_in.frameSize == 0) return m_errors.Fail(SCENE_ERR_FAILED, DVAVI_E_FAIL);
  if (!TakeBuffers()) return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  if (!scenes.push_back(m_in.startFrame)) return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  if (!BeginWalk(scenes)) return m_errors.Fail(SCENE_ERR_MEMORY, DVAVI_E_NOMEMORY);
  return Walk(scenes);
}

}  // namespace qel::scene

using namespace qel::scene;

// Worker thread. Reads the request, the run flag, m_fileOpen, m_pPath, the
// frame size and system taken at the start and the codec instance; writes m_sceneOutcome,
// m_sceneRequest.sceneList, m_sceneCache (when completed) and the run flag
// at its end.
uint32_t CQelDvAviDecodeImpl::ScanScenes(CQelDvAviDecodeImpl* decoder) {
  QEL_SCENE_DETECT_INFO& request = decoder->m_sceneRequest;
  SceneScanInputs inputs;
  inputs.startFrame = request.startFrame;
  inputs.endFrame = request.endFrame;
  inputs.sensitivity = request.sensitivity;
  inputs.frameSize = decoder->m_sceneFrameSize;
  inputs.is625_50 = decoder->m_sceneIs625_50;
  inputs.engine = &decoder->m_engine;
  inputs.fileOpen = decoder->m_fileOpen.load();
  inputs.path = decoder->m_pPath;
  inputs.recording = decoder->m_recording.get();
  inputs.notifyThread = decoder->m_pNotifyThread;
  inputs.running = &decoder->m_sceneRunning;
  SceneRunErrors errors(decoder->m_pNotifyTarget);
  qel::vector<__int64> scenes;
  {
    SceneScan scan(inputs, errors);
    const SceneRunEnd end = RunWorkerBody([&] { return scan.Run(scenes); }, errors);
    if (StoreRunEnd(end, scenes, request, errors, decoder->m_sceneOutcome) == SceneRunEnd::Completed) {
      CopySceneDetectInfo(&request, &decoder->m_sceneCache);
    }
  }  // the recording and the buffers go before the run flag falls
  decoder->m_sceneRunning = 0;
  return errors.Code();
}
