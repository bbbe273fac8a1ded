// Picture.h - an RGB picture in memory and the few drawing operations the
// contact sheet needs: area-average scaling, filled rectangles, copies and
// ASCII text in stb_easy_font's bitmap font.
#ifndef DVAVI_PICTURE_H
#define DVAVI_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct Rgb {
  uint8_t r, g, b;
};

// 8-bit R, G, B per pixel, rows top-down without padding.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes

  RgbPicture() = default;
  RgbPicture(int w, int h, Rgb fill);
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 3; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 3; }
};

// A picture of width x height whose every pixel is the mean of the source
// area it covers (the source may be larger or smaller). Both sizes > 0.
RgbPicture ScalePicture(const RgbPicture& source, int width, int height);

// Fills the rectangle, cut to the picture.
void FillRect(RgbPicture& picture, int x, int y, int width, int height, Rgb colour);

// Copies source with its top-left corner at (x, y), cut to the picture.
void CopyPicture(RgbPicture& target, const RgbPicture& source, int x, int y);

// Text in stb_easy_font's bitmap font, each font pixel drawn as scale x
// scale pixels, the top-left of the first line at (x, y). Characters outside
// printable ASCII are drawn as '?'.
void DrawText(RgbPicture& picture, int x, int y, const std::string& text, int scale, Rgb colour);
int TextWidth(const std::string& text, int scale);
int TextLineHeight(int scale);

// text, shortened with "..." at its end until it is at most maxWidth wide.
std::string FitText(const std::string& text, int scale, int maxWidth);

}  // namespace qel::dvavi

#endif  // DVAVI_PICTURE_H
