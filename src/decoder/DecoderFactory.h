// DecoderFactory.h - the factory behind QelCreateDvAviDecode, with the codec
// instance as an input, for callers inside the library's build (tests hand
// it a codec double).
#ifndef QEL_DECODER_DECODER_FACTORY_H
#define QEL_DECODER_DECODER_FACTORY_H

#include <cstdint>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "recording/ByteSource.h"

namespace qel::decoder {

// Opens a decoder on path as QelCreateDvAviDecode does, using `engine` in
// place of a new instance of the codec (null: a new instance). The decoder
// owns engine from this call on and calls its Release when it ends, also when
// the open fails; engine must not be given to another decoder.
[[nodiscard]] uint32_t CreateDecoder(CQelDvAviDecode** out, const wchar_t* path, const QEL_OPEN_MODE& mode,
                                     IQelDvEngine* engine);

// The same on a byte source of the caller's in place of a file (a plugin
// reading through its upstream element): every read of the decoder goes
// through `source`, which must outlive the decoder. The decoder has no path,
// so a scene detection started on it fails (SCENE_ERR_FAILED); everything
// else behaves as on a file of the same bytes.
[[nodiscard]] uint32_t CreateDecoderOnSource(CQelDvAviDecode** out, qel::recording::IByteSource& source,
                                             IQelDvEngine* engine);

}  // namespace qel::decoder

#endif  // QEL_DECODER_DECODER_FACTORY_H
