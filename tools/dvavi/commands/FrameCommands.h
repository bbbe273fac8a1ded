// FrameCommands.h - decoding one picture through GetVideoFrame, shared by
// `frame` and `sheet`; the pixels' shape.
#ifndef DVAVI_FRAME_COMMANDS_H
#define DVAVI_FRAME_COMMANDS_H

#include "library/DvAviFile.h"
#include "report/Picture.h"
#include "writing/OutputFile.h"

#include <cstdint>

namespace qel::dvavi {

// Frame `frame` as 8-bit RGB, top-down; flags are the codec's picture flags
// (the DC picture). Throws Failure with the library's reason.
RgbPicture DecodeRgbPicture(CDvAviFile& file, int64_t frame, uint32_t flags);

// The shape of a DV picture's pixels in its display aspect, as the DV
// profiles give it: 625/50 16:15 (4:3) and 64:45 (16:9), 525/60 8:9 and
// 32:27.
PixelAspect DvPixelAspect(bool is625_50, bool wide);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_COMMANDS_H
