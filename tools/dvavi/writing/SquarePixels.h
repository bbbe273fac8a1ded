// SquarePixels.h - a DV picture scaled to square pixels, as it is shown: its
// width stretched or squeezed to the display aspect, its height kept.
//
// The scaling is libswscale's (Lanczos), which the native build links where
// it is installed; a build without it (the Windows one) has no square-pixel
// pictures and says so.
#ifndef DVAVI_SQUARE_PIXELS_H
#define DVAVI_SQUARE_PIXELS_H

#include "report/Picture.h"

namespace qel::dvavi {

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size of a whole DV picture in square pixels: 625/50 4:3 768 x 576,
// 16:9 1024 x 576; 525/60 4:3 640 x 480, 16:9 854 x 480 (853.3, made even).
PictureSize SquarePixelSize(bool is625_50, bool wide);

// Throws Failure saying so when this build cannot scale to square pixels;
// commands call it before any work.
void RequireSquarePixels();

// The picture scaled to width x height (both > 0). Throws Failure when the
// build has no scaler (as RequireSquarePixels) or the scaler fails.
RgbPicture ScaleToSquarePixels(const RgbPicture& picture, PictureSize size);

}  // namespace qel::dvavi

#endif  // DVAVI_SQUARE_PIXELS_H
