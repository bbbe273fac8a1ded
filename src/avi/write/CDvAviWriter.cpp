#include "avi/write/CDvAviWriter.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "avi/format/AviFormat.h"
#include "avi/write/DvInfoRecord.h"

namespace qel::avi::writer {
namespace {

static_assert(sizeof(DvAviWriterSettings::dvInfo) == kDvInfoBytes, "DVINFO is 32 bytes");

constexpr uint32_t kFourCCAvix = MakeFourCC("AVIX");
constexpr uint32_t kFourCCHdrl = MakeFourCC("hdrl");
constexpr uint32_t kFourCCStrl = MakeFourCC("strl");
constexpr uint32_t kFourCCOdml = MakeFourCC("odml");
constexpr uint32_t kFourCCJunk = MakeFourCC("JUNK");

// avih dwFlags (AVIF_*) and idx1 dwFlags (AVIIF_KEYFRAME): every DV frame
// stands alone.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustChunkType = 0x800;
constexpr uint32_t kAviifKeyFrame = 0x10;
// bIndexType of OpenDML indexes.
constexpr uint8_t kAviIndexOfIndexes = 0;
constexpr uint8_t kAviIndexOfChunks = 1;

constexpr uint32_t kBitmapInfoSize = 40;
constexpr uint32_t kWaveFormatSize = 18;  // WAVEFORMATEX with cbSize 0
constexpr uint32_t kDmlhSize = 248;       // ODMLExtendedAVIHeader: dwTotalFrames, dwFuture[61]
constexpr uint32_t kOdmlListBytes = 12 + 8 + kDmlhSize;
constexpr uint32_t kStdIndexHeaderBytes = 32;  // chunk header and AVISTDINDEX fields
constexpr uint32_t kDefaultSuperSlots = 256;
constexpr uint32_t kMinRiffBytes = 512u << 10;
constexpr uint32_t kMaxRiffBytes = 1u << 31;

// Little-endian fields appended to a byte vector.
class LeBytes {
 public:
  LeBytes& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  LeBytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  LeBytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  LeBytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  LeBytes& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  LeBytes& Chunk(uint32_t id, uint32_t size) { return U32(id).U32(size); }
  LeBytes& List(uint32_t size, uint32_t type) { return U32(kFourCCList).U32(size).U32(type); }
  std::vector<uint8_t> bytes;
};

uint32_t StreamFourCC(uint32_t number, const char (&type)[3]) {
  const char s[5] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), type[0], type[1], 0};
  return MakeFourCC(s);
}

// "ix##": the standard index chunk of stream ##.
uint32_t IndexFourCC(uint32_t number) {
  const char s[5] = {'i', 'x', static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 0};
  return MakeFourCC(s);
}

uint32_t PadTo2(uint32_t size) { return size + (size & 1u); }

}  // namespace

const char* WriterResultText(WriterResult result) {
  switch (result) {
    case WriterResult::Ok: return "written";
    case WriterResult::WriteFailed: return "the file could not be written";
    case WriterResult::TooLarge: return "too large for the file's counts and indexes";
    case WriterResult::WrongFrameSize: return "a frame is not a whole DV frame of the file's system";
    case WriterResult::WrongAudio: return "audio of no stream, or not whole samples";
    case WriterResult::BadSettings: return "settings no DV file can have";
    case WriterResult::NoMemory: return "out of memory";
    case WriterResult::WrongState: return "writer steps out of order";
  }
  return "unknown writer result";
}

CDvAviWriter::CDvAviWriter(const DvAviWriterSettings& settings, IAviByteSink& sink)
    : m_settings(settings),
      m_sink(sink),
      m_dvInfoFromFrame(std::all_of(std::begin(settings.dvInfo), std::end(settings.dvInfo), [](uint8_t b) { return b == 0; })) {}

WriterResult CDvAviWriter::Fail(WriterResult result) {
  if (m_failure == WriterResult::Ok) m_failure = result;
  return m_failure;
}

WriterResult CDvAviWriter::Append(const std::vector<uint8_t>& bytes) {
  return m_sink.Append(bytes.data(), bytes.size()) ? WriterResult::Ok : Fail(WriterResult::WriteFailed);
}

WriterResult CDvAviWriter::Put(uint64_t pos, const std::vector<uint8_t>& bytes) {
  return m_sink.Overwrite(pos, bytes.data(), bytes.size()) ? WriterResult::Ok : Fail(WriterResult::WriteFailed);
}

uint32_t CDvAviWriter::SuperIndexRoomBytes() const { return AVI_SUPER_INDEX::kHeaderSize + 16u * m_superSlots; }

WriterResult CDvAviWriter::Begin() {
  if (m_begun || m_failure != WriterResult::Ok) return Fail(WriterResult::WrongState);
  m_begun = true;
  const DvAviWriterSettings& s = m_settings;
  if (s.form != DvFileForm::AviType2 && !s.audio.empty()) return Fail(WriterResult::BadSettings);
  if (s.audio.size() > kMaxPcmStreams) return Fail(WriterResult::BadSettings);
  for (const PcmStreamFormat& a : s.audio) {
    if (a.channels < 1 || a.channels > 8 || a.sampleRate < 1000 || a.sampleRate > 192000) {
      return Fail(WriterResult::BadSettings);
    }
  }
  if (s.riffBytes < kMinRiffBytes || s.riffBytes > kMaxRiffBytes) return Fail(WriterResult::BadSettings);
  if (s.form == DvFileForm::RawDv) return WriterResult::Ok;

  // One super index entry per RIFF chunk: room for the chunks the expected
  // frames need, with an eighth to spare.
  m_superSlots = kDefaultSuperSlots;
  if (s.expectedFrames > 0) {
    uint64_t perFrame = FrameSize() + 8 + 24;
    for (const PcmStreamFormat& a : s.audio) perFrame += uint64_t{a.sampleRate} * a.channels * 2 / 25 + 8 + 24;
    const uint64_t riffs = std::min<uint64_t>(s.expectedFrames, uint64_t{1} << 32) * perFrame / s.riffBytes + 1;
    m_superSlots = static_cast<uint32_t>(std::clamp<uint64_t>(riffs + riffs / 8 + 4, 16, 1u << 20));
  }
  try {
    m_streams.resize(1 + s.audio.size());
  } catch (const std::bad_alloc&) {
    return Fail(WriterResult::NoMemory);
  }
  m_streams[0].chunkId = StreamFourCC(0, s.form == DvFileForm::AviType1 ? "__" : "dc");
  m_streams[0].indexId = IndexFourCC(0);
  for (size_t i = 0; i < s.audio.size(); ++i) {
    Stream& a = m_streams[1 + i];
    a.chunkId = StreamFourCC(static_cast<uint32_t>(1 + i), "wb");
    a.indexId = IndexFourCC(static_cast<uint32_t>(1 + i));
    a.blockAlign = 2u * s.audio[i].channels;
  }
  return WriteHeaders();
}

WriterResult CDvAviWriter::WriteHeaders() {
  const DvAviWriterSettings& s = m_settings;
  const bool type1 = s.form == DvFileForm::AviType1;
  const uint32_t height = s.is625_50 ? 576 : 480;
  const uint32_t indxRoom = SuperIndexRoomBytes();
  const uint32_t videoStrf = type1 ? kDvInfoBytes : kBitmapInfoSize;
  const uint32_t videoStrl = 4 + (8 + AVI_STREAM_HEADER::kSize) + (8 + videoStrf) + (8 + indxRoom);
  const uint32_t audioStrl = 4 + (8 + AVI_STREAM_HEADER::kSize) + (8 + kWaveFormatSize) + (8 + indxRoom);
  const uint32_t hdrl = 4 + (8 + AVI_MAIN_HEADER::kSize) + (8 + videoStrl) +
                        static_cast<uint32_t>(s.audio.size()) * (8 + audioStrl) + kOdmlListBytes;

  LeBytes h;
  h.U32(kFourCCRiff).U32(0).U32(kFourCCAvi);
  h.List(hdrl, kFourCCHdrl);
  m_avihPosition = h.bytes.size();
  h.Chunk(kFourCCAvih, AVI_MAIN_HEADER::kSize).Zeros(AVI_MAIN_HEADER::kSize);  // filled by PatchHeaders

  h.List(videoStrl, kFourCCStrl);
  m_streams[0].strhPosition = h.bytes.size();
  h.Chunk(kFourCCStrh, AVI_STREAM_HEADER::kSize).Zeros(AVI_STREAM_HEADER::kSize);
  h.Chunk(kFourCCStrf, videoStrf);
  if (type1) {
    m_dvInfoPosition = h.bytes.size();
    for (uint8_t b : s.dvInfo) h.U8(b);
  } else {
    // BITMAPINFOHEADER: biSize, biWidth, biHeight, biPlanes, biBitCount,
    // biCompression, biSizeImage, then four zero fields.
    h.U32(kBitmapInfoSize).U32(720).U32(height).U16(1).U16(24).U32(kFourCCDvsd).U32(FrameSize()).Zeros(16);
  }
  m_streams[0].indxPosition = h.bytes.size();
  h.Chunk(kFourCCJunk, indxRoom).Zeros(indxRoom);

  for (size_t i = 0; i < s.audio.size(); ++i) {
    const PcmStreamFormat& a = s.audio[i];
    Stream& stream = m_streams[1 + i];
    h.List(audioStrl, kFourCCStrl);
    stream.strhPosition = h.bytes.size();
    h.Chunk(kFourCCStrh, AVI_STREAM_HEADER::kSize).Zeros(AVI_STREAM_HEADER::kSize);
    // WAVEFORMATEX: wFormatTag, nChannels, nSamplesPerSec, nAvgBytesPerSec,
    // nBlockAlign, wBitsPerSample, cbSize.
    h.Chunk(kFourCCStrf, kWaveFormatSize)
        .U16(kWaveFormatPcm)
        .U16(a.channels)
        .U32(a.sampleRate)
        .U32(a.sampleRate * stream.blockAlign)
        .U16(static_cast<uint16_t>(stream.blockAlign))
        .U16(16)
        .U16(0);
    stream.indxPosition = h.bytes.size();
    h.Chunk(kFourCCJunk, indxRoom).Zeros(indxRoom);
  }
  m_odmlPosition = h.bytes.size();
  h.Chunk(kFourCCJunk, kOdmlListBytes - 8).Zeros(kOdmlListBytes - 8);

  m_riffStart = 0;
  m_moviListStart = h.bytes.size();
  h.List(0, kFourCCMovi);
  m_firstMoviFourCC = m_moviListStart + 8;
  m_riffCount = 1;
  return Append(h.bytes);
}

uint64_t CDvAviWriter::RiffBytesFor(uint32_t size) const {
  uint64_t indexes = 0;
  for (const Stream& s : m_streams) indexes += kStdIndexHeaderBytes + 8u * s.riffEntries.size();
  indexes += 8;  // the new chunk's standard index entry
  if (m_riffCount == 1) indexes += 8 + 16u * (m_idx1.size() + 1);
  return (m_sink.Size() - m_riffStart) + 8 + PadTo2(size) + indexes;
}

WriterResult CDvAviWriter::WriteChunk(Stream& stream, const uint8_t* data, uint32_t size, uint64_t units) {
  if (RiffBytesFor(size) > m_settings.riffBytes) {
    const WriterResult next = StartNextRiff();
    if (next != WriterResult::Ok) return next;
    if (RiffBytesFor(size) > m_settings.riffBytes) return Fail(WriterResult::TooLarge);
  }
  const uint64_t pos = m_sink.Size();
  const uint8_t header[8] = {static_cast<uint8_t>(stream.chunkId),       static_cast<uint8_t>(stream.chunkId >> 8),
                             static_cast<uint8_t>(stream.chunkId >> 16), static_cast<uint8_t>(stream.chunkId >> 24),
                             static_cast<uint8_t>(size),                 static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16),           static_cast<uint8_t>(size >> 24)};
  static const uint8_t kPad = 0;
  if (!m_sink.Append(header, sizeof header) || (size > 0 && !m_sink.Append(data, size)) ||
      ((size & 1u) != 0 && !m_sink.Append(&kPad, 1))) {
    return Fail(WriterResult::WriteFailed);
  }
  try {
    stream.riffEntries.push_back({static_cast<uint32_t>(pos + 8 - m_riffStart), size});
    if (m_riffCount == 1) {
      m_idx1.push_back({stream.chunkId, kAviifKeyFrame, static_cast<uint32_t>(pos - m_firstMoviFourCC), size});
    }
  } catch (const std::bad_alloc&) {
    return Fail(WriterResult::NoMemory);
  }
  stream.riffDuration += units;
  stream.units += units;
  stream.chunks += 1;
  stream.largestChunk = std::max(stream.largestChunk, size);
  return WriterResult::Ok;
}

WriterResult CDvAviWriter::AddFrame(const uint8_t* frame, uint32_t size) {
  if (!m_begun || m_finished) return Fail(WriterResult::WrongState);
  if (m_failure != WriterResult::Ok) return m_failure;
  if (size != FrameSize() || !frame) return Fail(WriterResult::WrongFrameSize);
  if (m_frames >= 0xFFFFFFFFull) return Fail(WriterResult::TooLarge);
  if (m_settings.form == DvFileForm::RawDv) {
    if (!m_sink.Append(frame, size)) return Fail(WriterResult::WriteFailed);
    ++m_frames;
    return WriterResult::Ok;
  }
  if (m_frames == 0 && m_dvInfoFromFrame) DvInfoOfFrame(frame, size, m_settings.dvInfo);
  const WriterResult written = WriteChunk(m_streams[0], frame, size, 1);
  if (written == WriterResult::Ok) ++m_frames;
  return written;
}

WriterResult CDvAviWriter::AddAudio(uint32_t stream, const uint8_t* pcm, size_t bytes) {
  if (!m_begun || m_finished) return Fail(WriterResult::WrongState);
  if (m_failure != WriterResult::Ok) return m_failure;
  if (m_settings.form != DvFileForm::AviType2 || stream >= m_settings.audio.size()) return Fail(WriterResult::WrongAudio);
  Stream& s = m_streams[1 + stream];
  if (bytes % s.blockAlign != 0 || (bytes > 0 && !pcm)) return Fail(WriterResult::WrongAudio);
  // At most a second a chunk, so no chunk comes near the RIFF limit.
  const size_t most = static_cast<size_t>(m_settings.audio[stream].sampleRate) * s.blockAlign;
  do {
    const size_t part = std::min(bytes, most);
    const WriterResult written = WriteChunk(s, pcm, static_cast<uint32_t>(part), part / s.blockAlign);
    if (written != WriterResult::Ok) return written;
    pcm += part;
    bytes -= part;
  } while (bytes > 0);
  return WriterResult::Ok;
}

WriterResult CDvAviWriter::WriteStdIndexes() {
  for (Stream& s : m_streams) {
    if (s.riffEntries.empty()) continue;
    const uint32_t count = static_cast<uint32_t>(s.riffEntries.size());
    LeBytes ix;
    // AVISTDINDEX: wLongsPerEntry, bIndexSubType, bIndexType, nEntriesInUse,
    // dwChunkId, qwBaseOffset, dwReserved, then dwOffset/dwSize pairs.
    ix.Chunk(s.indexId, kStdIndexHeaderBytes - 8 + 8 * count)
        .U16(2)
        .U8(0)
        .U8(kAviIndexOfChunks)
        .U32(count)
        .U32(s.chunkId)
        .U64(m_riffStart)
        .U32(0);
    for (const StdIndexEntry& e : s.riffEntries) ix.U32(e.offset).U32(e.size);
    const uint64_t pos = m_sink.Size();
    if (Append(ix.bytes) != WriterResult::Ok) return m_failure;
    try {
      s.superEntries.push_back({pos, static_cast<uint32_t>(ix.bytes.size()),
                                static_cast<uint32_t>(std::min<uint64_t>(s.riffDuration, 0xFFFFFFFFu))});
    } catch (const std::bad_alloc&) {
      return Fail(WriterResult::NoMemory);
    }
    s.riffEntries.clear();
    s.riffDuration = 0;
  }
  return WriterResult::Ok;
}

WriterResult CDvAviWriter::CloseMovieAndRiff(bool withIdx1) {
  LeBytes size;
  size.U32(static_cast<uint32_t>(m_sink.Size() - (m_moviListStart + 8)));
  if (Put(m_moviListStart + 4, size.bytes) != WriterResult::Ok) return m_failure;
  if (withIdx1) {
    LeBytes idx1;
    idx1.Chunk(kFourCCIdx1, static_cast<uint32_t>(16u * m_idx1.size()));
    for (const Idx1Entry& e : m_idx1) idx1.U32(e.chunkId).U32(e.flags).U32(e.offset).U32(e.size);
    if (Append(idx1.bytes) != WriterResult::Ok) return m_failure;
    m_idx1.clear();
    m_idx1.shrink_to_fit();
  }
  LeBytes riff;
  riff.U32(static_cast<uint32_t>(m_sink.Size() - (m_riffStart + 8)));
  return Put(m_riffStart + 4, riff.bytes);
}

WriterResult CDvAviWriter::StartNextRiff() {
  if (m_riffCount >= m_superSlots) return Fail(WriterResult::TooLarge);
  if (WriteStdIndexes() != WriterResult::Ok) return m_failure;
  if (CloseMovieAndRiff(m_riffCount == 1) != WriterResult::Ok) return m_failure;
  if (m_riffCount == 1) m_firstRiffFrames = m_frames;
  LeBytes next;
  next.U32(kFourCCRiff).U32(0).U32(kFourCCAvix).List(0, kFourCCMovi);
  m_riffStart = m_sink.Size();
  m_moviListStart = m_riffStart + 12;
  ++m_riffCount;
  return Append(next.bytes);
}

WriterResult CDvAviWriter::PatchHeaders() {
  const DvAviWriterSettings& s = m_settings;
  const bool type1 = s.form == DvFileForm::AviType1;
  const uint32_t rate = s.is625_50 ? 25 : 30000, scale = s.is625_50 ? 1 : 1001;
  const uint32_t height = s.is625_50 ? 576 : 480;
  const uint32_t frames = static_cast<uint32_t>(m_frames);

  uint64_t bytesPerSecond = uint64_t{FrameSize()} * rate / scale;
  uint32_t largest = 0;
  for (size_t i = 0; i < m_streams.size(); ++i) {
    largest = std::max(largest, m_streams[i].largestChunk);
    if (i > 0) bytesPerSecond += uint64_t{s.audio[i - 1].sampleRate} * m_streams[i].blockAlign;
  }

  LeBytes avih;
  avih.U32(s.is625_50 ? 40000 : 33367)
      .U32(static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, 0xFFFFFFFFu)))
      .U32(0)
      .U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustChunkType)
      .U32(static_cast<uint32_t>(m_openDml ? m_firstRiffFrames : m_frames))
      .U32(0)
      .U32(static_cast<uint32_t>(m_streams.size()))
      .U32(largest + 8)
      .U32(720)
      .U32(height)
      .Zeros(16);
  if (Put(m_avihPosition + 8, avih.bytes) != WriterResult::Ok) return m_failure;
  if (type1 && Put(m_dvInfoPosition, std::vector<uint8_t>(std::begin(s.dvInfo), std::end(s.dvInfo))) != WriterResult::Ok) {
    return m_failure;
  }

  for (size_t i = 0; i < m_streams.size(); ++i) {
    const Stream& st = m_streams[i];
    LeBytes strh;
    if (i == 0) {
      strh.U32(type1 ? kFourCCIavs : kFourCCVids).U32(kFourCCDvsd).U32(0).U16(0).U16(0).U32(0);
      strh.U32(scale).U32(rate).U32(0).U32(frames).U32(FrameSize()).U32(0xFFFFFFFFu).U32(0);
      strh.U16(0).U16(0).U16(720).U16(static_cast<uint16_t>(height));
    } else {
      const PcmStreamFormat& a = s.audio[i - 1];
      strh.U32(kFourCCAuds).U32(0).U32(0).U16(0).U16(0).U32(0);
      strh.U32(st.blockAlign).U32(a.sampleRate * st.blockAlign).U32(0);
      strh.U32(static_cast<uint32_t>(std::min<uint64_t>(st.units, 0xFFFFFFFFu)));
      strh.U32(st.largestChunk).U32(0xFFFFFFFFu).U32(st.blockAlign).Zeros(8);
    }
    if (Put(st.strhPosition + 8, strh.bytes) != WriterResult::Ok) return m_failure;
    if (!m_openDml) continue;

    // AVISUPERINDEX in the room reserved for it: wLongsPerEntry,
    // bIndexSubType, bIndexType, nEntriesInUse, dwChunkId, dwReserved[3],
    // then qwOffset/dwSize/dwDuration per entry.
    LeBytes indx;
    indx.Chunk(kFourCCIndx, SuperIndexRoomBytes())
        .U16(4)
        .U8(0)
        .U8(kAviIndexOfIndexes)
        .U32(static_cast<uint32_t>(st.superEntries.size()))
        .U32(st.chunkId)
        .Zeros(12);
    for (const SuperIndexEntry& e : st.superEntries) indx.U64(e.position).U32(e.size).U32(e.duration);
    indx.Zeros(8 + SuperIndexRoomBytes() - indx.bytes.size());
    if (Put(st.indxPosition, indx.bytes) != WriterResult::Ok) return m_failure;
  }
  if (m_openDml) {
    LeBytes odml;
    odml.List(kOdmlListBytes - 8, kFourCCOdml).Chunk(kFourCCDmlh, kDmlhSize).U32(frames).Zeros(kDmlhSize - 4);
    if (Put(m_odmlPosition, odml.bytes) != WriterResult::Ok) return m_failure;
  }
  return WriterResult::Ok;
}

WriterResult CDvAviWriter::Finish() {
  if (!m_begun || m_finished) return Fail(WriterResult::WrongState);
  if (m_failure != WriterResult::Ok) return m_failure;
  m_finished = true;
  if (m_settings.form != DvFileForm::RawDv) {
    // A PCM stream needs one index entry at least, or readers refuse it.
    for (size_t i = 1; i < m_streams.size(); ++i) {
      if (m_streams[i].chunks == 0 && WriteChunk(m_streams[i], nullptr, 0, 0) != WriterResult::Ok) return m_failure;
    }
    m_openDml = m_settings.indexing == AviIndexing::OpenDml || m_riffCount > 1;
    if (m_openDml && WriteStdIndexes() != WriterResult::Ok) return m_failure;
    const bool firstRiff = m_riffCount == 1;
    if (CloseMovieAndRiff(firstRiff) != WriterResult::Ok) return m_failure;
    if (firstRiff) m_firstRiffFrames = m_frames;
    if (PatchHeaders() != WriterResult::Ok) return m_failure;
  }
  return m_sink.Complete() ? WriterResult::Ok : Fail(WriterResult::WriteFailed);
}

}  // namespace qel::avi::writer
