// Concealment.h - what the library concealed while a command ran: pictures
// of damaged frames (patched, or standing in for a frame that could not be
// decoded) and frames of sound (samples interpolated, or silence), told on
// standard error when the command ends.
#ifndef DVAVI_CONCEALMENT_H
#define DVAVI_CONCEALMENT_H

#include <cstdint>
#include <string>

namespace qel::dvavi {

class CDvAviFile;

struct ConcealmentTally {
  int64_t pictures = 0;       // pictures delivered with a concealment warning
  int64_t audioFrames = 0;    // frames whose sound was concealed
  int64_t silentSamples = 0;  // samples delivered as silence for them
  bool Any() const { return pictures != 0 || audioFrames != 0; }
};

// Counts a picture whose GetVideoFrame result says it was concealed.
void NotePictureResult(ConcealmentTally& tally, uint32_t result);

// Counts the concealed frames of sound among the frames that hold samples
// [start, start + count) of stream `stream`, asking the library for each
// frame alone (its single-frame mode), into a buffer for `channels`.
void CountConcealedSound(CDvAviFile& file, int64_t start, int64_t count, uint32_t channels, uint32_t stream,
                         ConcealmentTally& tally);

// "dvavi: FILE: concealed: ..." on standard error when anything was.
void ReportConcealment(const std::string& path, const ConcealmentTally& tally);

}  // namespace qel::dvavi

#endif  // DVAVI_CONCEALMENT_H
