// DvFrameInfo.h - the description of a DV frame that GetFrameInfo hands out
// (the field meanings are documented in CQelDvEngine.h).
#ifndef QEL_DVENGINE_DV_FRAME_INFO_H
#define QEL_DVENGINE_DV_FRAME_INFO_H

#include <cstdint>

#include "QelDvEngine.h"

namespace qel::dvengine {

// `frame` is a 144000-byte buffer; a 525/60 frame is read in its first
// 120000 bytes only. DVENGINE_OK with *info filled, or DVENGINE_E_NOTDV
// with *info untouched.
[[nodiscard]] uint32_t DescribeFrame(const uint8_t* frame, DV_FRAME_INFO* info);

// QueryFrame's checks; `frame` holds a frame of the given system.
[[nodiscard]] uint32_t QueryFrameProperty(const uint8_t* frame, uint32_t query, uint32_t argument, bool is625_50);

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_DV_FRAME_INFO_H
