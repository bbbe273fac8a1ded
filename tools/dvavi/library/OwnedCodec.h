// OwnedCodec.h - a codec instance of dvavi's own (CreateQelDvEngine), which
// is released, not deleted, when its holder goes.
#ifndef DVAVI_OWNED_CODEC_H
#define DVAVI_OWNED_CODEC_H

#include <memory>

#include "QelDvEngine.h"

namespace qel::dvavi {

struct CodecRelease {
  void operator()(IQelDvEngine* codec) const { codec->Release(); }
};
using OwnedCodec = std::unique_ptr<IQelDvEngine, CodecRelease>;

}  // namespace qel::dvavi

#endif  // DVAVI_OWNED_CODEC_H
