// CDvAviReader.cpp - opening, the recording's face, and the positioned reads
// of stored frames and of the PCM streams.
#include "avi/read/CDvAviReader.h"

#include <algorithm>
#include <cstring>

#include "avi/read/AviIndexCheck.h"

namespace {

// Reads the kChunkHeaderSize bytes before `dataPosition`; inside the lock.
bool ReadChunkHeader(qel::recording::IByteSource& source, uint64_t dataPosition, uint8_t* header) {
  using qel::avi::kChunkHeaderSize;
  return dataPosition >= kChunkHeaderSize &&
         qel::recording::ReadExactly(source, dataPosition - kChunkHeaderSize, header, kChunkHeaderSize);
}

}  // namespace

CDvAviReader::CDvAviReader() : m_pVideoIndex(nullptr), m_pAudioIndex(nullptr), m_blockAlign(0), m_audioSampleCount(0) {}

CDvAviReader::~CDvAviReader() { Close(); }

bool CDvAviReader::Open(const wchar_t* path) { return Adopt(m_kept.OpenFile(path)); }

bool CDvAviReader::OpenMemory(const uint8_t* data, uint64_t size) { return Adopt(m_kept.OpenMemory(data, size)); }

bool CDvAviReader::OpenSource(qel::recording::IByteSource& source) { return Adopt(m_kept.OpenBorrowed(source)); }

bool CDvAviReader::Adopt(qel::recording::IByteSource* source) {
  // The handle that parses the file is the one kept for the reads.
  if (source == nullptr) return false;  // refused or Closed by the kept source
  if (!m_structure.Parse(*source)) {
    Close();
    return false;
  }
  m_pVideoIndex = &m_structure.GetVideoIndex();
  m_pAudioIndex = &m_structure.GetAudioIndex();
  // A format below 8 bits per sample frame gives 0: no audio can be read,
  // and the stream counts no samples.
  m_blockAlign = m_structure.GetAudioBlockAlign();
  m_audioSampleCount = m_blockAlign ? m_structure.GetAudioByteCount() / m_blockAlign : 0;
  ResetCheckedChunks();
  m_kept.Keep();
  return true;
}

void CDvAviReader::Close() {
  m_kept.Close();
  m_blockAlign = 0;
  m_audioSampleCount = 0;
  ResetAudioCursor();
  m_structure.Reset();
  ResetCheckedChunks();
}

bool CDvAviReader::ReopenHandle() {
  if (!m_kept.IsUsable()) return false;  // Closed: no path either
  qel::recording::CKeptSource::Reading hold(m_kept);
  bool fileOpenedAgain = false;
  const bool held = m_kept.Reopen(hold, &fileOpenedAgain);
  if (fileOpenedAgain) {
    // The file may have changed while no handle was held: its chunk
    // headers are read again.
    m_checkedVideo.Forget();
    m_checkedAudio.Forget();
    for (CAviCheckedChunks& checked : m_checkedFurther) checked.Forget();
  }
  return held;
}

void CDvAviReader::ReleaseHandle() { m_kept.Release(); }

bool CDvAviReader::GetAudioFormat(void* waveFormatExtensible) const {
  return m_structure.GetWaveFormatExtensible(waveFormatExtensible);
}

qel::recording::RecordingKind CDvAviReader::Kind() const {
  return IsDvType1() ? qel::recording::RecordingKind::AviType1 : qel::recording::RecordingKind::AviType2;
}

qel::recording::RECORDING_INDEX_REPORT CDvAviReader::IndexReport() const {
  const AVI_INDEX_REPORT& r = m_structure.GetIndexReport();
  qel::recording::RECORDING_INDEX_REPORT report;
  report.fileIndexKind = r.fileIndexKind == kAviIndexKindIdx1      ? qel::recording::kRecordingIndexIdx1
                         : r.fileIndexKind == kAviIndexKindOpenDml ? qel::recording::kRecordingIndexOpenDml
                                                                   : qel::recording::kRecordingIndexNone;
  report.fileIndexUsed = r.fileIndexUsed;
  report.movieDataWalked = r.movieDataWalked;
  report.videoEntriesDropped = r.videoEntriesDropped;
  report.audioEntriesDropped = r.audioEntriesDropped;
  report.videoChunksFound = r.videoChunksFound;
  report.audioChunksFound = r.audioChunksFound;
  report.cutShort = r.cutShort;
  report.bytesCrossed = r.bytesCrossed;
  return report;
}

uint32_t CDvAviReader::PcmStreamCount() const {
  // The further streams keep their numbers 1 to 3 even when the first has
  // no format block.
  const uint32_t further = GetFurtherPcmCount();
  uint8_t block[qel::avi::AVI_WAVE_FORMAT::kSize];
  return further != 0 || GetAudioFormat(block) ? 1 + further : 0;
}

bool CDvAviReader::GetPcmFormat(uint32_t stream, void* waveFormatExtensible) const {
  return stream == 0 ? GetAudioFormat(waveFormatExtensible) : GetFurtherPcmFormat(stream - 1, waveFormatExtensible);
}

uint64_t CDvAviReader::PcmSampleCount(uint32_t stream) const {
  return stream == 0 ? GetAudioSampleCount() : GetFurtherPcmSampleCount(stream - 1);
}

bool CDvAviReader::ReadPcm(uint32_t stream, uint64_t first, uint64_t* count, void* buffer) {
  return stream == 0 ? ReadAudioSamples(first, count, buffer) : ReadFurtherPcmSamples(stream - 1, first, count, buffer);
}

bool CDvAviReader::ReadFrameChunk(uint32_t frame, void* buffer) {
  uint32_t stored = 0;
  return ReadChunk(frame, buffer, GetFrameSize(), GetFrameSize(), &stored) && stored == GetFrameSize();
}

bool CDvAviReader::ReadChunk(uint32_t frame, void* buffer, uint32_t room, uint32_t least, uint32_t* stored) {
  if (buffer == nullptr || stored == nullptr || !m_kept.IsUsable()) return false;
  qel::recording::CKeptSource::Reading hold(m_kept);
  qel::recording::IByteSource* source = hold.Source();
  if (source == nullptr || frame >= GetFrameCount()) return false;
  const uint64_t position = m_pVideoIndex->GetPosition(frame);
  const uint32_t size = GetFrameSize();
  // The chunk header before the data must be the frame's: an entry that
  // points elsewhere serves nothing rather than other bytes. A chunk of the
  // other system's frame size is served in its own size, which the caller
  // learns.
  if (m_checkedVideo.IsChecked(frame)) {
    *stored = size;
    return size >= least && qel::recording::ReadExactly(*source, position, buffer, std::min(size, room));
  }
  uint8_t header[qel::avi::kChunkHeaderSize];
  if (!ReadChunkHeader(*source, position, header) ||
      !qel::avi::IsChunkHeaderOf(header, m_pVideoIndex->GetChunkPrefix(), DVENGINE_FRAME_SIZE_525,
                                 DVENGINE_FRAME_SIZE_625)) {
    return false;
  }
  const uint32_t chunk = qel::avi::LoadLe32(header + 4);
  if (chunk != size && !(qel::avi::IsDvFrameSize(chunk) && qel::avi::IsDvFrameSize(size))) return false;
  if (chunk < least) return false;
  if (!qel::recording::ReadExactly(*source, position, buffer, std::min(chunk, room))) return false;
  // Only a chunk of the frame size is marked, so the size of every marked
  // chunk is known without its header.
  if (chunk == size) m_checkedVideo.MarkChecked(frame);
  *stored = chunk;
  return true;
}

bool CDvAviReader::ReadAudioSamples(uint64_t first, uint64_t* count, void* buffer) {
  if (buffer == nullptr || count == nullptr || m_blockAlign == 0 || !m_kept.IsUsable()) return false;
  qel::recording::CKeptSource::Reading hold(m_kept);
  if (hold.Source() == nullptr) return false;
  return ReadAudioLocked(*hold.Source(), *m_pAudioIndex, m_checkedAudio, m_blockAlign, m_audioCursor, first, count,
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
  if (buffer == nullptr || count == nullptr || k >= GetFurtherPcmCount() || !m_kept.IsUsable()) return false;
  const AVI_FURTHER_PCM& further = m_structure.GetFurtherPcm(k);
  qel::recording::CKeptSource::Reading hold(m_kept);
  if (hold.Source() == nullptr) return false;
  return ReadAudioLocked(*hold.Source(), further.index, m_checkedFurther[k], further.BlockAlign(), m_furtherCursors[k], first, count,
                         static_cast<uint8_t*>(buffer));
}

bool CDvAviReader::EntryHeaderMatches(qel::recording::IByteSource& source, CAviCheckedChunks& checked, uint32_t entry,
                                      uint64_t dataPosition, uint16_t prefix, uint32_t minSize, uint32_t maxSize) {
  if (checked.IsChecked(entry)) return true;
  uint8_t header[qel::avi::kChunkHeaderSize];
  if (!ReadChunkHeader(source, dataPosition, header) || !qel::avi::IsChunkHeaderOf(header, prefix, minSize, maxSize))
    return false;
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

bool CDvAviReader::ReadAudioLocked(qel::recording::IByteSource& source, const CAviAudioIndex& index,
                                   CAviCheckedChunks& checked, uint32_t blockAlign, AudioCursor& cursor, uint64_t first,
                                   uint64_t* count, uint8_t* buffer) {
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
    if (want != 0 && !EntryHeaderMatches(source, checked, cursor.chunk, chunkData, index.GetChunkPrefix(), size,
                                         size + (blockAlign - 1))) {
      cursor = AudioCursor();
      *count = 0;
      return false;
    }
    const uint64_t position = qel::avi::AddSaturated(chunkData, cursor.chunkOffset);
    const uint32_t read = qel::recording::ReadUpTo(source, position, buffer + delivered, want);
    delivered += read;
    bytesLeft -= read;
    if (read < want) {
      // A read that fails inside the source fails; one that meets the end
      // of the file before the indexed audio does ends the stream there.
      if (position + read < source.Size()) {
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
