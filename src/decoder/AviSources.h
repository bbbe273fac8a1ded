// AviSources.h - a DV AVI reader as the source of stored frames and of the
// separate PCM stream. Each view borrows the reader, which must outlive it;
// the reader's reads take its own lock.
#ifndef QEL_DECODER_AVI_SOURCES_H
#define QEL_DECODER_AVI_SOURCES_H

#include <cstdint>

#include "avi/read/CDvAviReader.h"
#include "dv/StoredFrames.h"

namespace qel::decoder {

class AviStoredFrames final : public dv::IStoredFrames {
 public:
  explicit AviStoredFrames(CDvAviReader& reader) : m_reader(reader) {}
  uint32_t Count() const override { return m_reader.GetFrameCount(); }
  uint32_t ChunkBytes() const override { return m_reader.GetFrameSize(); }
  bool Read(uint32_t index, void* buffer) override { return m_reader.ReadFrameChunk(index, buffer); }

 private:
  CDvAviReader& m_reader;
};

class AviStoredPcm final : public dv::IStoredPcm {
 public:
  explicit AviStoredPcm(CDvAviReader& reader) : m_reader(reader) {}
  uint64_t SampleCount() const override { return m_reader.GetAudioSampleCount(); }
  bool Read(uint64_t first, uint64_t* count, void* buffer) override {
    return m_reader.ReadAudioSamples(first, count, buffer);
  }

 private:
  CDvAviReader& m_reader;
};

// PCM stream k + 1 of a type-2 file (k counts the streams after the first).
class AviFurtherPcm final : public dv::IStoredPcm {
 public:
  AviFurtherPcm(CDvAviReader& reader, uint32_t k) : m_reader(reader), m_k(k) {}
  uint64_t SampleCount() const override { return m_reader.GetFurtherPcmSampleCount(m_k); }
  bool Read(uint64_t first, uint64_t* count, void* buffer) override {
    return m_reader.ReadFurtherPcmSamples(m_k, first, count, buffer);
  }

 private:
  CDvAviReader& m_reader;
  uint32_t m_k;
};

}  // namespace qel::decoder

#endif  // QEL_DECODER_AVI_SOURCES_H
