// TapeMerge.h - dvavi merge: one best tape from several transfers of it.
// The transfers are aligned frame by frame (FrameAlignment), each frame is
// made of the best of its copies block by block (BlockChoice), and written
// as a type-1 or type-2 AVI or raw DV; a summary says what was done and a
// map, when asked, says it frame by frame.
#ifndef DVAVI_TAPE_MERGE_H
#define DVAVI_TAPE_MERGE_H

#include "console/Progress.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct MergeOptions {
  std::vector<std::string> files;  // two or more
  std::string output;
  std::string format;   // avi1, avi2, dv; empty: raw DV for a .dv name, else type-1 AVI
  std::string mapFile;  // the CSV map; empty: none
  bool json = false;
  ProgressMode progress = ProgressMode::Auto;
};

struct MergeInputTally {
  std::string file;
  int64_t framesRead = 0;
  int64_t framesHeld = 0;  // merged frames it held a copy of
  int64_t framesUsed = 0;  // merged frames it gave at least one block to
  int64_t blocksGiven = 0;
};

struct MergeSummary {
  std::string output;
  std::string format;
  int64_t framesOut = 0;
  int64_t blocksReplaced = 0;
  int64_t blocksStillDamaged = 0;
  int64_t framesStillDamaged = 0;
  int64_t framesTakenWhole = 0;  // where the mix checked worse than the best copy
  int64_t repeatsLeftOut = 0;
  std::vector<MergeInputTally> inputs;
};

// Runs the merge; throws Failure.
MergeSummary MergeTransfers(const MergeOptions& options);

nlohmann::ordered_json MergeSummaryJson(const MergeSummary& summary);

}  // namespace qel::dvavi

#endif  // DVAVI_TAPE_MERGE_H
