// DcDifference.h - the walk over two frames' video blocks that both forms
// of the DC counts share (inside the dsp folder only).
#ifndef QEL_DVENGINE_DSP_DC_DIFFERENCE_H
#define QEL_DVENGINE_DSP_DC_DIFFERENCE_H

#include <cstdint>

#include "dif/DifFrame.h"
#include "dif/VideoDifBlock.h"
#include "difference/DvFrameDifference.h"
#include "dsp/DvDsp.h"

namespace qel::dvengine::dsp {
namespace {

constexpr uint32_t kLumaBins = 64;
constexpr uint32_t kChromaBins = 32;
// ID and STA of a video block in its place, as one masked word: STA
// (byte 3 b7..b4) 0000, neither concealed nor in error.
constexpr uint32_t kVideoIdMask = kDifIdMask | 0xF0000000u;

// One pass over the blocks of both frames: every intact macroblock pair is
// handed to add(pa, pb), and flush() follows the video blocks of each DIF
// sequence.
template <typename Add, typename Flush>
void WalkVideoBlocks(const uint8_t* a, const uint8_t* b, uint32_t sequences, DcCounts* counts, Add&& add,
                     Flush&& flush) {
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    counts->misplacedA += CountMisplacedOtherBlocks(a, seq);
    counts->misplacedB += CountMisplacedOtherBlocks(b, seq);
    const uint32_t sequenceId = DifSequenceId(seq);
    for (uint32_t group = 0; group < kAudioBlocksPerSequence; ++group) {
      // An audio block, then 15 video blocks.
      const size_t first = VideoBlockOffset(seq, 15 * group);
      for (uint32_t j = 0; j < 15; ++j) {
        const uint8_t* pa = a + first + kDifBlockSize * j;
        const uint8_t* pb = b + first + kDifBlockSize * j;
        const uint32_t expected = DifIdWord(kSectionVideo, 15 * group + j) | sequenceId;
        const uint32_t idA = LoadIdWord(pa), idB = LoadIdWord(pb);
        // Left out: a block not in its place, or one whose STA flags an error.
        if (((idA & kVideoIdMask) ^ expected) | ((idB & kVideoIdMask) ^ expected)) {
          counts->misplacedA += (idA & kDifIdMask) != expected;
          counts->misplacedB += (idB & kDifIdMask) != expected;
          continue;
        }
        ++counts->macroblocks;
        add(pa, pb);
      }
    }
    flush();
  }
}

}  // namespace
}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_DC_DIFFERENCE_H
