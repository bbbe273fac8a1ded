// DvDsp.h - the codec's vector kernels, each beside its plain form, behind
// one table of function pointers.
//
// The plain form of a kernel is its definition: every vector form gives the
// same bytes, bit for bit, on any input its contract allows (the kernel test
// holds them to that on random input). The table in use is chosen once per
// process from what the processor has; QEL_DVENGINE_CPU=plain (or sse2,
// ssse3, avx2) caps it, and tests may cap it with SetCpuLevel.
#ifndef QEL_DVENGINE_DSP_DV_DSP_H
#define QEL_DVENGINE_DSP_DV_DSP_H

#include <cstddef>
#include <cstdint>

namespace qel::dvengine::dsp {

// Instruction sets a kernel may use, each including the ones before.
enum class CpuLevel : uint8_t { kPlain, kSse2, kSsse3, kAvx2 };
constexpr uint32_t kCpuLevels = 4;
const char* CpuLevelName(CpuLevel level);

// Luma samples of a region with their chroma, SX luma columns and SY luma
// rows per chroma sample (4 x 1 for 4:1:1, 2 x 2 for 4:2:0).
struct SampleRegion {
  const uint8_t* y;
  uint32_t yStride;
  const uint8_t* cb;
  const uint8_t* cr;
  uint32_t chromaStride;
  uint32_t width;   // a multiple of SX and of 2
  uint32_t height;  // a multiple of SY
};

// Converts a region into one packed format of QelDvEngine.h (BGR24 ..
// GREY8), BT.601 studio range to full range in 16-bit arithmetic with 5
// fractional bits. dst: the region's top-left pixel; rowStep: bytes from a
// row to the one below (negative for bottom-up pictures). Reads only the
// region's samples, writes only its pixels.
using ConvertFn = void (*)(const SampleRegion& src, uint8_t* dst, ptrdiff_t rowStep);

// Inverse DCT of one block (video/DvIdct.h states the transforms).
using IdctFn = void (*)(const int16_t coef[64], uint8_t* dst, ptrdiff_t stride);

// 16-bit audio: `slots` big-endian samples of the left and the right
// channel's block, the error code 0x8000 made 0, stored as pairs
// out[2 stride s], out[2 stride s + 1] for s < slots. True when any of them
// held the error code.
using InterleaveFn = bool (*)(const uint8_t* left, const uint8_t* right, uint32_t slots, uint32_t stride,
                              int16_t* out);

// The DC counts of two frames of `sequences` DIF sequences, over the video
// blocks both carry intact (ID in its place, STA 0000): the blocks whose DC
// moved by more than difference/DvFrameDifference.h's threshold, and the L1
// distance of the DC histograms (luma 64 bins, summed over the four luma
// blocks; Cr, Cb 32 bins each). Every block of both frames is read.
struct DcCounts {
  uint32_t misplacedA = 0, misplacedB = 0;  // blocks whose ID is not that of their place
  uint32_t macroblocks = 0;                 // pairs counted
  uint64_t changed = 0;
  uint64_t distance = 0;
};
using DcDifferenceFn = DcCounts (*)(const uint8_t* a, const uint8_t* b, uint32_t sequences);

enum ChromaLayout : uint8_t { kLayout411, kLayout420, kChromaLayouts };
constexpr uint32_t kConvertFormats = 6;  // DVVIDEO_FORMAT_BGR24 (1) .. DVVIDEO_FORMAT_GREY8 (6)

struct Kernels {
  CpuLevel level = CpuLevel::kPlain;  // the highest level any of them uses
  IdctFn idct88 = nullptr;
  IdctFn idct248 = nullptr;
  ConvertFn convert[kConvertFormats][kChromaLayouts] = {};
  InterleaveFn interleaveStereo16 = nullptr;
  DcDifferenceFn dcDifference = nullptr;

  ConvertFn Converter(uint32_t format, ChromaLayout layout) const { return convert[format - 1][layout]; }
};

// What the processor runs (asked once per process).
CpuLevel DetectedCpuLevel();

// Every kernel in its best form up to `level` and the processor's own
// level. The tables live as long as the process.
const Kernels& KernelsFor(CpuLevel level);

// The table the codec uses: the processor's level capped by
// QEL_DVENGINE_CPU and by SetCpuLevel.
const Kernels& ActiveKernels();

// Caps the table the codec uses from now on (tests; safe while other
// threads decode: each call uses one table throughout).
void SetCpuLevel(CpuLevel level);

}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_DV_DSP_H
