#include "library/SceneDetection.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "console/ResultText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace qel::dvavi {
namespace {

// The host's notification target. Start and progress arrive on the library's
// notification thread, errors on its worker thread and the end on its watcher
// thread; everything is kept under one mutex and the waiting thread is woken
// on every change. It must live until SCENE_MSG_END has arrived.
class CSceneListener final : public ISceneChgNotify {
 public:
  void Notify(unsigned int id, unsigned int value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == SCENE_MSG_PROGRESS) {
      m_progress = value;
      m_progressSeen = true;
    } else if (id == SCENE_MSG_END) {
      m_outcome = value;
      m_ended = true;
    }
    m_changed.notify_all();
  }

  void NotifyError(unsigned int kind) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorKind = kind;
    m_changed.notify_all();
  }

  // Waits up to `period` for the end; returns true once it has come.
  bool WaitForEnd(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, period, [this] { return m_ended; });
  }

  // Progress in ten-thousandths and whether any came.
  bool Progress(uint32_t* value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *value = m_progress;
    return m_progressSeen;
  }

  uint32_t Outcome() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
  }
  uint32_t ErrorKind() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorKind;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint32_t m_progress = 0;
  bool m_progressSeen = false;
  bool m_ended = false;
  uint32_t m_outcome = SCENE_FAILED;
  uint32_t m_errorKind = 0;
};

}  // namespace

std::string OutcomeName(uint32_t outcome) {
  switch (outcome) {
    case SCENE_DONE: return "done";
    case SCENE_STOPPED: return "stopped";
    default: return "failed";
  }
}

std::string SceneErrorWords(uint32_t kind) {
  switch (kind) {
    case SCENE_ERR_FILE_CLOSED: return "the file handle was closed";
    case SCENE_ERR_MEMORY: return "out of memory";
    case SCENE_ERR_FAILED: return "the scan failed";
    case 0: return "no reason given";
    default: return "unknown reason";
  }
}

SceneRequest ResolveSceneRequest(CDvAviFile& file, const FrameRangeOptions& range, uint32_t sensitivity,
                                 ProgressMode progress) {
  const SelectedFrames frames = ResolveFrameRange(file, range);
  SceneRequest r;
  r.startFrame = frames.first;
  r.endFrame = frames.last;
  r.sensitivity = sensitivity;
  r.showProgress = ShowProgress(progress);
  return r;
}

SceneOutcome DetectScenes(CDvAviFile& file, const SceneRequest& request) {
  CSceneListener listener;
  CQelDvAviDecode& decoder = file.Decoder();
  CatchInterrupts();
  const uint32_t started = decoder.StartSceneDetect(request.startFrame, request.endFrame, request.sensitivity,
                                                    &listener, 0 /* normal thread priority */);
  if (started != DVAVI_OK) throw Failure(file.Prefix() + "cannot start scene detection: " + DescribeResult(started));

  bool stopAsked = false;
  // The library reports progress in ten-thousandths of the range.
  const int64_t frames = request.endFrame - request.startFrame + 1;
  CProgressBar bar(request.showProgress, "scenes", frames);
  for (;;) {
    if (!stopAsked && InterruptRequested()) {
      decoder.StopSceneDetect();  // only clears the library's run flag
      stopAsked = true;
    }
    if (listener.WaitForEnd(std::chrono::milliseconds(100))) break;
    uint32_t progress = 0;
    if (bar.Shown() && listener.Progress(&progress)) bar.Update(frames * std::min<uint32_t>(progress, 10000) / 10000);
  }

  SceneOutcome result;
  result.outcome = listener.Outcome();
  result.errorKind = listener.ErrorKind();
  if (result.outcome == SCENE_DONE) {
    const QEL_SCENE_DETECT_INFO* info = decoder.GetSceneDetectInfo();
    if (info) {
      for (unsigned int i = 0; i < info->sceneList.size(); ++i) result.sceneStarts.push_back(info->sceneList[i]);
    }
  }
  if (result.outcome == SCENE_DONE) bar.Update(frames);
  bar.End();
  return result;
}

}  // namespace qel::dvavi
