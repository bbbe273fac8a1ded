// SceneScan.h - one scan of a range of stored frames: it opens a recording
// of its own on the file (its own handle and lock; a raw DV stream framed
// as the decoder's recording is, OpenRecordingAgain), asks the codec how
// much each frame differs from the one before and applies the scene rule
// (scene/SceneRule.h). It runs on the worker thread and shares with other
// threads only the run flag, the codec instance, the decoder's recording
// (whose framing its open takes) and the notification thread it posts to.
#ifndef QEL_SCENE_SCENE_SCAN_H
#define QEL_SCENE_SCENE_SCAN_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "QelUtility.h"
#include "recording/IStoredRecording.h"
#include "scene/SceneThreads.h"

namespace qel::scene {

// What a scan reads, taken once when the worker begins.
struct SceneScanInputs {
  int64_t startFrame = 0;
  int64_t endFrame = 0;  // inclusive
  uint32_t sensitivity = 0;
  uint32_t frameSize = 0;  // of the system described when the scan was started; 0 before a description
  uint32_t is625_50 = 0;
  IQelDvEngine* engine = nullptr;
  bool fileOpen = false;          // the decoder's file handle is open
  const wchar_t* path = nullptr;  // the file, fully qualified
  // The decoder's recording of the file, opened before the scan started and
  // destroyed after it ends: the scan's own recording serves its frames.
  qel::recording::IStoredRecording* recording = nullptr;
  CQelSceneChgNotifyMsgThread* notifyThread = nullptr;  // start and progress go here
  const std::atomic<uint32_t>* running = nullptr;       // read before every frame
};

class SceneScan {
 public:
  SceneScan(const SceneScanInputs& inputs, SceneRunErrors& errors);
  SceneScan(const SceneScan&) = delete;
  SceneScan& operator=(const SceneScan&) = delete;

  // Scans the range; the scenes found go to `scenes`, startFrame first. A
  // failure has been reported to errors' target when this returns Failed.
  [[nodiscard]] SceneRunEnd Run(qel::vector<__int64>& scenes);

 private:
  [[nodiscard]] SceneRunEnd OpenFrames();
  // Sensitivity 0: the whole range is one scene; no frame is read.
  [[nodiscard]] SceneRunEnd OneScene(qel::vector<__int64>& scenes);
  [[nodiscard]] bool TakeBuffers();
  // The first three frames and the test of startFrame + 2.
  [[nodiscard]] bool BeginWalk(qel::vector<__int64>& scenes);
  [[nodiscard]] SceneRunEnd Walk(qel::vector<__int64>& scenes);

  // Frames are addressed by their offset from startFrame; offsets and frame
  // numbers are 64-bit, so no range wraps a counter.
  bool InRange(uint64_t offset) const { return m_forward && offset <= m_lastOffset; }
  int64_t FrameAt(uint64_t offset) const;
  [[nodiscard]] bool ReadFrame(uint64_t offset, uint8_t* buffer);
  uint32_t Difference(const uint8_t* earlier, const uint8_t* later) const;
  bool Running() const { return m_in.running->load() != 0; }

  const SceneScanInputs m_in;
  SceneRunErrors& m_errors;
  const uint32_t m_threshold;
  const bool m_forward;         // endFrame >= startFrame: the range holds frames
  const uint64_t m_lastOffset;  // of endFrame
  std::unique_ptr<qel::recording::IStoredRecording> m_recording;
  QelMemory m_memory[3];
  uint8_t* m_buffer[3] = {};
  uint32_t m_previousDifference = 0;  // the difference that led to the frame before
  uint32_t m_difference = 0;          // the difference that led to the current frame
};

}  // namespace qel::scene

#endif  // QEL_SCENE_SCENE_SCAN_H
