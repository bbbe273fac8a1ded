// StoredFrames.h - where stored DV frames come from, for the frame, audio
// and scene code that does not care which kind of file holds them: every
// recording (recording/IStoredRecording.h: the AVI file, the raw DV stream)
// is one. Separate PCM audio of a file comes through IStoredPcm.
//
// Threads: one source serves one thread at a time unless its class says
// more (a recording's reads take its lock).
#ifndef QEL_DV_STORED_FRAMES_H
#define QEL_DV_STORED_FRAMES_H

#include <cstdint>

namespace qel::dv {

class IStoredFrames {
 public:
  // Frames the source holds, numbered from 0.
  [[nodiscard]] virtual uint32_t Count() const = 0;
  // Bytes of one frame as the source stores it.
  [[nodiscard]] virtual uint32_t ChunkBytes() const = 0;
  // Reads frame `index` (ChunkBytes() bytes) into buffer. False for an
  // index not below Count() and for any failed or short read: a partial
  // frame is never reported as read.
  [[nodiscard]] virtual bool Read(uint32_t index, void* buffer) = 0;

 protected:
  ~IStoredFrames() = default;
};

// A file's separate stream of PCM samples (a sample is all channels of one
// instant, BlockBytes() bytes).
class IStoredPcm {
 public:
  [[nodiscard]] virtual uint64_t SampleCount() const = 0;
  // Reads *count samples from sample `first` into buffer (room for *count
  // samples); *count becomes the samples read, fewer at the end of the
  // stream. False when a read fails.
  [[nodiscard]] virtual bool Read(uint64_t first, uint64_t* count, void* buffer) = 0;

 protected:
  ~IStoredPcm() = default;
};

// Reads stored frame `frame` as a frame of frameBytes bytes into buffer
// (room for frameBytes), for decoding: the source addresses frames by the
// low 32 bits of the number; a stored chunk larger than frameBytes (a
// 525/60 frame in 144000-byte chunks) gives its first frameBytes bytes, a
// smaller one (a frame stored cut short) is followed by zeros, which the
// codec takes as lost blocks. 0, or DVAVI_E_READ when the frame cannot be
// read or frameBytes is 0.
[[nodiscard]] uint32_t ReadStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes);

// ReadStoredFrame for the stored frame itself, byte for byte: a frame whose
// chunk is smaller than frameBytes is not stored whole and is refused
// (DVAVI_E_READ) rather than padded with bytes the file does not hold.
[[nodiscard]] uint32_t ReadWholeStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes);

}  // namespace qel::dv

#endif  // QEL_DV_STORED_FRAMES_H
