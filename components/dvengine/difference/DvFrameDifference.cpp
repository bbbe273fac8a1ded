#include "difference/DvFrameDifference.h"

#include "QelDvEngine.h"
#include "dif/DifFrame.h"
#include "dif/DvPacks.h"
#include "dsp/DvDsp.h"

namespace qel::dvengine {
namespace {

bool HasStartFlag(const uint8_t* frame, const DvFrameKind& kind) {
  const uint8_t* vsc = FindVauxPack(frame, kind, kPackVauxSourceControl);
  const uint8_t* asc = FindAauxPack(frame, 0, kind.sequences, kPackAauxSourceControl);
  return (vsc && IsRecordingStart(vsc)) || (asc && IsRecordingStart(asc));
}

bool IsNewRecording(const uint8_t* a, const DvFrameKind& kindA, const uint8_t* b, const DvFrameKind& kindB) {
  if (kindA.apt != kindB.apt) return true;
  if (HasStartFlag(b, kindB) && !HasStartFlag(a, kindA)) return true;
  int64_t timeA, timeB;
  if (FindRecordingTime(a, kindA, &timeA) && FindRecordingTime(b, kindB, &timeB)) {
    return timeB < timeA || timeB - timeA > 1;
  }
  return false;
}

// The header vote of CheckFrame when it names the given system; false when
// it does not (then CheckFrame refuses the frame, whatever its blocks).
bool HasHeadersOf(const uint8_t* frame, bool is625_50, DvFrameKind* kind) {
  return FindFrameKind(frame, FrameSize(is625_50), kind) == DVENGINE_OK && kind->is625_50 == is625_50;
}

}  // namespace

uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, uint32_t* difference) {
  return ComputeFrameDifference(a, b, is625_50, dsp::ActiveKernels(), difference);
}

uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, const dsp::Kernels& kernels,
                                uint32_t* difference) {
  *difference = 0;
  // CheckFrame of a, then of b, with the block count of both in the pass
  // over the video blocks below; the rare frame whose headers fail takes
  // the checks as they are.
  DvFrameKind kindA, kindB;
  if (!HasHeadersOf(a, is625_50, &kindA) || !HasHeadersOf(b, is625_50, &kindB)) {
    uint32_t result = CheckFrame(a, is625_50, &kindA);
    if (result == DVENGINE_OK) result = CheckFrame(b, is625_50, &kindB);
    return result;
  }
  if (IsNewRecording(a, kindA, b, kindB)) {
    if (AreMostBlocksMisplaced(a, kindA) || AreMostBlocksMisplaced(b, kindB)) return DVENGINE_E_NOTDV;
    *difference = kDifferenceNewRecording;
    return DVENGINE_OK;
  }

  const dsp::DcCounts counts = kernels.dcDifference(a, b, kindA.sequences);
  if (IsMostOfFrame(counts.misplacedA, kindA) || IsMostOfFrame(counts.misplacedB, kindB)) return DVENGINE_E_NOTDV;
  if (counts.macroblocks == 0) return DVENGINE_OK;
  // changed / (6 m) and distance / (2 x 6 m), each worth half the scale.
  *difference = static_cast<uint32_t>(uint64_t{kDifferenceScale / 2} * (2 * counts.changed + counts.distance) /
                                      (12 * uint64_t{counts.macroblocks}));
  return DVENGINE_OK;
}

}  // namespace qel::dvengine
