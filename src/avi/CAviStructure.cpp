// CAviStructure.cpp - the header walk, the stream rules and Parse.
#include "avi/CAviStructure.h"

#include <algorithm>
#include <cstring>

using qel::avi::AVI_BITMAP_INFO;
using qel::avi::AVI_DV_INFO;
using qel::avi::AVI_MAIN_HEADER;
using qel::avi::AVI_STREAM_HEADER;
using qel::avi::AVI_SUPER_INDEX;
using qel::avi::AVI_SUPER_INDEX_ENTRY;
using qel::avi::AVI_WAVE_FORMAT;
using qel::avi::CAviByteReader;
using qel::avi::IAviByteSource;

namespace {

// Frame periods in microseconds: 525/60 runs at 30000/1001 frames/s.
constexpr uint32_t kNtscFramePeriod = 33366;
// 1001/30000 s is 33366.67 microseconds, so a header that rounds down (33366) and one that rounds
// up (33367) both match.
constexpr uint32_t kNtscPeriodTolerance = 1;
constexpr uint32_t kPalFramePeriod = 40000;
constexpr uint32_t kDvWidth = 720;
constexpr uint32_t kNtscHeight = 480;
constexpr uint32_t kPalHeight = 576;
// Stored DV frames: 10 and 12 DIF sequences of 150 80-byte blocks per
// channel (IEC 61834-2).
constexpr uint32_t kNtscFrameSize = 120000;
constexpr uint32_t kPalFrameSize = 144000;
constexpr uint32_t kMaxStreams = 2;

// The larger value is the minuend, so the unsigned difference cannot wrap.
uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

bool IsDvHandler(uint32_t fourCC) { return fourCC == qel::avi::kFourCCDvsd || fourCC == qel::avi::kFourCCDsvd; }

// Reads a fixed-size record of which `chunkSize` bytes belong to the chunk.
template <class Record>
Record ReadRecord(CAviByteReader& file, uint32_t chunkSize) {
  // Only chunkSize bytes belong to the record: fields past the end of a short chunk decode as 0,
  // and the surplus of a long chunk stays unread for the caller to skip.
  uint8_t bytes[Record::kSize];
  file.ReadBounded(bytes, Record::kSize, chunkSize);
  Record record;
  record.Decode(bytes);
  return record;
}

}  // namespace

void AVI_STREAM_SLOT::Clear() {
  streamHeader.reset();
  dvInfo.reset();
  bitmapInfo.reset();
  waveFormat.reset();
  // "idx1" is the default; only ReadSuperIndex changes the kind, when the stream has an "indx"
  // chunk.
  indexKind = kAviIndexKindIdx1;
  superIndex.reset();
  streamNumber = 0;
}

CAviStructure::CAviStructure() { std::memset(&m_mainHeader, 0, sizeof m_mainHeader); }

CAviStructure::~CAviStructure() { Reset(); }

void CAviStructure::ClearStreams() {
  for (AVI_STREAM_SLOT& slot : m_streams) slot.Clear();
}

// Leaves m_mainHeader alone: ReadHeaders zeroes it before each walk.
void CAviStructure::Reset() {
  m_videoStream = -1;
  m_audioStream = -1;
  m_frameSize = 0;
  m_audioByteCount = 0;
  m_frameCount = 0;
  m_openDmlFrameCount = 0;
  m_streamCount = 0;
  ClearStreams();
  m_videoIndex.Clear();
  m_audioIndex.Clear();
}

bool CAviStructure::ReadHeaders(const wchar_t* path) {
  // A file that cannot be opened reads as an empty source: no AVI.
  qel::avi::CAviFileSource file;
  qel::avi::CAviMemorySource nothing(nullptr, 0);
  const bool opened = file.Open(path);
  // The source overload runs even when the open failed, so the stream records and counts of an
  // earlier file are cleared; `&& opened` keeps the result false.
  return ReadHeaders(opened ? static_cast<IAviByteSource&>(file) : nothing) && opened;
}

bool CAviStructure::ReadHeaders(IAviByteSource& source) {
  m_frameCount = 0;
  m_openDmlFrameCount = 0;
  m_streamCount = 0;
  ClearStreams();
  std::memset(&m_mainHeader, 0, sizeof m_mainHeader);
  CAviByteReader file;
  if (!file.Attach(source)) return false;
  uint32_t riff = 0;
  uint32_t riffSize = 0;
  uint32_t form = 0;
  file.ReadField(&riff);
  file.ReadField(&riffSize);
  file.ReadField(&form);
  if (riff != qel::avi::kFourCCRiff || form != qel::avi::kFourCCAvi) return false;
  // The next 12 bytes are the header list's "LIST", size and type: passed
  // unread, so the walk starts inside whatever chunk lies there.
  file.SeekAbsolute(24);
  WalkHeaderChunks(file);
  // In an OpenDML file "avih" may count just the frames of the first RIFF chunk, while "dmlh"
  // counts them all: 1000 and 2500 give 2500. Without "dmlh" its count is 0 and "avih" decides.
  // Parse later replaces this with the index's count.
  m_frameCount = std::max(m_openDmlFrameCount, m_mainHeader.dwTotalFrames);
  if (m_frameCount == 0) {
    ClearStreams();
    return false;
  }
  return true;
}

// Flattens the nested lists into one run of chunks and fills the stream records. A stream is
// accepted at its "strf", not at its "strh", so an unsupported stream leaves no gap in the records
// but still counts in streamsSeen. With "vids", "txts", "auds" in the file, video gets record 0
// with streamNumber 0; the text header is put in record 1 and then overwritten by audio, which
// keeps streamNumber 2. The "idx1" builders need that file-wide number.
void CAviStructure::WalkHeaderChunks(CAviByteReader& file) {
  uint32_t accepted = 0;        // streams accepted: the current record is m_streams[accepted]
  uint32_t streamsSeen = 0;     // "strh" chunks met, of every stream type
  bool lastStreamTaken = false;  // the latest "strh" belongs to record accepted - 1
  for (;;) {
    uint32_t id = 0;
    // A zero id, or a read that got no bytes, ends the walk; the chunks read up to there still
    // count.
    if (file.ReadField(&id) == 0 || id == 0) break;
    uint32_t size = 0;
    file.ReadField(&size);
    if (id == qel::avi::kFourCCList) {
      uint32_t listType = 0;
      file.ReadField(&listType);
      if (listType == qel::avi::kFourCCMovi) break;
      continue;  // enter the list
    }
    const uint64_t data = file.Tell();
    // Null once both records are taken. A third "strh" is then only counted, and since it clears
    // lastStreamTaken, its "indx" is ignored too.
    AVI_STREAM_SLOT* current = accepted < kMaxStreams ? &m_streams[accepted] : nullptr;
    switch (id) {
      case qel::avi::kFourCCAvih:
        m_mainHeader = ReadRecord<AVI_MAIN_HEADER>(file, size);
        break;
      case qel::avi::kFourCCStrh:
        lastStreamTaken = false;
        if (current) {
          current->streamHeader = ReadRecord<AVI_STREAM_HEADER>(file, size);
          current->streamNumber = streamsSeen;
        }
        ++streamsSeen;
        break;
      case qel::avi::kFourCCStrf: {
        // A "strf" needs a "strh" in the same record. After an acceptance `current` is the next
        // record, still without a header, so a second "strf" of the same stream is skipped.
        if (!current || !current->streamHeader) break;
        const uint32_t type = current->streamHeader->fccType;
        if (type == qel::avi::kFourCCIavs) {
          current->dvInfo = ReadRecord<AVI_DV_INFO>(file, size);
        } else if (type == qel::avi::kFourCCVids) {
          current->bitmapInfo = ReadRecord<AVI_BITMAP_INFO>(file, size);
        } else if (type == qel::avi::kFourCCAuds) {
          ReadWaveFormat(file, size, current);
        } else {
          break;  // another kind of stream: its record is reused by the next "strh"
        }
        ++accepted;
        lastStreamTaken = true;
        break;
      }
      case qel::avi::kFourCCIndx:
        // Only the super index of an accepted stream: one of a stream that
        // took no record would otherwise replace that of the stream before it.
        if (accepted > 0 && lastStreamTaken) ReadSuperIndex(file, size, &m_streams[accepted - 1]);
        break;
      case qel::avi::kFourCCDmlh: {
        uint8_t bytes[4];
        file.ReadBounded(bytes, sizeof bytes, size);
        // The frame total is the first field of "dmlh"; the remainder is skipped with the chunk.
        m_openDmlFrameCount = qel::avi::LoadLe32(bytes);
        break;
      }
      default:
        break;
    }
    // Whatever was read of it, the next chunk follows this one's data.
    file.SeekAbsolute(data);
    file.SkipChunkData(size);
  }
  m_streamCount = accepted;
}

void CAviStructure::ReadWaveFormat(CAviByteReader& file, uint32_t chunkSize, AVI_STREAM_SLOT* slot) {
  AVI_WAVE_FORMAT format;
  // Whatever is not read below has to be zero, because GetWaveFormatExtensible hands out all 40
  // bytes, also for plain PCM.
  std::memset(format.bytes, 0, sizeof format.bytes);
  // A 16-byte chunk (PCMWAVEFORMAT) has no cbSize: it reads as 0.
  file.ReadBounded(format.bytes, AVI_WAVE_FORMAT::kBaseSize, chunkSize);
  // The extension is read only when the tag and cbSize both announce it. The chunkSize test also
  // keeps the subtraction below from wrapping: a 40-byte chunk leaves 40 - 18 = 22 bytes, a
  // 30-byte one 12, with the last 10 zero.
  if (format.wFormatTag() == qel::avi::kWaveFormatExtensible && format.cbSize() >= AVI_WAVE_FORMAT::kExtensionSize &&
      chunkSize > AVI_WAVE_FORMAT::kBaseSize) {
    file.ReadBounded(format.bytes + AVI_WAVE_FORMAT::kBaseSize, AVI_WAVE_FORMAT::kExtensionSize,
                     chunkSize - AVI_WAVE_FORMAT::kBaseSize);
  }
  slot->waveFormat = format;
}

void CAviStructure::ReadSuperIndex(CAviByteReader& file, uint32_t chunkSize, AVI_STREAM_SLOT* slot) {
  uint8_t header[AVI_SUPER_INDEX::kHeaderSize];
  file.ReadBounded(header, sizeof header, chunkSize);
  std::unique_ptr<AVI_SUPER_INDEX> index(new (std::nothrow) AVI_SUPER_INDEX());
  // Set before anything can fail: a stream with an "indx" chunk stays OpenDML even if no super
  // index can be stored, and BuildIndexes then builds nothing for it rather than turning to
  // "idx1".
  slot->indexKind = kAviIndexKindOpenDml;
  slot->superIndex.reset();
  if (!index) return;  // no super index: the stream's OpenDML index cannot be built
  index->chunkId = qel::avi::kFourCCIndx;
  index->chunkSize = chunkSize;
  index->wLongsPerEntry = qel::avi::LoadLe16(header);
  index->bIndexSubType = header[2];
  index->bIndexType = header[3];
  index->dwChunkId = qel::avi::LoadLe32(header + 8);
  for (uint32_t i = 0; i < 3; ++i) index->dwReserved[i] = qel::avi::LoadLe32(header + 12 + 4 * i);
  // nEntriesInUse, cut to the entries inside the chunk and the file.
  const uint64_t inChunk =
      chunkSize > AVI_SUPER_INDEX::kHeaderSize ? (chunkSize - AVI_SUPER_INDEX::kHeaderSize) / AVI_SUPER_INDEX_ENTRY::kSize : 0;
  // The position is just behind the 24-byte header here, so this counts whole entries up to the
  // end of the file.
  const uint64_t inFile = file.Remaining() / AVI_SUPER_INDEX_ENTRY::kSize;
  // The smallest limit wins, before anything is allocated: 1000 claimed entries in a chunk of 4120
  // bytes give (4120 - 24) / 16 = 256, and with 3200 bytes left in the file 200. The claimed count
  // is 32 bits wide, so the cast loses nothing.
  const uint32_t entries = static_cast<uint32_t>(std::min<uint64_t>({qel::avi::LoadLe32(header + 4), inChunk, inFile}));
  // The count stays 0 until the array is filled. A super index without entries is still stored,
  // with a null array.
  index->nEntriesInUse = 0;
  if (entries != 0) {
    index->entries = qel::avi::AllocateArray<AVI_SUPER_INDEX_ENTRY>(entries);
    if (!index->entries) return;
    for (uint32_t k = 0; k < entries; ++k) {
      uint8_t bytes[AVI_SUPER_INDEX_ENTRY::kSize];
      file.Read(bytes, sizeof bytes);
      index->entries[k].qwOffset = qel::avi::LoadLe64(bytes);
      index->entries[k].dwSize = qel::avi::LoadLe32(bytes + 8);
      index->entries[k].dwDuration = qel::avi::LoadLe32(bytes + 12);
    }
    index->nEntriesInUse = entries;
  }
  slot->superIndex = std::move(index);
}

// Picks the streams and applies the DV and PCM rules. Each record below m_streamCount has a
// header, since the walk accepts a stream only after its "strh". Of two streams of one kind the
// later is picked; two video streams pass here but fail in BuildIndexes, which wants audio built
// when there are two records.
bool CAviStructure::ClassifyStreams() {
  for (uint32_t i = 0; i < m_streamCount; ++i) {
    const uint32_t type = m_streams[i].streamHeader->fccType;
    if (type == qel::avi::kFourCCVids || type == qel::avi::kFourCCIavs) m_videoStream = static_cast<int32_t>(i);
    if (type == qel::avi::kFourCCAuds) m_audioStream = static_cast<int32_t>(i);
  }
  if (!IsDvVideoStream()) return false;
  if (!IsNtscDv() && !IsPalDv()) return false;
  return m_audioStream == -1 || IsPcmAudioStream();
}

bool CAviStructure::IsDvVideoStream() const {
  if (m_videoStream < 0) return false;
  const AVI_STREAM_SLOT& video = m_streams[m_videoStream];
  const uint32_t handler = video.streamHeader->fccHandler;
  // The first source that says something decides: a non-zero handler settles it even if
  // biCompression disagrees. Only an "iavs" stream has dvInfo, and with a zero handler that alone
  // makes it DV.
  if (handler != 0) return IsDvHandler(handler);
  if (video.bitmapInfo) return IsDvHandler(video.bitmapInfo->biCompression);
  return video.dvInfo.has_value();
}

// Either the main header or the stream's own rate may match. The callers check m_videoStream
// first, as it is used as an index here.
bool CAviStructure::HasDvTiming(uint32_t period, uint32_t tolerance) const {
  if (Distance(m_mainHeader.dwMicroSecPerFrame, period) <= tolerance) return true;
  const AVI_STREAM_HEADER& header = *m_streams[m_videoStream].streamHeader;
  if (header.dwRate == 0) return false;
  // Scale 1001 and rate 30000 give 1001000000 / 30000 = 33366; scale 1 and rate 25 give 40000. The
  // product is formed in 64 bits because larger scales would overflow 32.
  const uint32_t fromRate = static_cast<uint32_t>(uint64_t{header.dwScale} * 1000000u / header.dwRate);
  return Distance(fromRate, period) <= tolerance;
}

bool CAviStructure::HasDvSize(uint32_t height) const {
  if (m_mainHeader.dwWidth == kDvWidth && m_mainHeader.dwHeight == height) return true;
  // The stream format is consulted only when the main header gives neither dimension; one wrong
  // non-zero value rejects the file. An "iavs" format holds no dimensions, so its presence is
  // enough. biHeight is signed, and a negative height does not match.
  if (m_mainHeader.dwWidth != 0 || m_mainHeader.dwHeight != 0) return false;
  const AVI_STREAM_SLOT& video = m_streams[m_videoStream];
  if (video.bitmapInfo)
    return video.bitmapInfo->biWidth == static_cast<int32_t>(kDvWidth) &&
           video.bitmapInfo->biHeight == static_cast<int32_t>(height);
  return video.dvInfo.has_value();
}

bool CAviStructure::IsNtscDv() const {
  return m_videoStream >= 0 && HasDvTiming(kNtscFramePeriod, kNtscPeriodTolerance) && HasDvSize(kNtscHeight);
}

bool CAviStructure::IsPalDv() const {
  // 25 frames/s is exactly 40000 microseconds, so no tolerance is needed.
  return m_videoStream >= 0 && HasDvTiming(kPalFramePeriod, 0) && HasDvSize(kPalHeight);
}

bool CAviStructure::IsPcmAudioStream() const {
  if (m_audioStream < 0 || !m_streams[m_audioStream].waveFormat) return false;
  const uint16_t tag = m_streams[m_audioStream].waveFormat->wFormatTag();
  // Only the tag is compared; the extension's fields play no part in this decision.
  return tag == qel::avi::kWaveFormatPcm || tag == qel::avi::kWaveFormatExtensible;
}

// Builds each picked stream's index from the one source that record 0 selects. If record 0 has an
// "indx" and the other stream does not, that other index stays unbuilt. "idx1" is searched by
// streamNumber, the place in the file, not by record number.
bool CAviStructure::BuildIndexes(CAviByteReader& file, bool* videoBuilt, bool* audioBuilt) {
  *videoBuilt = false;
  *audioBuilt = false;
  // Record 0 decides the index source for both streams.
  const bool openDml = m_streams[0].indexKind == kAviIndexKindOpenDml;
  if (m_videoStream >= 0) {
    const AVI_STREAM_SLOT& video = m_streams[m_videoStream];
    if (!openDml)
      *videoBuilt = m_videoIndex.BuildVideoIndexFromIdx1(file, video.streamNumber);
    else if (video.superIndex)
      *videoBuilt = m_videoIndex.BuildVideoIndexFromSuperIndex(file, *video.superIndex);
  }
  if (m_audioStream >= 0) {
    const AVI_STREAM_SLOT& audio = m_streams[m_audioStream];
    if (!openDml)
      *audioBuilt = m_audioIndex.BuildAudioIndexFromIdx1(file, audio.streamNumber);
    else if (audio.superIndex)
      *audioBuilt = m_audioIndex.BuildAudioIndexFromSuperIndex(file, *audio.superIndex);
  }
  // Video is required. Missing audio is accepted only when the file has a single accepted stream.
  return *videoBuilt && (*audioBuilt || m_streamCount == 1);
}

bool CAviStructure::Parse(const wchar_t* path) {
  qel::avi::CAviFileSource file;
  qel::avi::CAviMemorySource nothing(nullptr, 0);
  const bool opened = file.Open(path);
  return Parse(opened ? static_cast<IAviByteSource&>(file) : nothing) && opened;
}

bool CAviStructure::Parse(IAviByteSource& source) {
  m_frameSize = 0;
  m_frameCount = 0;
  m_audioByteCount = 0;
  // Each step runs only if those before it succeeded, and every failure ends at the one Reset
  // below, so a rejected file leaves no partial results. ClassifyStreams relies on the records
  // that ReadHeaders fills.
  bool accepted = ReadHeaders(source) && ClassifyStreams();
  CAviByteReader file;
  accepted = accepted && file.Attach(source);
  bool videoBuilt = false;
  bool audioBuilt = false;
  accepted = accepted && BuildIndexes(file, &videoBuilt, &audioBuilt);
  if (accepted) {
    // From here on the index counts, not the header: the frame count is the number of stored
    // chunks that can be located.
    m_frameCount = m_videoIndex.GetCount();
    m_frameSize = m_videoIndex.GetFirstChunkSize();
    if (audioBuilt)
      for (uint32_t i = 0; i < m_audioIndex.GetCount(); ++i) m_audioByteCount += m_audioIndex.GetSize(i);
    // The size is not matched to the timing: a 525/60-timed file of
    // 144000-byte frames is read as it is.
    accepted = m_frameSize == kNtscFrameSize || m_frameSize == kPalFrameSize;
  }
  if (!accepted) Reset();
  return accepted;
}

bool CAviStructure::GetWaveFormat(void* waveFormat) const {
  // Without a stored format, or with a null destination, nothing is written. The destination must
  // have room for 18 bytes here and 40 in GetWaveFormatExtensible, as no size is passed.
  if (m_audioStream < 0 || !m_streams[m_audioStream].waveFormat || waveFormat == nullptr) return false;
  std::memcpy(waveFormat, m_streams[m_audioStream].waveFormat->bytes, AVI_WAVE_FORMAT::kBaseSize);
  return true;
}

bool CAviStructure::GetWaveFormatExtensible(void* waveFormatExtensible) const {
  if (m_audioStream < 0 || !m_streams[m_audioStream].waveFormat || waveFormatExtensible == nullptr) return false;
  std::memcpy(waveFormatExtensible, m_streams[m_audioStream].waveFormat->bytes, AVI_WAVE_FORMAT::kSize);
  return true;
}

bool CAviStructure::IsDvType1() const {
  // dvInfo is set only for an "iavs" stream, which carries audio inside its DV frames; a second
  // accepted stream rules type 1 out.
  return m_videoStream >= 0 && m_streamCount == 1 && m_streams[m_videoStream].dvInfo.has_value();
}

// 0 before a parse and after Reset; otherwise the kind of record 0, the same one BuildIndexes goes
// by.
uint32_t CAviStructure::GetAviIndexType() const { return m_streamCount == 0 ? 0 : m_streams[0].indexKind; }
