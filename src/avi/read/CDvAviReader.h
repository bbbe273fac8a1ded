// CDvAviReader.h - the AVI recording: opens a DV AVI file by its long-path
// name, parses it (CAviStructure) and keeps one read handle
// (recording/KeptSource.h) for positioned reads of stored frames and of its
// PCM streams. OpenMemory does the same on a block of memory (tests,
// fuzzing). A file that is no DV AVI is refused; recording/OpenRecording.h
// then tries it as a raw DV stream.
//
// Open runs before any other thread can reach the reader, Close and the
// destructor after the last use. ReadChunk, ReadAudioSamples,
// ReadFurtherPcmSamples, ReleaseHandle and ReopenHandle may be called from
// several threads: all hold the kept source's lock while they use or change
// it, and the marks of checked chunks and the audio cursors are changed only
// inside it. The accessors read what Open set and take no lock.
#ifndef QEL_AVI_CDVAVIREADER_H
#define QEL_AVI_CDVAVIREADER_H

#include <cstdint>
#include <memory>

#include "recording/ByteSource.h"
#include "avi/read/CAviCheckedChunks.h"
#include "avi/read/CAviStructure.h"
#include "recording/IStoredRecording.h"
#include "recording/KeptSource.h"

class CDvAviReader final : public qel::recording::IStoredRecording {
 public:
  CDvAviReader();
  ~CDvAviReader() override;
  CDvAviReader(const CDvAviReader&) = delete;
  CDvAviReader& operator=(const CDvAviReader&) = delete;

  // path: fully qualified, zero-terminated. True when the file is a DV AVI
  // that was parsed and a read handle is held.
  [[nodiscard]] bool Open(const wchar_t* path);
  // The same on `size` bytes at `data`, which the caller keeps unchanged
  // until the reader is destroyed. ReleaseHandle and ReopenHandle stop and
  // resume the reads as they do for a file.
  [[nodiscard]] bool OpenMemory(const uint8_t* data, uint64_t size);
  // The same on the caller's source, which outlives the reader.
  [[nodiscard]] bool OpenSource(qel::recording::IByteSource& source);
  // Frees the path, closes the handle, deletes the lock and empties the
  // structure; the reader then only fails. A second Close does nothing more.
  void Close();
  // ReopenHandle opens the stored path again when no handle is held; true
  // when a handle is held afterwards. False after Close or a failed Open.
  // ReleaseHandle closes the handle and keeps everything else; reads fail
  // until ReopenHandle.

  uint32_t GetFrameCount() const { return m_structure.GetFrameCount(); }
  uint32_t GetFrameSize() const { return m_structure.GetFrameSize(); }
  uint64_t GetAudioSampleCount() const { return m_audioSampleCount; }
  // Copies the 40-byte wave format block of the audio stream.
  [[nodiscard]] bool GetAudioFormat(void* waveFormatExtensible) const;
  bool IsDvType1() const { return m_structure.IsDvType1(); }
  // 1: indexed by "idx1", 2: by OpenDML super indexes, 0: no stream read.
  uint32_t GetAviIndexType() const { return m_structure.GetAviIndexType(); }

  // Reads stored video chunk `frame`: *stored becomes the size its chunk
  // header gives, and its first min(*stored, room) bytes go to buffer. False
  // for a frame number not below GetFrameCount(), without a handle, when
  // positioning or reading fails, when the file ends inside what is read (a
  // truncated file), and when the chunk header before it is not the video
  // stream's with a DV frame size: a partial frame or other bytes are never
  // reported as read; false too, with buffer untouched, for a chunk of
  // fewer than `least` bytes. A chunk of the other system's frame size is
  // read in its own size; cutting or padding it is the caller's
  // (dv/StoredFrames.h).
  [[nodiscard]] bool ReadChunk(uint32_t frame, void* buffer, uint32_t room, uint32_t least, uint32_t* stored);
  // ReadChunk of a chunk of GetFrameSize() bytes into buffer (room for as
  // many), exactly as the file holds it; a chunk of another size is refused.
  [[nodiscard]] bool ReadFrameChunk(uint32_t frame, void* buffer);
  // Reads *count sample frames from sample `first` of the separate audio
  // stream into buffer (room for *count x the block size); *count becomes
  // the samples read. True with fewer samples when the stream ends, also when
  // the file ends before the indexed audio does (a truncated file). False,
  // with *count 0, when positioning or reading fails or a chunk's header is
  // not the audio stream's with its size; false with *count
  // unchanged without a handle, an audio stream or a buffer.
  [[nodiscard]] bool ReadAudioSamples(uint64_t first, uint64_t* count, void* buffer);

  // The PCM streams after the first of a type-2 file (0 to 3), each read as
  // ReadAudioSamples reads the first; k counts from 0 for the second stream.
  uint32_t GetFurtherPcmCount() const { return m_structure.GetFurtherPcmCount(); }
  // Copies the 40-byte wave format block of further stream k.
  [[nodiscard]] bool GetFurtherPcmFormat(uint32_t k, void* waveFormatExtensible) const;
  uint64_t GetFurtherPcmSampleCount(uint32_t k) const;
  [[nodiscard]] bool ReadFurtherPcmSamples(uint32_t k, uint64_t first, uint64_t* count, void* buffer);

  // How the chunks were found.
  AVI_INDEX_REPORT GetIndexReport() const { return m_structure.GetIndexReport(); }
  // The parsed file, for tests and callers that describe it.
  const CAviStructure& GetStructure() const { return m_structure; }

  // IStoredRecording: the frames are the video chunks, PCM stream 0 the
  // audio stream and streams 1 to 3 the further ones.
  uint32_t Count() const override { return GetFrameCount(); }
  uint32_t ChunkBytes() const override { return GetFrameSize(); }
  bool Read(uint32_t index, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) override {
    return ReadChunk(index, buffer, room, least, stored);
  }
  qel::recording::RecordingKind Kind() const override;
  uint32_t IndexType() const override { return GetAviIndexType(); }
  qel::recording::RECORDING_INDEX_REPORT IndexReport() const override;
  uint32_t PcmStreamCount() const override;
  bool GetPcmFormat(uint32_t stream, void* waveFormatExtensible) const override;
  uint64_t PcmSampleCount(uint32_t stream) const override;
  bool ReadPcm(uint32_t stream, uint64_t first, uint64_t* count, void* buffer) override;
  void ReleaseHandle() override;
  [[nodiscard]] bool ReopenHandle() override;

 private:
  // Parses the opened source and takes the audio totals; false when there
  // is none (as the kept source left it) or it is no DV AVI (the reader is
  // then Closed).
  bool Adopt(qel::recording::IByteSource* source);
  // Where the last read of a PCM stream ended, so the next one goes on
  // without a search.
  struct AudioCursor {
    uint32_t chunk = 0;
    uint64_t nextByte = 0;
    uint64_t chunkOffset = 0;
  };
  // The steps of ReadAudioSamples inside the lock, for any PCM stream, on
  // the held source.
  bool ReadAudioLocked(qel::recording::IByteSource& source, const CAviAudioIndex& index, CAviCheckedChunks& checked,
                       uint32_t blockAlign, AudioCursor& cursor, uint64_t first, uint64_t* count, uint8_t* buffer);
  // Whether the chunk header before `dataPosition` is of the stream and
  // holds minSize to maxSize bytes, read from the file only until entry
  // `entry` of its index has matched once in this open; inside the lock.
  static bool EntryHeaderMatches(qel::recording::IByteSource& source, CAviCheckedChunks& checked, uint32_t entry,
                                 uint64_t dataPosition, uint16_t prefix, uint32_t minSize, uint32_t maxSize);
  // Leaves the audio cursor at the start of the stream.
  void ResetAudioCursor();
  // Sizes the header marks of every index to its entries, none checked.
  void ResetCheckedChunks();

  qel::recording::CKeptSource m_kept;
  CAviStructure m_structure;
  CAviVideoIndex* m_pVideoIndex;
  CAviAudioIndex* m_pAudioIndex;
  uint32_t m_blockAlign;
  uint64_t m_audioSampleCount;
  AudioCursor m_audioCursor;
  AudioCursor m_furtherCursors[CAviStructure::kMaxFurtherPcmStreams];
  // The chunks whose headers a read has found right, per index; forgotten
  // when the file is opened again.
  CAviCheckedChunks m_checkedVideo;
  CAviCheckedChunks m_checkedAudio;
  CAviCheckedChunks m_checkedFurther[CAviStructure::kMaxFurtherPcmStreams];
};

#endif  // QEL_AVI_CDVAVIREADER_H
