// ColourConvertPlain.cpp - the converters one sample at a time.
#include "dsp/ColourFixedPoint.h"
#include "dsp/DvDspInit.h"

namespace qel::dvengine::dsp {
namespace {

template <uint32_t F, uint32_t SX, uint32_t SY>
void ConvertPlain(const SampleRegion& s, uint8_t* dst, ptrdiff_t rowStep) {
  // The row number is made signed before the product, so a negative rowStep walks upwards through
  // memory from dst.
  for (uint32_t r = 0; r < s.height; ++r) ConvertRowPlain<F, SX, SY>(s, r, 0, dst + static_cast<ptrdiff_t>(r) * rowStep);
}

template <uint32_t F>
void Add(Kernels& k) {
  k.convert[F - 1][kLayout411] = ConvertPlain<F, 4, 1>;
  k.convert[F - 1][kLayout420] = ConvertPlain<F, 2, 2>;
}

}  // namespace

// Fills both layouts for all six formats. The SSSE3 and AVX2 initialisers replace only some RGB
// entries, so the others must already be set.
void InitConvertPlain(Kernels& k) {
  Add<DVVIDEO_FORMAT_BGR24>(k);
  Add<DVVIDEO_FORMAT_BGRA32>(k);
  Add<DVVIDEO_FORMAT_RGB24>(k);
  Add<DVVIDEO_FORMAT_YUY2>(k);
  Add<DVVIDEO_FORMAT_UYVY>(k);
  Add<DVVIDEO_FORMAT_GREY8>(k);
}

}  // namespace qel::dvengine::dsp
