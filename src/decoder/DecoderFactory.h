// DecoderFactory.h - the factory behind QelCreateDvAviDecode, with the codec
// instance as an input, for callers inside the library's build (tests hand
// it a codec double).
#ifndef QEL_DECODER_DECODER_FACTORY_H
#define QEL_DECODER_DECODER_FACTORY_H

#include <cstdint>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"

namespace qel::decoder {

// Opens a decoder on path as QelCreateDvAviDecode does, using `engine` in
// place of a new instance of the codec (null: a new instance). The decoder
// owns engine from this call on and calls its Release when it ends, also when
// the open fails; engine must not be given to another decoder.
[[nodiscard]] uint32_t CreateDecoder(CQelDvAviDecode** out, const wchar_t* path, const QEL_OPEN_MODE& mode,
                                     IQelDvEngine* engine);

}  // namespace qel::decoder

#endif  // QEL_DECODER_DECODER_FACTORY_H
