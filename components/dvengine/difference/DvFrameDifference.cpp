#include "difference/DvFrameDifference.h"

#include "DvEngineResults.h"
#include "dif/DifFrame.h"
#include "dif/DvPacks.h"

namespace dvengine {
namespace {

// Block areas of a video DIF block: Y0..Y3 (14 bytes each), Cr, Cb (10).
constexpr uint32_t kBlockStart[6] = {4, 18, 32, 46, 60, 70};
constexpr uint32_t kLumaBins = 64;
constexpr uint32_t kChromaBins = 32;

// DC: the first 9 bits of the block area, two's complement.
int32_t ReadDc(const uint8_t* area) {
  const int32_t dc = ((area[0] << 1) | (area[1] >> 7));
  return dc >= 256 ? dc - 512 : dc;
}

// DC -256..255 in bins of equal width. The six blocks of a macroblock
// count into six tables, summed at the end: in flat pictures every block
// falls into one bin, and one table would make each count wait for the
// one before.
struct DcHistograms {
  uint32_t luma[4][kLumaBins] = {};
  uint32_t cr[kChromaBins] = {};
  uint32_t cb[kChromaBins] = {};
  void SumLuma() {
    for (uint32_t i = 0; i < kLumaBins; ++i) luma[0][i] += luma[1][i] + luma[2][i] + luma[3][i];
  }
};
template <uint32_t N>
void Count(uint32_t (&bins)[N], int32_t dc) {
  ++bins[static_cast<uint32_t>(dc + 256) / (512 / N)];
}

template <uint32_t N>
uint64_t L1(const uint32_t (&x)[N], const uint32_t (&y)[N]) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < N; ++i) sum += x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
  return sum;
}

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

uint32_t DcDifference(const uint8_t* a, const uint8_t* b, const DvFrameKind& kind) {
  DcHistograms histA, histB;
  uint64_t changed = 0, macroblocks = 0;
  for (uint32_t seq = 0; seq < kind.sequences; ++seq) {
    for (uint32_t mb = 0; mb < kVideoBlocksPerSequence; ++mb) {
      const uint8_t* pa = a + VideoBlockOffset(seq, mb);
      const uint8_t* pb = b + VideoBlockOffset(seq, mb);
      if (!HasBlockId(pa, kSectionVideo, seq, mb) || !HasBlockId(pb, kSectionVideo, seq, mb)) continue;
      if ((pa[3] >> 4) != 0 || (pb[3] >> 4) != 0) continue;  // STA: concealed or in error
      ++macroblocks;
      for (uint32_t k = 0; k < 6; ++k) {
        const int32_t dcA = ReadDc(pa + kBlockStart[k]), dcB = ReadDc(pb + kBlockStart[k]);
        if (k < 4) {
          Count(histA.luma[k], dcA);
          Count(histB.luma[k], dcB);
        } else {
          Count(k == 4 ? histA.cr : histA.cb, dcA);
          Count(k == 4 ? histB.cr : histB.cb, dcB);
        }
        changed += static_cast<uint32_t>(dcA - dcB + kDcChangeThreshold) > 2 * kDcChangeThreshold;
      }
    }
  }
  if (macroblocks == 0) return 0;
  histA.SumLuma();
  histB.SumLuma();
  const uint64_t l1 = L1(histA.luma[0], histB.luma[0]) + L1(histA.cr, histB.cr) + L1(histA.cb, histB.cb);
  // changed / (6 m) and l1 / (2 x 6 m), each worth half the scale.
  return static_cast<uint32_t>(uint64_t{kDifferenceScale / 2} * (2 * changed + l1) / (12 * macroblocks));
}

}  // namespace

uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, uint32_t* difference) {
  *difference = 0;
  DvFrameKind kindA, kindB;
  uint32_t result = CheckFrame(a, is625_50, &kindA);
  if (result == DVENGINE_OK) result = CheckFrame(b, is625_50, &kindB);
  if (result != DVENGINE_OK) return result;
  *difference = IsNewRecording(a, kindA, b, kindB) ? kDifferenceNewRecording : DcDifference(a, b, kindA);
  return DVENGINE_OK;
}

}  // namespace dvengine
