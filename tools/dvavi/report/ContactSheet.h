// ContactSheet.h - the picture of `dvavi sheet`: a title, then one
// thumbnail per scene in rows, each with its frame number, time, time code
// and recording date below.
#ifndef DVAVI_CONTACT_SHEET_H
#define DVAVI_CONTACT_SHEET_H

#include "report/Picture.h"

#include <string>
#include <vector>

namespace qel::dvavi {

// Where everything goes, in pixels of the sheet.
struct SheetLayout {
  int count = 0;  // thumbnails
  int columns = 1;
  int rows = 0;
  int thumbWidth = 0;
  int thumbHeight = 0;
  int margin = 0;      // around everything
  int gap = 0;         // between cells
  int titleScale = 2;  // font scale of the title
  int labelScale = 2;  // font scale of the labels
  int titleHeight = 0;
  int labelHeight = 0;  // below each thumbnail
  int width = 0;
  int height = 0;

  int CellWidth() const { return thumbWidth; }
  int CellHeight() const { return thumbHeight + labelHeight; }
  // Top-left corner of thumbnail i (row by row).
  int ThumbX(int i) const { return margin + (i % columns) * (CellWidth() + gap); }
  int ThumbY(int i) const { return margin + titleHeight + (i / columns) * (CellHeight() + gap); }
};

// count > 0 thumbnails of thumbWidth x thumbHeight in at most `columns`
// columns (fewer when there are fewer thumbnails).
SheetLayout LayoutSheet(int count, int columns, int thumbWidth, int thumbHeight);

struct SheetEntry {
  RgbPicture thumb;  // already at the layout's thumbnail size
  std::string line1;  // e.g. "frame 15"
  std::string line2;  // e.g. "00:00.600"
  std::string line3;  // the time code, e.g. "TC 00:01:02:03"; may be empty
  std::string line4;  // the recording date and time, e.g. "2024-07-08 19:55:58"; may be empty
};

// Draws the sheet; entries.size() must be layout.count. A label line too
// wide for the thumbnail at the label scale is drawn at half that scale.
RgbPicture ComposeSheet(const SheetLayout& layout, const std::string& title, const std::vector<SheetEntry>& entries);

}  // namespace qel::dvavi

#endif  // DVAVI_CONTACT_SHEET_H
