// SquarePixels.cpp - see SquarePixels.h.
#include "writing/SquarePixels.h"

#include "console/Failure.h"

#if defined(DVAVI_HAVE_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace qel::dvavi {

// The line count fixes the height and the display aspect the width: 576 x 4/3 = 768, 576 x 16/9 =
// 1024.
PictureSize SquarePixelSize(bool is625_50, bool wide) {
  if (is625_50) return wide ? PictureSize{1024, 576} : PictureSize{768, 576};
  return wide ? PictureSize{854, 480} : PictureSize{640, 480};
}

#if defined(DVAVI_HAVE_SWSCALE)

// Empty because the scaler is compiled in; commands can call it without knowing which build they
// are in.
void RequireSquarePixels() {}

RgbPicture ScaleToSquarePixels(const RgbPicture& picture, PictureSize size) {
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0) {
    throw Failure("cannot scale an empty picture to square pixels");
  }
  // Lanczos keeps a DV picture's detail; full chroma in and out, so that
  // RGB is scaled as RGB (no 4:2:2 step inside the scaler), and accurate
  // rounding.
  SwsContext* context =
      sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGB24, size.width, size.height, AV_PIX_FMT_RGB24,
                     SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                     nullptr);
  if (!context) throw Failure("the scaler (libswscale) refused the square-pixel size");
  RgbPicture out(size.width, size.height, Rgb{0, 0, 0});
  // The scaler takes up to four planes; packed RGB uses the first alone, with rows of width * 3
  // bytes and no padding.
  const uint8_t* source[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {picture.width * 3, 0, 0, 0};
  uint8_t* target[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {size.width * 3, 0, 0, 0};
  // The whole picture goes in as one slice starting at row 0, so a successful call returns the
  // full output height.
  const int rows = sws_scale(context, source, sourceStride, 0, picture.height, target, targetStride);
  // Freed before the result is checked, so that the throw below does not leak the context.
  sws_freeContext(context);
  if (rows != size.height) throw Failure("the scaler (libswscale) failed on the picture");
  return out;
}

#else

void RequireSquarePixels() {
  throw Failure("--square is not in this build of dvavi: it scales through libswscale, which this build has not");
}

RgbPicture ScaleToSquarePixels(const RgbPicture&, PictureSize) {
  // Throws in this build, so the empty picture below is not returned.
  RequireSquarePixels();
  return RgbPicture();
}

#endif

}  // namespace qel::dvavi
