// CodecDoubleDecoder.h - decoders opened through the library's factory with
// a codec double (ScriptedDvEngine) in place of the real codec, and a holder
// that releases them.
//
// Header only: the support library does not link the engine; a test program
// that includes this links qel_engine_static.
//
// Ownership: the decoder calls the double's Release() when it ends, which
// only counts, so a double that the test owns must outlive the decoder.
#ifndef QEL_TESTS_SUPPORT_CODEC_DOUBLE_DECODER_H
#define QEL_TESTS_SUPPORT_CODEC_DOUBLE_DECODER_H

#include <cstdint>
#include <string>

#include "QelDvAviDecode.h"
#include "decoder/DecoderFactory.h"

namespace qel::test {

// A decoder opened on path with `engine` as its codec (null: the real one);
// null, with *result holding the factory's code, when opening fails.
inline CQelDvAviDecode* OpenWithCodec(const std::wstring& path, IQelDvEngine* engine, uint32_t* result = nullptr) {
  CQelDvAviDecode* decoder = nullptr;
  const QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  const uint32_t r = qel::decoder::CreateDecoder(&decoder, path.c_str(), mode, engine);
  if (result) *result = r;
  return decoder;
}

// A decoder released when the scope ends (after the engine it uses, when
// declared after it).
class ScopedDecoder {
 public:
  explicit ScopedDecoder(CQelDvAviDecode* decoder = nullptr) : m_p(decoder) {}
  ~ScopedDecoder() {
    if (m_p) m_p->Release();
  }
  ScopedDecoder(const ScopedDecoder&) = delete;
  ScopedDecoder& operator=(const ScopedDecoder&) = delete;
  void Reset(CQelDvAviDecode* decoder) {
    if (m_p) m_p->Release();
    m_p = decoder;
  }
  CQelDvAviDecode* get() const { return m_p; }
  CQelDvAviDecode* operator->() const { return m_p; }
  CQelDvAviDecode& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  CQelDvAviDecode* m_p;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_CODEC_DOUBLE_DECODER_H
