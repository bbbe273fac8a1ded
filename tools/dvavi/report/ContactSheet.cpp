/*
 * Turns a count and a thumbnail size into a grid, then paints the title and captioned thumbnails
 * into one picture from it. LayoutSheet does the arithmetic once; ComposeSheet and the layout's
 * own ThumbX and ThumbY only read the result. A layout must therefore be filled by LayoutSheet
 * before anything is drawn with it.
 */
#include "report/ContactSheet.h"

#include <algorithm>

namespace qel::dvavi {
namespace {

const Rgb kBackground{32, 32, 36};
const Rgb kFrameBorder{90, 90, 96};
const Rgb kTitleText{240, 240, 240};
const Rgb kFrameText{240, 240, 240};
const Rgb kTimeText{150, 200, 255};
const Rgb kDateText{255, 214, 140};

}  // namespace

SheetLayout LayoutSheet(int count, int columns, int thumbWidth, int thumbHeight) {
  SheetLayout l;
  l.count = count;
  // The outer max keeps one column even for a count of 0, since columns is a divisor here and in
  // ThumbX and ThumbY.
  l.columns = std::max(1, std::min(columns, count));
  // Rounds up: 7 thumbnails in 3 columns give (7 + 2) / 3 = 3 rows.
  l.rows = (count + l.columns - 1) / l.columns;
  l.thumbWidth = thumbWidth;
  l.thumbHeight = thumbHeight;
  l.margin = 16;
  l.gap = 16;
  l.titleHeight = TextLineHeight(l.titleScale) + 12;
  // The 6 pixels and four lines are counted out again in ComposeSheet's textY; change both
  // together.
  l.labelHeight = 6 + 4 * TextLineHeight(l.labelScale);
  l.width = 2 * l.margin + l.columns * l.CellWidth() + (l.columns - 1) * l.gap;
  l.height = 2 * l.margin + l.titleHeight + l.rows * l.CellHeight() + (l.rows - 1) * l.gap;
  return l;
}

RgbPicture ComposeSheet(const SheetLayout& layout, const std::string& title, const std::vector<SheetEntry>& entries) {
  RgbPicture sheet(layout.width, layout.height, kBackground);
  const int textWidth = layout.width - 2 * layout.margin;
  DrawText(sheet, layout.margin, layout.margin, FitText(title, layout.titleScale, textWidth), layout.titleScale,
           kTitleText);
  // The smaller count keeps the index inside entries and each cell inside the sheet.
  const int count = std::min<int>(layout.count, static_cast<int>(entries.size()));
  for (int i = 0; i < count; ++i) {
    const int x = layout.ThumbX(i), y = layout.ThumbY(i);
    // Painted before the thumbnail, which covers all but a one-pixel rim.
    FillRect(sheet, x - 1, y - 1, layout.thumbWidth + 2, layout.thumbHeight + 2, kFrameBorder);
    CopyPicture(sheet, entries[i].thumb, x, y);
    const int lineHeight = TextLineHeight(layout.labelScale);
    const std::string* lines[] = {&entries[i].line1, &entries[i].line2, &entries[i].line3, &entries[i].line4};
    const Rgb colours[] = {kFrameText, kTimeText, kTimeText, kDateText};
    for (int k = 0; k < 4; ++k) {
      const int textY = y + layout.thumbHeight + 6 + k * lineHeight;
      // At label scale 1 halving would give 0, so the scale stays and FitText alone deals with the
      // width.
      const int scale = TextWidth(*lines[k], layout.labelScale) <= layout.thumbWidth || layout.labelScale < 2
                            ? layout.labelScale
                            : layout.labelScale / 2;
      DrawText(sheet, x, textY + (layout.labelScale - scale) * 3,
               FitText(*lines[k], scale, layout.thumbWidth), scale, colours[k]);
    }
  }
  return sheet;
}

}  // namespace qel::dvavi
