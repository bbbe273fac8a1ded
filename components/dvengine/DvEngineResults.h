// DvEngineResults.h - result codes of the QelDvEngine codec.
//
// 0 is success. The codec's failures are 0x8400xxxx and its warnings (data
// delivered, but not all of it) 0x0400xxxx, apart from the decoder library's
// own 0x0001xxxx and 0x8x000000 ranges, so a host that receives a code passed
// through by the decoder can tell whose it is. A failure comes with no data.
#ifndef QEL_DVENGINE_RESULTS_H
#define QEL_DVENGINE_RESULTS_H

#include <cstdint>

enum : uint32_t {
  DVENGINE_OK = 0,
  // DecodeAudio: the room given was smaller than the frame's samples; the
  // first samples, as many as fit, were written and the count says how many.
  DVENGINE_W_PARTIAL = 0x04000001u,
  // DecodeVideo: the picture is written, but damaged macroblocks (blocks not
  // of the video section, codes running past the block) were concealed.
  DVENGINE_W_CONCEALED = 0x04000002u,

  DVENGINE_E_ARGUMENT = 0x84000001u,      // a null pointer or an impossible value
  DVENGINE_E_NOTDV = 0x84000002u,         // the bytes are no DV25 frame of a known kind
  DVENGINE_E_SYSTEM = 0x84000003u,        // the frame is of the other system than the one given
  DVENGINE_E_FORMAT = 0x84000004u,        // unknown output format code or flags
  DVENGINE_E_SPACE = 0x84000005u,         // the destination is too small; nothing written
  DVENGINE_E_NOAUDIO = 0x84000006u,       // no valid AAUX source pack, or no such stream
  DVENGINE_E_AUDIODAMAGED = 0x84000007u,  // the audio blocks of the stream are damaged
  DVENGINE_E_AUDIOFORMAT = 0x84000008u,   // the frame's audio differs from the channels and rate asked for
  DVENGINE_E_NOMEMORY = 0x84000009u,
  DVENGINE_E_DAMAGED = 0x8400000Bu,       // blocks missing or flagged in error (QueryFrame)
  DVENGINE_E_NOTIMPL = 0x840000FFu,
};

#endif  // QEL_DVENGINE_RESULTS_H
