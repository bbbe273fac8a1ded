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
  // Reads what the source stores for frame `index`: *stored becomes its
  // size (ChunkBytes(), or the other DV system's frame size for a chunk of
  // that size), and its first min(*stored, room) bytes go to buffer, which
  // has room for `room`. False for an index not below Count() and for any
  // failed or short read: a partial frame is never reported as read; false
  // too, before anything is written to buffer, when it stores fewer than
  // `least` bytes. Nothing here cuts or pads: that rule is ReadStoredFrame's
  // below.
  [[nodiscard]] virtual bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) = 0;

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
// (room for frameBytes), for decoding: a frame stored larger than
// frameBytes (a 525/60 frame in 144000-byte chunks) gives its first
// frameBytes bytes, a smaller one (a frame of the other system's size, one
// stored cut short) is followed by zeros, which the codec takes as lost
// blocks. 0, or DVAVI_E_READ when the frame cannot be read, lies outside
// 0 to Count() - 1 (checked on the 64-bit number) or frameBytes is 0.
[[nodiscard]] uint32_t ReadStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes);

// ReadStoredFrame for the stored frame itself, byte for byte: a frame
// stored in fewer than frameBytes bytes is not stored whole and is refused
// (DVAVI_E_READ, buffer untouched) rather than padded with bytes the file
// does not hold; one stored in more is refused too (its first frameBytes
// bytes may be in buffer) unless the source stores every frame in chunks of
// that size.
[[nodiscard]] uint32_t ReadWholeStoredFrame(IStoredFrames& frames, int64_t frame, void* buffer, uint32_t frameBytes);

}  // namespace qel::dv

#endif  // QEL_DV_STORED_FRAMES_H
