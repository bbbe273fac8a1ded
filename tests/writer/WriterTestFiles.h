// WriterTestFiles.h - what the writer's tests feed it and how they look at
// what it wrote: sinks in memory (one that fails after a byte budget, as a
// full disk does), the frames and PCM of a test file, and an independent
// walk of a written AVI's indexes that reads every stream's data back.
#ifndef QEL_TESTS_WRITER_WRITER_TEST_FILES_H
#define QEL_TESTS_WRITER_WRITER_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "avi/write/AviByteSink.h"
#include "avi/write/CDvAviWriter.h"

namespace qel::test::writer {

// Keeps every byte; fails, like a full disk, once more than `budget` bytes
// were appended or overwritten in all, or at Complete when told to.
class MemorySink : public qel::avi::writer::IAviByteSink {
 public:
  explicit MemorySink(uint64_t budget = UINT64_MAX, bool failComplete = false)
      : m_budget(budget), m_failComplete(failComplete) {}
  bool Append(const void* data, size_t size) override;
  bool Overwrite(uint64_t pos, const void* data, size_t size) override;
  uint64_t Size() const override { return bytes.size(); }
  bool Complete() override;
  uint32_t LastError() const override { return m_error; }

  std::vector<uint8_t> bytes;
  bool completed = false;
  uint64_t appendCalls = 0;

 private:
  bool Spend(size_t size);
  uint64_t m_budget;
  bool m_failComplete;
  uint32_t m_error = 0;
};

// One test recording: its frames and the PCM of each stream per frame.
struct TestContent {
  bool is625_50 = true;
  uint32_t frames = 6;
  std::vector<qel::avi::writer::PcmStreamFormat> audio;

  uint32_t FrameSize() const { return DvStoredFrameSize(is625_50); }
  std::vector<uint8_t> Frame(uint32_t i) const;
  // Samples of stream s that go with frame i: the DV pattern at 48 kHz.
  uint32_t SamplesOf(uint32_t i) const;
  std::vector<uint8_t> Pcm(uint32_t stream, uint32_t frame) const;
  std::vector<uint8_t> AllFrames() const;
  std::vector<uint8_t> AllPcm(uint32_t stream) const;
};

// Begins, adds every frame with its PCM, finishes; the first failure.
qel::avi::writer::WriterResult WriteContent(const TestContent& content,
                                            const qel::avi::writer::DvAviWriterSettings& settings,
                                            qel::avi::writer::IAviByteSink& sink);

// A written AVI read through its own indexes, without the library's reader.
struct WalkedAvi {
  bool ok = false;
  std::string error;
  uint32_t riffChunks = 0;      // "AVI " and "AVIX"
  uint32_t streams = 0;         // "strl" lists
  bool hasIdx1 = false;
  bool hasOpenDml = false;      // an "indx" per stream
  uint32_t dmlhFrames = 0;
  uint32_t avihFrames = 0;
  std::vector<uint32_t> strhLength;
  // Per stream, the chunks' data in index order, end to end.
  std::vector<std::vector<uint8_t>> idx1Data;
  std::vector<std::vector<uint8_t>> openDmlData;
  std::vector<uint32_t> idx1Chunks, openDmlChunks;
};
WalkedAvi WalkAvi(const std::vector<uint8_t>& file);

}  // namespace qel::test::writer

#endif  // QEL_TESTS_WRITER_WRITER_TEST_FILES_H
