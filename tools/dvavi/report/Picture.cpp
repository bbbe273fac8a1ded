/*
 * Draws into RGB pictures whose rows lie packed without gaps: scaling by area average, filling and
 * copying rectangles, and setting text in a bitmap font. Text is first reduced to printable ASCII,
 * then turned by stb_easy_font into quads, and each quad is painted through FillRect, so text is
 * cut at the picture's edges just as rectangles are. Measuring and shortening text go through the
 * same reduction, so a measured width belongs to the characters that are drawn. The functions keep
 * no state of their own between calls.
 */
#include "report/Picture.h"

#include <algorithm>
#include <cmath>

#include <stb/stb_easy_font.h>

#include "QelUtf8.h"

namespace qel::dvavi {
namespace {

// stb_easy_font's vertex: x, y, z as floats, then RGBA bytes.
struct FontVertex {
  float x, y, z;
  unsigned char colour[4];
};
// DrawText hands the library a raw byte buffer and reads it back through this struct, so padding
// or another field would shift every vertex after the first.
static_assert(sizeof(FontVertex) == 16, "stb_easy_font writes 16-byte vertices");

// Printable ASCII only, so the font has a glyph for every character: one
// '?' for each other character and for each piece that is no UTF-8.
std::string PrintableAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  utf8::DecodeCodePoints(text.data(), text.size(), utf8::Policy::kReplace, [&out](char32_t c) {
    // The newline is kept because the font starts a new line on it; a tab or another control
    // character becomes '?'.
    out.push_back(c == U'\n' || (c >= 32 && c < 127) ? static_cast<char>(c) : '?');
  });
  return out;
}

}  // namespace

// The cast comes first so that the byte count is computed in size_t and not in int. Neither size
// may be negative, as it would convert to a huge count.
RgbPicture::RgbPicture(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
  }
}

// Maps each target pixel back to a rectangle of the source and averages what lies under it,
// weighted by overlap. Shrinking 5 columns to 2 gives sx = 2.5: target column 0 covers 0 to 2.5,
// so source columns 0 and 1 weigh 1 each and column 2 weighs 0.5.
RgbPicture ScalePicture(const RgbPicture& source, int width, int height) {
  RgbPicture out(width, height, Rgb{0, 0, 0});
  if (source.width <= 0 || source.height <= 0) return out;
  const double sx = static_cast<double>(source.width) / width;
  const double sy = static_cast<double>(source.height) / height;
  for (int y = 0; y < height; ++y) {
    const double top = y * sy, bottom = (y + 1) * sy;
    const int y0 = static_cast<int>(top);
    // The last row that the span touches: a bottom of 2.5 gives row 2, a bottom of exactly 2 gives
    // row 1. The limit keeps a bottom that rounding pushed past the source from reading beyond its
    // last row.
    const int y1 = std::min(source.height - 1, static_cast<int>(std::ceil(bottom)) - 1);
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < width; ++x) {
      const double left = x * sx, right = (x + 1) * sx;
      const int x0 = static_cast<int>(left);
      const int x1 = std::min(source.width - 1, static_cast<int>(std::ceil(right)) - 1);
      double sum[3] = {0, 0, 0};
      double area = 0;
      for (int v = y0; v <= std::max(y0, y1); ++v) {
        const double wy = std::min<double>(bottom, v + 1) - std::max<double>(top, v);
        const uint8_t* row = source.Row(v);
        for (int u = x0; u <= std::max(x0, x1); ++u) {
          const double w = wy * (std::min<double>(right, u + 1) - std::max<double>(left, u));
          if (w <= 0) continue;
          for (int c = 0; c < 3; ++c) sum[c] += w * row[u * 3 + c];
          area += w;
        }
      }
      // Dividing by the weight gathered, and not by sx * sy, keeps the mean right where the limits
      // above cut the span.
      for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<uint8_t>(area > 0 ? std::lround(sum[c] / area) : 0);
    }
  }
  return out;
}

void FillRect(RgbPicture& picture, int x, int y, int width, int height, Rgb colour) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // Right and bottom edges are exclusive. A negative start shortens the rectangle and does not
  // move it: x = -3 with width 10 fills columns 0 to 6. A rectangle wholly outside leaves the
  // loops nothing to do.
  const int x1 = std::min(picture.width, x + width), y1 = std::min(picture.height, y + height);
  for (int v = y0; v < y1; ++v) {
    uint8_t* row = picture.Row(v);
    for (int u = x0; u < x1; ++u) {
      row[u * 3] = colour.r;
      row[u * 3 + 1] = colour.g;
      row[u * 3 + 2] = colour.b;
    }
  }
}

void CopyPicture(RgbPicture& target, const RgbPicture& source, int x, int y) {
  for (int v = 0; v < source.height; ++v) {
    const int ty = y + v;
    if (ty < 0 || ty >= target.height) continue;
    // The source columns that land inside the target. With x = -5, a source 20 wide and a target
    // 10 wide, they are 5 up to but not including 15, and go to target columns 0 to 9.
    const int u0 = std::max(0, -x), u1 = std::min(source.width, target.width - x);
    if (u1 <= u0) continue;
    std::copy(source.Row(v) + u0 * 3, source.Row(v) + u1 * 3, target.Row(ty) + (x + u0) * 3);
  }
}

void DrawText(RgbPicture& picture, int x, int y, const std::string& text, int scale, Rgb colour) {
  std::string ascii = PrintableAscii(text);
  if (ascii.empty()) return;
  // About 270 bytes a character, as the font's documentation says; twice that.
  std::vector<FontVertex> vertices(ascii.size() * 40 + 64);
  const int quads = stb_easy_font_print(0, 0, &ascii[0], nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(FontVertex)));
  for (int q = 0; q < quads; ++q) {
    // Four vertices make a quad. Their bounding box is taken below, so the order of the corners
    // does not matter, and the vertex colour is ignored in favour of the caller's.
    const FontVertex* v = &vertices[static_cast<size_t>(q) * 4];
    float left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
    for (int k = 1; k < 4; ++k) {
      left = std::min(left, v[k].x), right = std::max(right, v[k].x);
      top = std::min(top, v[k].y), bottom = std::max(bottom, v[k].y);
    }
    // Both edges are rounded and the size is taken from their difference, so quads that share an
    // edge still meet after scaling.
    const int x0 = x + static_cast<int>(std::lround(left * scale));
    const int x1 = x + static_cast<int>(std::lround(right * scale));
    const int y0 = y + static_cast<int>(std::lround(top * scale));
    const int y1 = y + static_cast<int>(std::lround(bottom * scale));
    FillRect(picture, x0, y0, x1 - x0, y1 - y0, colour);
  }
}

int TextWidth(const std::string& text, int scale) {
  std::string ascii = PrintableAscii(text);
  if (ascii.empty()) return 0;
  // For text of several lines this is the width of the longest one.
  return stb_easy_font_width(&ascii[0]) * scale;
}

// The font itself moves down 12 units at a newline, so lines placed by this height match those
// DrawText breaks.
int TextLineHeight(int scale) { return 12 * scale; }

std::string FitText(const std::string& text, int scale, int maxWidth) {
  // Text that fits is returned untouched, with its UTF-8 intact; only a shortened text is reduced
  // to ASCII, where dropping one byte drops one whole character. If not even one character fits
  // beside the dots, the result is empty, without dots.
  if (TextWidth(text, scale) <= maxWidth) return text;
  std::string ascii = PrintableAscii(text);
  while (!ascii.empty() && TextWidth(ascii + "...", scale) > maxWidth) ascii.pop_back();
  return ascii.empty() ? std::string() : ascii + "...";
}

}  // namespace qel::dvavi
