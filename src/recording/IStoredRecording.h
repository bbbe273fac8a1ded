// IStoredRecording.h - a recording as it is stored: its DV frames, the PCM
// streams it keeps beside them, how its chunks were found, and whether its
// sound travels in the frames. The AVI file (avi/read/CDvAviReader.h) and
// the raw DV stream (rawdv/CRawDvRecording.h) are the two kinds; the decoder
// and the scene scan see only this interface, and OpenRecording.h is the
// one place that tells the kinds apart.
//
// Threads: Read, ReadPcm, ReleaseHandle and ReopenHandle may be called from
// several threads; each recording holds a lock of its own around its byte
// source (recording/KeptSource.h), so a handle is never closed or replaced
// under a read. Everything else reads what the open set and takes no lock.
#ifndef QEL_RECORDING_ISTOREDRECORDING_H
#define QEL_RECORDING_ISTOREDRECORDING_H

#include <cstdint>

#include "dv/StoredFrames.h"

namespace qel::recording {

enum class RecordingKind : uint32_t {
  AviType1 = 1,  // one interleaved DV stream: the sound is in the frames
  AviType2 = 2,  // a DV video stream with separate PCM streams beside it
  RawDv = 3,     // DIF frames back to back, no container
};

// The kind of index the chunks are read through.
enum : uint32_t {
  kRecordingIndexNone = 0,
  kRecordingIndexIdx1 = 1,
  kRecordingIndexOpenDml = 2,
};

// How the chunks of a container, or the frames of a raw DV stream, were
// found when it was opened. A raw DV stream has no index and no chunks: it
// fills cutShort, bytesCrossed and the frame fields only, all 0 for a
// stream of whole frames back to back.
struct RECORDING_INDEX_REPORT {
  uint32_t fileIndexKind = kRecordingIndexNone;  // the video's own index, also when unused
  bool fileIndexUsed = false;    // false: every chunk was found by walking the data
  bool movieDataWalked = false;  // chunk headers of the data were read
  uint32_t videoEntriesDropped = 0;  // index entries that failed a check
  uint32_t audioEntriesDropped = 0;
  uint32_t videoChunksFound = 0;  // chunks the walk found that the index does not list
  uint32_t audioChunksFound = 0;
  bool cutShort = false;      // the file ends inside a chunk or a list, or with bytes of no whole frame
  uint64_t bytesCrossed = 0;  // bytes between chunks (raw DV: frames) that were none
  uint32_t framesCut = 0;     // raw DV: frames cut short by lost bytes, served concealed
  uint32_t framesDropped = 0; // raw DV: frame headers with too little after them to serve
  uint64_t trailingBytes = 0; // raw DV: bytes after the last frame
};

// The stored frames are the IStoredFrames face: Count(), ChunkBytes() and
// Read() of frame i, whose bytes are exactly what the recording holds for
// that frame (its size told), or false.
class IStoredRecording : public dv::IStoredFrames {
 public:
  virtual ~IStoredRecording() = default;

  [[nodiscard]] virtual RecordingKind Kind() const = 0;
  // True when the sound is read from inside the DV frames (a type-1 file, a
  // raw DV stream), false when it comes from PCM streams beside them.
  [[nodiscard]] bool SoundTravelsInFrames() const { return Kind() != RecordingKind::AviType2; }
  // A kRecordingIndex value: what the chunks are read through.
  [[nodiscard]] virtual uint32_t IndexType() const = 0;
  [[nodiscard]] virtual RECORDING_INDEX_REPORT IndexReport() const = 0;

  // PCM streams kept beside the frames, numbered from 0 below
  // PcmStreamCount(): 0 is the first audio stream of a type-2 file, 1 to 3
  // the ones after it. A numbered stream may still have no format (a header
  // without it), and then serves nothing.
  [[nodiscard]] virtual uint32_t PcmStreamCount() const = 0;
  // Copies the 40-byte wave format block of the stream; false without one.
  [[nodiscard]] virtual bool GetPcmFormat(uint32_t stream, void* waveFormatExtensible) const = 0;
  [[nodiscard]] virtual uint64_t PcmSampleCount(uint32_t stream) const = 0;
  // Reads *count sample frames from sample `first` into buffer (room for
  // *count x the block size); *count becomes the samples read, fewer at the
  // end of the stream. False when a read fails (*count 0), and without a
  // handle, a buffer or the stream (*count unchanged).
  [[nodiscard]] virtual bool ReadPcm(uint32_t stream, uint64_t first, uint64_t* count, void* buffer) = 0;

  // Closes the handle and keeps everything else; reads fail until
  // ReopenHandle, which opens the file again (true when a handle is held
  // afterwards).
  virtual void ReleaseHandle() = 0;
  [[nodiscard]] virtual bool ReopenHandle() = 0;
};

// PCM stream `stream` of a recording as a source of samples. Borrows the
// recording, which must outlive it.
class RecordingPcm final : public dv::IStoredPcm {
 public:
  RecordingPcm(IStoredRecording& recording, uint32_t stream) : m_recording(recording), m_stream(stream) {}
  uint64_t SampleCount() const override { return m_recording.PcmSampleCount(m_stream); }
  bool Read(uint64_t first, uint64_t* count, void* buffer) override {
    return m_recording.ReadPcm(m_stream, first, count, buffer);
  }

 private:
  IStoredRecording& m_recording;
  uint32_t m_stream;
};

}  // namespace qel::recording

#endif  // QEL_RECORDING_ISTOREDRECORDING_H
