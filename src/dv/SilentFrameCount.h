// SilentFrameCount.h - the samples of silence that stand for a DV frame
// whose audio cannot be decoded, so that the samples of the frames after it
// keep their places: one rule for every path that serves audio out of the
// frames.
#ifndef QEL_DV_SILENT_FRAME_COUNT_H
#define QEL_DV_SILENT_FRAME_COUNT_H

#include <cstdint>

#include "QelDvEngine.h"
#include "dv/DvStreamFormat.h"
#include "dv/StoredFrames.h"
#include "QelUtility.h"

namespace qel::dv {

// The counts of a stream's frames before the one the rule is asked about.
class IEarlierCounts {
 public:
  // The count of `frame` (0 <= frame), 0 when it is not known.
  [[nodiscard]] virtual uint32_t CountOf(int64_t frame) = 0;

 protected:
  ~IEarlierCounts() = default;
};

// A frame's samples of a stream as it recorded them: at its own rate, which
// is the stream's but for a recording of another format between the
// stream's (48 kHz sound among 32 kHz recordings).
struct RecordedCount {
  uint32_t samples = 0;
  uint32_t sampleRate = 0;  // Hz; 0: not known
};

// The rate at which the frame `bytes` records its sound (its AAUX source
// pack, first half before second), when that is one of DV's rates other
// than the stream's; else 0.
[[nodiscard]] uint32_t OtherRecordedRate(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream,
                                         const uint8_t* bytes);

// `samples` recorded at `from` Hz as the samples of the same time at `to`
// Hz, rounded to the nearest.
[[nodiscard]] constexpr int64_t SamplesAtRate(int64_t samples, uint32_t from, uint32_t to) {
  return from == 0 || from == to ? samples : (samples * to + from / 2) / from;
}

// The codec's count of the samples of `stream` (below 4) in the frame
// `bytes`, asked with the stream's own channels and rate: the codec's
// result; on 0, *counted holds the count. A frame that records at another
// of DV's rates is counted at its own and *counted is the samples of that
// time at the stream's rate. `recorded`, when given, receives the count and
// rate as recorded.
[[nodiscard]] uint32_t CountFrameSamples(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream,
                                         const uint8_t* bytes, uint32_t* counted, RecordedCount* recorded = nullptr);

// The count of frame `frame` of `stream` (below 4): its own source pack's
// when `bytes` (the frame, null when it could not be read) still has one;
// else, at 525/60 and 48 kHz, its place in the locked run 1600, 1602, 1602,
// 1602, 1602 (IEC 61834-4), told by the nearest of the five frames before
// it that holds 1600, or counted from the file's start when none of them is
// known to; else the stream's nominal count.
[[nodiscard]] uint32_t SilentFrameCount(IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream,
                                        int64_t frame, const uint8_t* bytes, IEarlierCounts& earlier);

// Earlier counts as the codec reads them from the stored frames (one read
// per frame asked about; a frame that cannot be read or counted is unknown).
// Frames and engine are borrowed.
class StoredFrameCounts final : public IEarlierCounts {
 public:
  StoredFrameCounts(IStoredFrames& frames, IQelDvEngine& engine, const DvStreamFormat& format, uint32_t stream)
      : m_frames(frames), m_engine(engine), m_format(format), m_stream(stream) {}
  uint32_t CountOf(int64_t frame) override;

 private:
  IStoredFrames& m_frames;
  IQelDvEngine& m_engine;
  const DvStreamFormat& m_format;
  const uint32_t m_stream;
  QelMemory m_buffer;
};

}  // namespace qel::dv

#endif  // QEL_DV_SILENT_FRAME_COUNT_H
