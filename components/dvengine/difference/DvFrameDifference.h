// DvFrameDifference.h - how unlike two DV frames are, without decoding them.
//
// The DC coefficient of every 8x8 block sits at a fixed place (IEC 61834-2
// video DIF block: 9 bits at the start of each block area) and equals twice
// the block's mean minus 128, so the DC values of a frame are a thumbnail of
// it. Two frames are compared macroblock by macroblock (the same DIF block
// of the same DIF sequence is the same place in the picture) on the six DC
// values (four luma, Cr, Cb):
//   changed = share of blocks whose DC moved by more than kDcChangeThreshold;
//   spread  = half the L1 distance of the DC histograms (luma 64 bins, each
//             chroma 32), weighted by block counts;
//   difference = 500000 x changed + 500000 x spread, 0 .. kDifferenceScale.
// Macroblocks whose DIF block ID is wrong or whose STA flags an error in
// either frame are left out. A new recording between the frames - the
// recording date/time (VAUX 0x62/0x63, AAUX 0x52/0x53 or subcode) going back
// or forward by more than a second, the REC ST flag of the VSC or ASC pack
// turning on, or a change of the frame's kind - gives
// kDifferenceNewRecording.
#ifndef QEL_DVENGINE_DV_FRAME_DIFFERENCE_H
#define QEL_DVENGINE_DV_FRAME_DIFFERENCE_H

#include <cstdint>

namespace qel::dvengine {

constexpr uint32_t kDifferenceScale = 1000000;
// The largest difference. Not 0xFFFFFFFF: a scan that compares a difference
// with twice the one before in 32 bits must not see that double wrap round.
constexpr uint32_t kDifferenceNewRecording = 0x7FFFFFFF;
// In DC units (2 per grey level): 8 grey levels of an 8x8 block's mean.
constexpr int32_t kDcChangeThreshold = 16;

// Writes the difference of frames a and b (m_frameSize bytes of the given
// system) to *difference: DVENGINE_OK; or 0 and DVENGINE_E_NOTDV /
// DVENGINE_E_SYSTEM when either frame is no DV frame of that system.
[[nodiscard]] uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50, uint32_t* difference);

namespace dsp {
struct Kernels;
}
// The same with the DC counts of a given kernel table (dsp/DvDsp.h); every
// table gives the same difference.
[[nodiscard]] uint32_t ComputeFrameDifference(const uint8_t* a, const uint8_t* b, bool is625_50,
                                              const dsp::Kernels& kernels, uint32_t* difference);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_FRAME_DIFFERENCE_H
