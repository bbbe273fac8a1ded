// SceneDetection.h - one run of the library's scene detection, waited for
// on the calling thread, with a progress bar on standard error and Ctrl-C
// turned into StopSceneDetect.
#ifndef DVAVI_SCENE_DETECTION_H
#define DVAVI_SCENE_DETECTION_H

#include "commands/Commands.h"
#include "library/DvAviFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct SceneRequest {
  int64_t startFrame = 0;
  int64_t endFrame = 0;  // inclusive
  uint32_t sensitivity = 5;
  bool showProgress = false;
};

struct SceneOutcome {
  uint32_t outcome = SCENE_FAILED;  // SCENE_DONE, SCENE_STOPPED or SCENE_FAILED
  uint32_t errorKind = 0;           // the NotifyError kind of a failed run, else 0
  std::vector<int64_t> sceneStarts;  // ascending; only after SCENE_DONE
};

// The frames a range option names (ResolveFrameRange). Throws Failure.
SceneRequest ResolveSceneRequest(CDvAviFile& file, const FrameRangeOptions& range, uint32_t sensitivity,
                                 ProgressMode progress);

// Starts the detection, waits for its end notification and returns what it
// says. Throws Failure when the detection cannot start. Ctrl-C during the
// wait asks the library to stop; the run then ends with SCENE_STOPPED.
SceneOutcome DetectScenes(CDvAviFile& file, const SceneRequest& request);

// "done", "stopped", "failed".
std::string OutcomeName(uint32_t outcome);
// Words for a NotifyError kind.
std::string SceneErrorWords(uint32_t kind);

}  // namespace qel::dvavi

#endif  // DVAVI_SCENE_DETECTION_H
