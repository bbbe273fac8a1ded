// ColourConvertSse2.cpp - the vector converters with SSE2, and the same
// with SSSE3's byte shuffle packing the 3-byte formats.
#include "dsp/DvDspInit.h"

#if defined(QEL_DSP_X86)
#include "dsp/ColourVectors.h"

namespace qel::dvengine::dsp {
namespace {

template <uint32_t F, Store3Fn Store3>
void Add(Kernels& k) {
  k.convert[F - 1][kLayout411] = ConvertVector<F, 4, 1, Store3>;
  k.convert[F - 1][kLayout420] = ConvertVector<F, 2, 2, Store3>;
}

}  // namespace

void InitConvertSse2(Kernels& k) {
  Add<DVVIDEO_FORMAT_BGR24, Store3Sse2>(k);
  Add<DVVIDEO_FORMAT_BGRA32, Store3Sse2>(k);
  Add<DVVIDEO_FORMAT_RGB24, Store3Sse2>(k);
  Add<DVVIDEO_FORMAT_YUY2, Store3Sse2>(k);
  Add<DVVIDEO_FORMAT_UYVY, Store3Sse2>(k);
  Add<DVVIDEO_FORMAT_GREY8, Store3Sse2>(k);
}

void InitConvertSsse3(Kernels& k) {
  Add<DVVIDEO_FORMAT_BGR24, Store3Ssse3>(k);
  Add<DVVIDEO_FORMAT_RGB24, Store3Ssse3>(k);
}

}  // namespace qel::dvengine::dsp
#else
namespace qel::dvengine::dsp {
void InitConvertSse2(Kernels&) {}
void InitConvertSsse3(Kernels&) {}
}  // namespace qel::dvengine::dsp
#endif
