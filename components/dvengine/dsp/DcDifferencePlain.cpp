// DcDifferencePlain.cpp - the DC counts one block at a time.
#include <cstring>

#include "dsp/DcDifference.h"
#include "dsp/DvDspInit.h"

namespace qel::dvengine::dsp {
namespace {

// DC -256..255 in bins of equal width. The six blocks of a macroblock
// count into six tables, summed at the end: in flat pictures every block
// falls into one bin, and one table would make each count wait for the
// one before.
class HistogramAccumulator {
 public:
  HistogramAccumulator() {
    std::memset(m_a, 0, sizeof m_a);
    std::memset(m_b, 0, sizeof m_b);
  }
  void Add(const uint8_t* pa, const uint8_t* pb) {
    const VideoDifBlock a(pa), b(pb);
    for (uint32_t k = 0; k < kDctBlocksPerMacroblock; ++k) {
      const int32_t dcA = a.Dc(k), dcB = b.Dc(k);
      const uint32_t width = k < 4 ? 512 / kLumaBins : 512 / kChromaBins;
      ++m_a[k][static_cast<uint32_t>(dcA + 256) / width];
      ++m_b[k][static_cast<uint32_t>(dcB + 256) / width];
      m_changed += static_cast<uint32_t>(dcA - dcB + kDcChangeThreshold) > 2 * kDcChangeThreshold;
    }
  }
  uint64_t Changed() const { return m_changed; }
  // L1 distance: luma (the four tables summed), Cr, Cb.
  uint64_t Distance() const {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kLumaBins; ++i) {
      const int64_t net = int64_t{m_a[0][i]} + m_a[1][i] + m_a[2][i] + m_a[3][i] - m_b[0][i] - m_b[1][i] - m_b[2][i] -
                          m_b[3][i];
      sum += static_cast<uint64_t>(net < 0 ? -net : net);
    }
    for (uint32_t k = 4; k < 6; ++k) {
      for (uint32_t i = 0; i < kChromaBins; ++i) {
        sum += m_a[k][i] > m_b[k][i] ? m_a[k][i] - m_b[k][i] : m_b[k][i] - m_a[k][i];
      }
    }
    return sum;
  }

 private:
  uint32_t m_a[6][kLumaBins];
  uint32_t m_b[6][kLumaBins];
  uint64_t m_changed = 0;
};

DcCounts CountPlain(const uint8_t* a, const uint8_t* b, uint32_t sequences) {
  HistogramAccumulator accumulator;
  DcCounts counts;
  WalkVideoBlocks(
      a, b, sequences, &counts, [&](const uint8_t* pa, const uint8_t* pb) { accumulator.Add(pa, pb); }, [] {});
  counts.changed = accumulator.Changed();
  counts.distance = accumulator.Distance();
  return counts;
}

}  // namespace

void InitDcDifferencePlain(Kernels& k) { k.dcDifference = CountPlain; }

}  // namespace qel::dvengine::dsp
