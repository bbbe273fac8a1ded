// CDvAviReader.h - the file side of the decoder: opens a DV AVI file by its
// long-path name, parses it (CAviStructure) and keeps one read handle for
// positioned reads of stored frames and separate-stream audio.
//
// Open runs before any other thread can reach the reader. ReadFrameChunk and
// ReadAudioSamples may be called from several threads; they hold m_lock from
// positioning to the end of the read.
#ifndef QEL_AVI_CDVAVIREADER_H
#define QEL_AVI_CDVAVIREADER_H

#include <cstdint>

#include "avi/CAviStructure.h"
#include "platform/QelWin32.h"

class CDvAviReader {
 public:
  CDvAviReader();
  ~CDvAviReader();
  CDvAviReader(const CDvAviReader&) = delete;
  CDvAviReader& operator=(const CDvAviReader&) = delete;

  // path: fully qualified, zero-terminated. True when the file is a DV AVI
  // that was parsed and a read handle is held.
  bool Open(const wchar_t* path);
  void Close();
  bool ReopenHandle();
  void ReleaseHandle();

  uint32_t GetFrameCount() const;
  uint32_t GetFrameSize() const;
  uint64_t GetAudioSampleCount() const;
  // Copies the 40-byte wave format block of the audio stream.
  bool GetAudioFormat(void* waveFormatExtensible) const;
  bool IsDvType1() const;
  uint32_t GetAviIndexType() const;

  // Reads stored video chunk `frame` (GetFrameSize() bytes) into buffer.
  bool ReadFrameChunk(uint32_t frame, void* buffer);
  // Reads *count sample frames from sample `first` of the separate audio
  // stream; *count becomes the samples read.
  bool ReadAudioSamples(uint64_t first, uint64_t* count, void* buffer);

 private:
  wchar_t* m_path;
  HANDLE m_hFile;
  CRITICAL_SECTION m_lock;
  uint32_t m_lockValid;
  CAviStructure m_structure;
  CAviVideoIndex* m_pVideoIndex;
  CAviAudioIndex* m_pAudioIndex;
  uint32_t m_blockAlign;
  uint64_t m_audioSampleCount;
  uint32_t m_audioChunk;
  uint64_t m_audioNextByte;
  uint64_t m_audioChunkOffset;
};

#endif  // QEL_AVI_CDVAVIREADER_H
