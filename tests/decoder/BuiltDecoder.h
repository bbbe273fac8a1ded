// BuiltDecoder.h - a decoder on a file that AviBuilder wrote into a
// temporary folder, with the scripted codec installed in place of the real
// one. The builder's default frames carry the tags the codec double reads.
#ifndef QEL_TESTS_DECODER_BUILT_DECODER_H
#define QEL_TESTS_DECODER_BUILT_DECODER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/AviBuilder.h"
#include "support/CodecDoubleDecoder.h"
#include "support/ScriptedDvEngine.h"
#include "support/TempFile.h"

namespace qel::test {

class BuiltDecoder {
 public:
  // Writes the file and opens a decoder on it; false (with a test failure)
  // when either fails. The codec describes frames as `info`.
  bool Open(const AviLayout& layout, const DV_FRAME_INFO& info) {
    engine.SetFrameInfo(info);
    const auto path = dir.File("built.avi");
    if (!AviBuilder(layout).WriteToFile(Wide(path), &build)) {
      ADD_FAILURE() << "the builder could not write the file";
      return false;
    }
    uint32_t result = 0;
    decoder.Reset(OpenWithCodec(Wide(path), &engine, &result));
    if (!decoder) ADD_FAILURE() << "open failed: 0x" << std::hex << result;
    return static_cast<bool>(decoder);
  }

  // GetMediaInfo; the record, or null. The caller releases it.
  QEL_MEDIA_INFO* Describe() {
    QEL_MEDIA_INFO* info = reinterpret_cast<QEL_MEDIA_INFO*>(0x10);
    EXPECT_EQ(decoder->GetMediaInfo(&info), DVAVI_OK);
    return info;
  }

  // Describes and releases the record; true when a record came.
  bool DescribeOk() {
    QEL_MEDIA_INFO* info = Describe();
    decoder->ReleaseMediaInfo(info);
    return info != nullptr;
  }

  CQelDvAviDecode& operator*() { return *decoder; }
  CQelDvAviDecode* operator->() { return decoder.get(); }

  TempDir dir{"qel-decoder"};
  ScriptedDvEngine engine;  // outlives the decoder (declared before it)
  AviBuildInfo build;
  ScopedDecoder decoder;
};

// Layouts of the two kinds, 625/50 unless told.
inline AviLayout KindLayout(AviKind kind, uint32_t frames, DvSystem system) {
  AviLayout l;
  l.kind = kind;
  l.system = system;
  l.frameCount = frames;
  return l;
}
inline AviLayout Type1Layout(uint32_t frames, DvSystem system = DvSystem::System625_50) {
  return KindLayout(AviKind::Type1, frames, system);
}
inline AviLayout Type2Layout(uint32_t frames, DvSystem system = DvSystem::System625_50) {
  return KindLayout(AviKind::Type2, frames, system);
}

}  // namespace qel::test

#endif  // QEL_TESTS_DECODER_BUILT_DECODER_H
