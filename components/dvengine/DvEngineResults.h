// DvEngineResults.h - result codes of the QelDvEngine codec.
//
// 0 is success. The codec's failures are 0x8400xxxx, apart from the
// library's own 0x0001xxxx and 0x8x000000 ranges, so a host that receives a
// code passed through by the decoder can tell whose it is.
#ifndef QEL_DVENGINE_RESULTS_H
#define QEL_DVENGINE_RESULTS_H

#include <cstdint>

enum : uint32_t {
  DVENGINE_OK = 0,
  DVENGINE_E_ARGUMENT = 0x84000001u,      // a null pointer or an impossible value
  DVENGINE_E_NOTDV = 0x84000002u,         // the bytes are no DV frame of a known kind
  DVENGINE_E_SYSTEM = 0x84000003u,        // the frame is of the other system than the one given
  DVENGINE_E_FORMAT = 0x84000004u,        // unknown output format code or flags
  DVENGINE_E_SPACE = 0x84000005u,         // the destination is too small; nothing written
  DVENGINE_E_NOAUDIO = 0x84000006u,       // no valid AAUX source pack, or no such stream
  DVENGINE_E_AUDIODAMAGED = 0x84000007u,  // the audio blocks of the stream are damaged
  DVENGINE_E_AUDIOFORMAT = 0x84000008u,   // audio coding the codec does not decode
  DVENGINE_E_NOMEMORY = 0x84000009u,
  DVENGINE_E_QUERY = 0x8400000Au,         // a QueryFrame check failed (see QueryFrame)
  DVENGINE_E_NOTIMPL = 0x840000FFu,
};

#endif  // QEL_DVENGINE_RESULTS_H
