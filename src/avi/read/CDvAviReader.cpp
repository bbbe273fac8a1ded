// CDvAviReader.cpp - opening, the kept handle, and the positioned reads of
// stored frames and separate-stream audio.
#include "avi/read/CDvAviReader.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "avi/read/AviIndexCheck.h"
#include "avi/read/AviLongPath.h"

namespace {

// RAII hold of a reader's critical section.
class LockHold {
 public:
  explicit LockHold(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
  ~LockHold() { LeaveCriticalSection(m_lock); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

}  // namespace

CDvAviReader::CDvAviReader()
    : m_path(nullptr),
      m_pSource(nullptr),
      m_lockValid(1),
      m_pVideoIndex(nullptr),
      m_pAudioIndex(nullptr),
      m_blockAlign(0),
      m_audioSampleCount(0) {
  InitializeCriticalSection(&m_lock);
}

CDvAviReader::~CDvAviReader() { Close(); }

bool CDvAviReader::Open(const wchar_t* path) {
  // One open per reader: not after Close, not over a held source.
  if (!m_lockValid || m_pSource != nullptr) return false;
  std::unique_ptr<wchar_t[]> longPath = qel::avi::MakeLongPath(path);
  if (!longPath) return false;
  return OpenLongPath(longPath.get());
}

bool CDvAviReader::OpenMemory(const uint8_t* data, uint64_t size) {
  if (!m_lockValid || m_pSource != nullptr) return false;
  m_memory.reset(new (std::nothrow) qel::avi::CAviMemorySource(data, size));
  if (!m_memory || !Adopt(*m_memory)) {
    Close();
    return false;
  }
  m_pSource = m_memory.get();
  return true;
}

bool CDvAviReader::OpenLongPath(const wchar_t* longPath) {
  // The handle that parses the file is the one kept for the reads.
  const size_t length = std::wcslen(longPath);
  wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
  if (copy == nullptr || !m_file.Open(longPath) || !Adopt(m_file)) {
    delete[] copy;
    Close();
    return false;
  }
  std::wmemcpy(copy, longPath, length + 1);
  delete[] m_path;
  m_path = copy;
  m_pSource = &m_file;
  return true;
}

bool CDvAviReader::Adopt(qel::avi::IAviByteSource& source) {
  if (!m_structure.Parse(source)) return qel::avi::ProbeRawDv(source, &m_raw);
  m_pVideoIndex = &m_structure.GetVideoIndex();
  m_pAudioIndex = &m_structure.GetAudioIndex();
  // A format below 8 bits per sample frame gives 0: no audio can be read,
  // and the stream counts no samples.
  m_blockAlign = m_structure.GetAudioBlockAlign();
  m_audioSampleCount = m_blockAlign ? m_structure.GetAudioByteCount() / m_blockAlign : 0;
  ResetCheckedChunks();
  return true;
}

void CDvAviReader::Close() {
  delete[] m_path;
  m_path = nullptr;
  m_pSource = nullptr;
  m_file.Close();
  m_memory.reset();
  if (m_lockValid) {
    DeleteCriticalSection(&m_lock);
    m_lockValid = 0;
  }
  m_blockAlign = 0;
  m_audioSampleCount = 0;
  ResetAudioCursor();
  m_structure.Reset();
  ResetCheckedChunks();
  m_raw = qel::avi::RAW_DV_LAYOUT{};
}

bool CDvAviReader::ReopenHandle() {
  if (!m_lockValid) return false;  // Closed: no path either
  LockHold hold(&m_lock);
  if (m_pSource == nullptr) {
    if (m_memory)
      m_pSource = m_memory.get();
    else if (m_path != nullptr && m_file.Open(m_path))
      m_pSource = &m_file;
    // The file may have changed while no handle was held: its chunk
    // headers are read again.
    if (m_pSource == &m_file) {
      m_checkedVideo.Forget();
      m_checkedAudio.Forget();
      for (CAviCheckedChunks& checked : m_checkedFurther) checked.Forget();
    }
  }
  return m_pSource != nullptr;
}

void CDvAviReader::ReleaseHandle() {
  if (!m_lockValid) return;  // Closed: no handle is held
  LockHold hold(&m_lock);
  m_pSource = nullptr;
  m_file.Close();
}

uint32_t CDvAviReader::GetFrameCount() const { return m_raw.frameSize ? m_raw.frameCount : m_structure.GetFrameCount(); }

uint32_t CDvAviReader::GetFrameSize() const { return m_raw.frameSize ? m_raw.frameSize : m_structure.GetFrameSize(); }

uint64_t CDvAviReader::GetAudioSampleCount() const { return m_audioSampleCount; }

bool CDvAviReader::GetAudioFormat(void* waveFormatExtensible) const {
  return m_structure.GetWaveFormatExtensible(waveFormatExtensible);
}

bool CDvAviReader::IsDvType1() const { return m_raw.frameSize != 0 || m_structure.IsDvType1(); }

uint32_t CDvAviReader::GetAviIndexType() const { return m_raw.frameSize ? 0 : m_structure.GetAviIndexType(); }

bool CDvAviReader::ReadFrameChunk(uint32_t frame, void* buffer) {
  if (buffer == nullptr || !m_lockValid) return false;
  LockHold hold(&m_lock);
  if (m_pSource == nullptr || frame >= GetFrameCount()) return false;
  if (m_raw.frameSize) {
    return qel::avi::ReadExactly(*m_pSource, uint64_t{frame} * m_raw.frameSize, buffer, m_raw.frameSize);
  }
  const uint64_t position = m_pVideoIndex->GetPosition(frame);
  const uint32_t size = GetFrameSize();
  // The chunk header before the data must be the frame's: an entry that
  // points elsewhere serves nothing rather than other bytes. A frame of the
  // other system is served in the file's frame size, cut or padded with
  // zeros, for the decoder to conceal.
  if (m_checkedVideo.IsChecked(frame)) return qel::avi::ReadExactly(*m_pSource, position, buffer, size);
  uint8_t header[qel::avi::kChunkHeaderSize];
  if (!ReadChunkHeader(position, header) ||
      !qel::avi::IsChunkHeaderOf(header, m_pVideoIndex->GetChunkPrefix(), DVENGINE_FRAME_SIZE_525,
                                 DVENGINE_FRAME_SIZE_625)) {
    return false;
  }
  const uint32_t stored = qel::avi::LoadLe32(header + 4);
  if (stored != size && !(qel::avi::IsDvFrameSize(stored) && qel::avi::IsDvFrameSize(size))) return false;
  // Only a chunk of the frame size is served as stored, so only its header
  // need not be read again.
  if (stored == size) m_checkedVideo.MarkChecked(frame);
  const uint32_t read = std::min(stored, size);
  if (!qel::avi::ReadExactly(*m_pSource, position, buffer, read)) return false;
  std::memset(static_cast<uint8_t*>(buffer) + read, 0, size - read);
  return true;
}

bool CDvAviReader::ReadAudioSamples(uint64_t first, uint64_t* count, void* buffer) {
  if (buffer == nullptr || count == nullptr || m_blockAlign == 0 || !m_lockValid) return false;
  LockHold hold(&m_lock);
  return ReadAudioLocked(*m_pAudioIndex, m_checkedAudio, m_blockAlign, m_audioCursor, first, count,
                         static_cast<uint8_t*>(buffer));
}

bool CDvAviReader::GetFurtherPcmFormat(uint32_t k, void* waveFormatExtensible) const {
  if (k >= GetFurtherPcmCount() || waveFormatExtensible == nullptr) return false;
  const AVI_FURTHER_PCM& further = m_structure.GetFurtherPcm(k);
  if (!further.slot.waveFormat) return false;
  std::memcpy(waveFormatExtensible, further.slot.waveFormat->bytes, qel::avi::AVI_WAVE_FORMAT::kSize);
  return true;
}

uint64_t CDvAviReader::GetFurtherPcmSampleCount(uint32_t k) const {
  if (k >= GetFurtherPcmCount()) return 0;
  const AVI_FURTHER_PCM& further = m_structure.GetFurtherPcm(k);
  return further.BlockAlign() ? further.byteCount / further.BlockAlign() : 0;
}

bool CDvAviReader::ReadFurtherPcmSamples(uint32_t k, uint64_t first, uint64_t* count, void* buffer) {
  if (buffer == nullptr || count == nullptr || k >= GetFurtherPcmCount() || !m_lockValid) return false;
  const AVI_FURTHER_PCM& further = m_structure.GetFurtherPcm(k);
  LockHold hold(&m_lock);
  return ReadAudioLocked(further.index, m_checkedFurther[k], further.BlockAlign(), m_furtherCursors[k], first, count,
                         static_cast<uint8_t*>(buffer));
}

bool CDvAviReader::ReadChunkHeader(uint64_t dataPosition, uint8_t* header) {
  return dataPosition >= qel::avi::kChunkHeaderSize &&
         qel::avi::ReadExactly(*m_pSource, dataPosition - qel::avi::kChunkHeaderSize, header,
                               qel::avi::kChunkHeaderSize);
}

bool CDvAviReader::HeaderMatches(uint64_t dataPosition, uint16_t prefix, uint32_t minSize, uint32_t maxSize) {
  uint8_t header[qel::avi::kChunkHeaderSize];
  return ReadChunkHeader(dataPosition, header) && qel::avi::IsChunkHeaderOf(header, prefix, minSize, maxSize);
}

bool CDvAviReader::EntryHeaderMatches(CAviCheckedChunks& checked, uint32_t entry, uint64_t dataPosition,
                                      uint16_t prefix, uint32_t minSize, uint32_t maxSize) {
  if (checked.IsChecked(entry)) return true;
  if (!HeaderMatches(dataPosition, prefix, minSize, maxSize)) return false;
  checked.MarkChecked(entry);
  return true;
}

void CDvAviReader::ResetCheckedChunks() {
  m_checkedVideo.Reset(m_structure.GetVideoIndex().GetCount());
  m_checkedAudio.Reset(m_structure.GetAudioIndex().GetCount());
  for (uint32_t k = 0; k < CAviStructure::kMaxFurtherPcmStreams; ++k)
    m_checkedFurther[k].Reset(k < GetFurtherPcmCount() ? m_structure.GetFurtherPcm(k).index.GetCount() : 0);
}

void CDvAviReader::ResetAudioCursor() {
  m_audioCursor = AudioCursor();
  for (AudioCursor& cursor : m_furtherCursors) cursor = AudioCursor();
}

bool CDvAviReader::ReadAudioLocked(const CAviAudioIndex& index, CAviCheckedChunks& checked, uint32_t blockAlign,
                                   AudioCursor& cursor, uint64_t first, uint64_t* count, uint8_t* buffer) {
  if (m_pSource == nullptr) return false;
  const uint32_t chunks = index.GetCount();
  const uint64_t align = blockAlign;
  if (first > UINT64_MAX / align) {  // no byte position: beyond the stream
    cursor = AudioCursor();
    *count = 0;
    return true;
  }
  const uint64_t startByte = first * align;
  uint64_t bytesLeft = std::min(*count, UINT64_MAX / align) * align;
  uint64_t delivered = 0;
  *count = 0;

  // Continue at the cursor, or find the chunk holding startByte.
  if (cursor.nextByte != startByte || cursor.chunk >= chunks) {
    cursor.chunk = 0;
    cursor.chunkOffset = startByte;
    for (;;) {
      if (cursor.chunk >= chunks) {
        cursor = AudioCursor();
        return true;
      }
      const uint32_t size = index.GetSize(cursor.chunk);
      if (cursor.chunkOffset < size) break;
      cursor.chunkOffset -= size;
      ++cursor.chunk;
    }
  }

  while (bytesLeft != 0 && cursor.chunk < chunks) {
    const uint64_t restOfChunk = index.GetSize(cursor.chunk) - cursor.chunkOffset;
    const bool insideChunk = bytesLeft < restOfChunk;
    const DWORD want = static_cast<DWORD>(insideChunk ? bytesLeft : restOfChunk);
    // Sizes are whole sample frames: the header may say up to one less
    // than a sample frame more.
    const uint32_t size = index.GetSize(cursor.chunk);
    const uint64_t chunkData = index.GetPosition(cursor.chunk);
    if (want != 0 && !EntryHeaderMatches(checked, cursor.chunk, chunkData, index.GetChunkPrefix(), size,
                                         size + (blockAlign - 1))) {
      cursor = AudioCursor();
      *count = 0;
      return false;
    }
    const uint64_t position = qel::avi::AddSaturated(chunkData, cursor.chunkOffset);
    const uint32_t read = qel::avi::ReadUpTo(*m_pSource, position, buffer + delivered, want);
    delivered += read;
    bytesLeft -= read;
    if (read < want) {
      // A read that fails inside the source fails; one that meets the end
      // of the file before the indexed audio does ends the stream there.
      if (position + read < m_pSource->Size()) {
        cursor = AudioCursor();
        *count = 0;
        return false;
      }
      cursor.chunkOffset += read;
      break;
    }
    if (insideChunk) {
      cursor.chunkOffset += want;
    } else {
      ++cursor.chunk;
      cursor.chunkOffset = 0;
    }
  }
  cursor.nextByte = startByte + delivered;
  *count = delivered / align;
  return true;
}
