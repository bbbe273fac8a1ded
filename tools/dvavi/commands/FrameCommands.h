// FrameCommands.h - decoding one picture through GetVideoFrame, shared by
// `frame` and `sheet`.
#ifndef DVAVI_FRAME_COMMANDS_H
#define DVAVI_FRAME_COMMANDS_H

#include "library/DvAviFile.h"
#include "report/Picture.h"

#include <cstdint>

namespace qel::dvavi {

// Frame `frame` as 8-bit RGB, top-down; flags are the codec's picture flags
// (the DC picture). Throws Failure with the library's reason.
RgbPicture DecodeRgbPicture(CDvAviFile& file, int64_t frame, uint32_t flags);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_COMMANDS_H
