/*
 * Streams DV frames and PCM blocks to a byte sink as AVI chunks, then goes back to fill in the
 * sizes, counts and indexes that were unknown earlier. Begin checks the settings, and WriteHeaders
 * lays out the header and remembers the positions that PatchHeaders overwrites at the end.
 * AddFrame and AddAudio both go through WriteChunk, which opens another RIFF chunk when the
 * current one has no room left for the data plus its pending indexes. Raw DV skips all of this and
 * appends bare frames. Every failure passes through Fail, whose stored result the later steps
 * return.
 */
#include "avi/write/CDvAviWriter.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "avi/format/AviFormat.h"
#include "avi/write/DvInfoRecord.h"

namespace qel::avi::writer {
namespace {

// DvInfoOfFrame takes an array of exactly kDvInfoBytes, and WriteHeaders declares that size for
// "strf" while appending sizeof dvInfo, so the two must agree.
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

constexpr uint32_t kWaveFormatSize = AVI_WAVE_FORMAT::kBaseSize;  // WAVEFORMATEX with cbSize 0
// The 12 bytes are "LIST", its size and the "odml" type; the "dmlh" chunk header and body follow.
constexpr uint32_t kOdmlListBytes = 12 + AVI_CHUNK_HEADER::kSize + AVI_ODML_HEADER::kSize;
constexpr uint32_t kStdIndexHeaderBytes = AVI_CHUNK_HEADER::kSize + AVI_STD_INDEX_HEADER::kSize;
constexpr uint32_t kDefaultSuperSlots = 256;
constexpr uint32_t kMinRiffBytes = 512u << 10;
// Sizes and offsets inside a RIFF chunk are stored in 32 bits, so this ceiling keeps the casts in
// WriteChunk and CloseMovieAndRiff from truncating.
constexpr uint32_t kMaxRiffBytes = 1u << 31;

// Records of AviFormat.h and raw bytes appended to a byte vector, each
// record laid out by its own Encode.
class LeBytes {
 public:
  template <class Record>
  LeBytes& Put(const Record& record) {
    // Encode writes through a raw pointer, so the vector is grown by the record's size first and
    // data() is read only after the resize.
    const size_t at = bytes.size();
    bytes.resize(at + Record::kSize);
    record.Encode(bytes.data() + at);
    return *this;
  }
  LeBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  LeBytes& Raw(const uint8_t* data, size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    return *this;
  }
  LeBytes& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  LeBytes& Chunk(uint32_t id, uint32_t size) { return Put(AVI_CHUNK_HEADER{{}, id, size}); }
  // The size counts the four type bytes written after the header as well as the list's contents.
  LeBytes& List(uint32_t size, uint32_t type) { return Chunk(kFourCCList, size).U32(type); }
  std::vector<uint8_t> bytes;
};

// The number becomes two decimal digits, so it must stay below 100: 1 with "wb" gives "01wb".
uint32_t StreamFourCC(uint32_t number, const char (&type)[3]) {
  const char s[5] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), type[0], type[1], 0};
  return MakeFourCC(s);
}

// "ix##": the standard index chunk of stream ##.
uint32_t IndexFourCC(uint32_t number) {
  const char s[5] = {'i', 'x', static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 0};
  return MakeFourCC(s);
}

// RIFF chunks start on even offsets: a 5-byte payload takes 6 bytes, while its size field still
// says 5.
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
  // Reached by a value that is none of the enumerators; with no default case above, compilers can
  // warn when a new result lacks a text.
  return "unknown writer result";
}

// The settings are copied, so AddFrame can later store a derived DVINFO record in m_settings
// without touching the caller's. The zero test runs once here, before anything can fill the
// record.
CDvAviWriter::CDvAviWriter(const DvAviWriterSettings& settings, IAviByteSink& sink)
    : m_settings(settings),
      m_sink(sink),
      m_dvInfoFromFrame(std::all_of(std::begin(settings.dvInfo), std::end(settings.dvInfo), [](uint8_t b) { return b == 0; })) {}

// Returns the first failure and not necessarily the one passed in: WrongState after an earlier
// WriteFailed still yields WriteFailed. Callers can therefore return m_failure whenever a helper
// did not return Ok.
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

// Payload size of one reserved super index, without its chunk header. WriteHeaders reserves by it
// and PatchHeaders fills by it, so m_superSlots must not change in between.
uint32_t CDvAviWriter::SuperIndexRoomBytes() const {
  return AVI_SUPER_INDEX_HEADER::kSize + AVI_SUPER_INDEX_ENTRY::kSize * m_superSlots;
}

WriterResult CDvAviWriter::Begin() {
  if (m_begun || m_failure != WriterResult::Ok) return Fail(WriterResult::WrongState);
  // Set before the checks, so a Begin that fails on its settings cannot be repeated with this
  // writer.
  m_begun = true;
  const DvAviWriterSettings& s = m_settings;
  // Type-1 and raw files have no separate PCM streams, so audio formats given for them are refused
  // instead of being silently dropped.
  if (s.form != DvFileForm::AviType2 && !s.audio.empty()) return Fail(WriterResult::BadSettings);
  if (s.audio.size() > kMaxPcmStreams) return Fail(WriterResult::BadSettings);
  for (const PcmStreamFormat& a : s.audio) {
    if (a.channels < 1 || a.channels > 8 || a.sampleRate < 1000 || a.sampleRate > 192000) {
      return Fail(WriterResult::BadSettings);
    }
  }
  if (s.riffBytes < kMinRiffBytes || s.riffBytes > kMaxRiffBytes) return Fail(WriterResult::BadSettings);
  // Raw DV has no header and no indexes; m_streams stays empty and AddFrame must not reach
  // WriteChunk.
  if (s.form == DvFileForm::RawDv) return WriterResult::Ok;

  // One super index entry per RIFF chunk: room for the chunks the expected
  // frames need, with an eighth to spare.
  m_superSlots = kDefaultSuperSlots;
  if (s.expectedFrames > 0) {
    // Beside the payload, each chunk costs an 8-byte header, an 8-byte standard index entry and a
    // 16-byte "idx1" entry.
    uint64_t perFrame = FrameSize() + 8 + 24;
    for (const PcmStreamFormat& a : s.audio) perFrame += uint64_t{a.sampleRate} * a.channels * 2 / 25 + 8 + 24;
    // Capping the frame count at 2^32 keeps the product within 64 bits. For 100000 frames of
    // 144000 bytes with one 48 kHz stereo stream, perFrame is 144032 + 7712 = 151744; at 1 GiB per
    // RIFF that gives 14 + 1 = 15 chunks, and 15 + 1 + 4 = 20 slots.
    const uint64_t riffs = std::min<uint64_t>(s.expectedFrames, uint64_t{1} << 32) * perFrame / s.riffBytes + 1;
    m_superSlots = static_cast<uint32_t>(std::clamp<uint64_t>(riffs + riffs / 8 + 4, 16, 1u << 20));
  }
  try {
    // Sized once for the video and all PCM streams; stream i of the settings is m_streams[1 + i]
    // from here on.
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
  const uint32_t videoStrf = type1 ? kDvInfoBytes : AVI_BITMAP_INFO::kSize;
  // The lists are written with their sizes ahead of their contents, so these sums must match the
  // bytes appended below exactly. Each 4 is a list type and each 8 a chunk header; a field added
  // below has to be added here too.
  const uint32_t videoStrl = 4 + (8 + AVI_STREAM_HEADER::kSize) + (8 + videoStrf) + (8 + indxRoom);
  const uint32_t audioStrl = 4 + (8 + AVI_STREAM_HEADER::kSize) + (8 + kWaveFormatSize) + (8 + indxRoom);
  const uint32_t hdrl = 4 + (8 + AVI_MAIN_HEADER::kSize) + (8 + videoStrl) +
                        static_cast<uint32_t>(s.audio.size()) * (8 + audioStrl) + kOdmlListBytes;

  LeBytes h;
  h.Chunk(kFourCCRiff, 0).U32(kFourCCAvi);
  h.List(hdrl, kFourCCHdrl);
  // Offsets in h are used as sink positions, which holds because the header is the first thing
  // appended; the sink must be empty when Begin runs.
  m_avihPosition = h.bytes.size();
  h.Chunk(kFourCCAvih, AVI_MAIN_HEADER::kSize).Zeros(AVI_MAIN_HEADER::kSize);  // filled by PatchHeaders

  h.List(videoStrl, kFourCCStrl);
  m_streams[0].strhPosition = h.bytes.size();
  h.Chunk(kFourCCStrh, AVI_STREAM_HEADER::kSize).Zeros(AVI_STREAM_HEADER::kSize);
  h.Chunk(kFourCCStrf, videoStrf);
  if (type1) {
    m_dvInfoPosition = h.bytes.size();
    // May still be zero at this point if the record is to come from the first frame; PatchHeaders
    // writes it again from m_settings.
    h.Raw(s.dvInfo, sizeof s.dvInfo);
  } else {
    AVI_BITMAP_INFO bitmap{};
    bitmap.biSize = AVI_BITMAP_INFO::kSize;
    bitmap.biWidth = 720;
    bitmap.biHeight = static_cast<int32_t>(height);
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 24;
    bitmap.biCompression = kFourCCDvsd;
    bitmap.biSizeImage = FrameSize();
    h.Put(bitmap);
  }
  m_streams[0].indxPosition = h.bytes.size();
  // The whole chunk, header included, is later replaced by an "indx" chunk of equal size, so
  // nothing after it moves. If no OpenDML index is needed it stays as JUNK, which readers skip.
  h.Chunk(kFourCCJunk, indxRoom).Zeros(indxRoom);

  for (size_t i = 0; i < s.audio.size(); ++i) {
    const PcmStreamFormat& a = s.audio[i];
    Stream& stream = m_streams[1 + i];
    h.List(audioStrl, kFourCCStrl);
    stream.strhPosition = h.bytes.size();
    h.Chunk(kFourCCStrh, AVI_STREAM_HEADER::kSize).Zeros(AVI_STREAM_HEADER::kSize);
    h.Chunk(kFourCCStrf, kWaveFormatSize).Raw(AVI_WAVE_FORMAT::Pcm(a.channels, a.sampleRate, 16).bytes, kWaveFormatSize);
    stream.indxPosition = h.bytes.size();
    h.Chunk(kFourCCJunk, indxRoom).Zeros(indxRoom);
  }
  m_odmlPosition = h.bytes.size();
  // Takes kOdmlListBytes in total with its own 8-byte header, the exact size of the "odml" list
  // that may replace it.
  h.Chunk(kFourCCJunk, kOdmlListBytes - 8).Zeros(kOdmlListBytes - 8);

  m_riffStart = 0;
  m_moviListStart = h.bytes.size();
  h.List(0, kFourCCMovi);
  // Kept apart from m_moviListStart, which moves on with every RIFF chunk, because "idx1" offsets
  // count from the first "movi" type code.
  m_firstMoviFourCC = m_moviListStart + 8;
  m_riffCount = 1;
  return Append(h.bytes);
}

uint64_t CDvAviWriter::RiffBytesFor(uint32_t size) const {
  uint64_t indexes = 0;
  // Standard indexes are counted even under BySize indexing: if the next chunk does not fit,
  // StartNextRiff writes them into this RIFF chunk, and their room must still be there.
  for (const Stream& s : m_streams) indexes += kStdIndexHeaderBytes + 8u * s.riffEntries.size();
  indexes += 8;  // the new chunk's standard index entry
  // Only the first RIFF chunk carries "idx1": its header, the entries so far and one for the new
  // chunk.
  if (m_riffCount == 1) indexes += 8 + 16u * (m_idx1.size() + 1);
  return (m_sink.Size() - m_riffStart) + 8 + PadTo2(size) + indexes;
}

// Appends one chunk and records it for the indexes. The caller gives units as frames or sample
// frames, which become the index durations and the stream length.
WriterResult CDvAviWriter::WriteChunk(Stream& stream, const uint8_t* data, uint32_t size, uint64_t units) {
  if (RiffBytesFor(size) > m_settings.riffBytes) {
    const WriterResult next = StartNextRiff();
    if (next != WriterResult::Ok) return next;
    // A new RIFF chunk holds just its 24 header bytes, so a chunk that does not fit there would
    // not fit in a further one either.
    if (RiffBytesFor(size) > m_settings.riffBytes) return Fail(WriterResult::TooLarge);
  }
  const uint64_t pos = m_sink.Size();
  uint8_t header[AVI_CHUNK_HEADER::kSize];
  AVI_CHUNK_HEADER{{}, stream.chunkId, size}.Encode(header);
  static const uint8_t kPad = 0;
  // The header carries the unpadded size. A failed append may leave part of a chunk behind, which
  // is why the failure must stop all later steps.
  if (!m_sink.Append(header, sizeof header) || (size > 0 && !m_sink.Append(data, size)) ||
      ((size & 1u) != 0 && !m_sink.Append(&kPad, 1))) {
    return Fail(WriterResult::WriteFailed);
  }
  try {
    // Standard index offsets point at the data, past the 8-byte chunk header, and count from the
    // RIFF start. The first chunk of an AVIX RIFF begins at 24, so its entry holds 32.
    stream.riffEntries.push_back({{}, static_cast<uint32_t>(pos + 8 - m_riffStart), size});
    if (m_riffCount == 1) {
      // Unlike the standard index, "idx1" points at the chunk header and counts from the "movi"
      // type code, so the first chunk of the file gets offset 4.
      m_idx1.push_back({{}, stream.chunkId, kAviifKeyFrame, static_cast<uint32_t>(pos - m_firstMoviFourCC), size});
    }
  } catch (const std::bad_alloc&) {
    return Fail(WriterResult::NoMemory);
  }
  // riffDuration covers the current RIFF chunk and is reset by WriteStdIndexes; units and chunks
  // run over the whole file.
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
  // Frame counts are stored in 32-bit header fields; this limit is what makes the casts in
  // PatchHeaders lossless.
  if (m_frames >= 0xFFFFFFFFull) return Fail(WriterResult::TooLarge);
  if (m_settings.form == DvFileForm::RawDv) {
    if (!m_sink.Append(frame, size)) return Fail(WriterResult::WriteFailed);
    ++m_frames;
    return WriterResult::Ok;
  }
  // Must run on the first frame, while m_frames is still 0. The record is kept in m_settings and
  // reaches a type-1 file through PatchHeaders.
  if (m_frames == 0 && m_dvInfoFromFrame) DvInfoOfFrame(frame, size, m_settings.dvInfo);
  const WriterResult written = WriteChunk(m_streams[0], frame, size, 1);
  // Counted after the write, because StartNextRiff inside WriteChunk may take m_frames as the
  // frame count of the first RIFF chunk, and this frame would then belong to the second.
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
  // The body runs at least once, so an empty block still writes a chunk of size 0. With 48 kHz
  // stereo, most is 192000, and 500000 bytes become chunks of 192000, 192000 and 116000.
  do {
    const size_t part = std::min(bytes, most);
    const WriterResult written = WriteChunk(s, pcm, static_cast<uint32_t>(part), part / s.blockAlign);
    if (written != WriterResult::Ok) return written;
    pcm += part;
    bytes -= part;
  } while (bytes > 0);
  return WriterResult::Ok;
}

// Closes the index of the current RIFF chunk with one "ix##" chunk per stream that has chunks in
// it. It must run before the movie list's size is patched, as these chunks lie inside that list.
WriterResult CDvAviWriter::WriteStdIndexes() {
  for (Stream& s : m_streams) {
    if (s.riffEntries.empty()) continue;
    const uint32_t count = static_cast<uint32_t>(s.riffEntries.size());
    AVI_STD_INDEX_HEADER header{};
    header.wLongsPerEntry = AVI_STD_INDEX_ENTRY::kSize / 4;
    header.bIndexType = kAviIndexOfChunks;
    header.nEntriesInUse = count;
    header.dwChunkId = s.chunkId;
    // The entries hold 32-bit offsets from this 64-bit base, which is how chunks beyond 4 GiB stay
    // reachable.
    header.qwBaseOffset = m_riffStart;
    LeBytes ix;
    ix.Chunk(s.indexId, AVI_STD_INDEX_HEADER::kSize + AVI_STD_INDEX_ENTRY::kSize * count).Put(header);
    for (const AVI_STD_INDEX_ENTRY& e : s.riffEntries) ix.Put(e);
    // Read before appending: the super index entry points at the "ix##" chunk's header, and its
    // size includes that header.
    const uint64_t pos = m_sink.Size();
    if (Append(ix.bytes) != WriterResult::Ok) return m_failure;
    try {
      s.superEntries.push_back({{}, pos, static_cast<uint32_t>(ix.bytes.size()),
                                static_cast<uint32_t>(std::min<uint64_t>(s.riffDuration, 0xFFFFFFFFu))});
    } catch (const std::bad_alloc&) {
      return Fail(WriterResult::NoMemory);
    }
    // The next RIFF chunk counts from its own start, so no entry may carry over.
    s.riffEntries.clear();
    s.riffDuration = 0;
  }
  return WriterResult::Ok;
}

WriterResult CDvAviWriter::CloseMovieAndRiff(bool withIdx1) {
  // The movie list ends at the current end of the sink, so its size is patched before "idx1" is
  // appended behind it. The RIFF size comes last because it includes "idx1". Neither size counts
  // its own 8-byte header.
  if (Put(m_moviListStart + 4, LeBytes().U32(static_cast<uint32_t>(m_sink.Size() - (m_moviListStart + 8))).bytes) !=
      WriterResult::Ok)
    return m_failure;
  if (withIdx1) {
    LeBytes idx1;
    idx1.Chunk(kFourCCIdx1, static_cast<uint32_t>(AVI_IDX1_ENTRY::kSize * m_idx1.size()));
    for (const AVI_IDX1_ENTRY& e : m_idx1) idx1.Put(e);
    if (Append(idx1.bytes) != WriterResult::Ok) return m_failure;
    m_idx1.clear();
    m_idx1.shrink_to_fit();
  }
  return Put(m_riffStart + 4, LeBytes().U32(static_cast<uint32_t>(m_sink.Size() - (m_riffStart + 8))).bytes);
}

WriterResult CDvAviWriter::StartNextRiff() {
  // Each RIFF chunk can add one entry to a stream's super index, so keeping the count within
  // m_superSlots guarantees that the entries fit the reserved room.
  if (m_riffCount >= m_superSlots) return Fail(WriterResult::TooLarge);
  if (WriteStdIndexes() != WriterResult::Ok) return m_failure;
  if (CloseMovieAndRiff(m_riffCount == 1) != WriterResult::Ok) return m_failure;
  // Has to happen before m_riffCount is raised; "avih" later reports this count for the first RIFF
  // chunk.
  if (m_riffCount == 1) m_firstRiffFrames = m_frames;
  LeBytes next;
  // Both sizes are 0 until CloseMovieAndRiff patches them through m_riffStart and m_moviListStart.
  next.Chunk(kFourCCRiff, 0).U32(kFourCCAvix).List(0, kFourCCMovi);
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

  // 144000 bytes at 25/1 give 3600000 a second, and 120000 at 30000/1001 give 3596403.
  uint64_t bytesPerSecond = uint64_t{FrameSize()} * rate / scale;
  uint32_t largest = 0;
  for (size_t i = 0; i < m_streams.size(); ++i) {
    largest = std::max(largest, m_streams[i].largestChunk);
    if (i > 0) bytesPerSecond += uint64_t{s.audio[i - 1].sampleRate} * m_streams[i].blockAlign;
  }

  AVI_MAIN_HEADER avih{};
  // Frame duration in microseconds: 1/25 s, or 1001/30000 s = 33366.67 rounded up.
  avih.dwMicroSecPerFrame = s.is625_50 ? 40000 : 33367;
  avih.dwMaxBytesPerSec = static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, 0xFFFFFFFFu));
  avih.dwFlags = kAvifHasIndex | kAvifIsInterleaved | kAvifTrustChunkType;
  // With OpenDML this field covers the first RIFF chunk alone, and "dmlh" below carries the total.
  avih.dwTotalFrames = static_cast<uint32_t>(m_openDml ? m_firstRiffFrames : m_frames);
  avih.dwStreams = static_cast<uint32_t>(m_streams.size());
  avih.dwSuggestedBufferSize = largest + 8;
  avih.dwWidth = 720;
  avih.dwHeight = height;
  // The remembered position is that of the chunk header, already written with its size, so the
  // record goes 8 bytes further on.
  if (Put(m_avihPosition + 8, LeBytes().Put(avih).bytes) != WriterResult::Ok) return m_failure;
  if (type1 && Put(m_dvInfoPosition, std::vector<uint8_t>(std::begin(s.dvInfo), std::end(s.dvInfo))) != WriterResult::Ok) {
    return m_failure;
  }

  for (size_t i = 0; i < m_streams.size(); ++i) {
    const Stream& st = m_streams[i];
    AVI_STREAM_HEADER strh{};
    strh.dwQuality = 0xFFFFFFFFu;  // the default quality
    if (i == 0) {
      strh.fccType = type1 ? kFourCCIavs : kFourCCVids;
      strh.fccHandler = kFourCCDvsd;
      strh.dwScale = scale;
      strh.dwRate = rate;
      strh.dwLength = frames;
      strh.dwSuggestedBufferSize = FrameSize();
      strh.rcFrame[2] = 720;
      strh.rcFrame[3] = static_cast<uint16_t>(height);
    } else {
      const PcmStreamFormat& a = s.audio[i - 1];
      strh.fccType = kFourCCAuds;
      // Rate divided by scale is the sample rate, 192000 / 4 = 48000 for 48 kHz stereo, so
      // dwLength counts sample frames.
      strh.dwScale = st.blockAlign;
      strh.dwRate = a.sampleRate * st.blockAlign;
      strh.dwLength = static_cast<uint32_t>(std::min<uint64_t>(st.units, 0xFFFFFFFFu));
      strh.dwSuggestedBufferSize = st.largestChunk;
      strh.dwSampleSize = st.blockAlign;
    }
    if (Put(st.strhPosition + 8, LeBytes().Put(strh).bytes) != WriterResult::Ok) return m_failure;
    if (!m_openDml) continue;

    // The super index in the room reserved for it, the rest of the room zero.
    AVI_SUPER_INDEX_HEADER header{};
    header.wLongsPerEntry = AVI_SUPER_INDEX_ENTRY::kSize / 4;
    header.bIndexType = kAviIndexOfIndexes;
    header.nEntriesInUse = static_cast<uint32_t>(st.superEntries.size());
    header.dwChunkId = st.chunkId;
    LeBytes indx;
    indx.Chunk(kFourCCIndx, SuperIndexRoomBytes()).Put(header);
    for (const AVI_SUPER_INDEX_ENTRY& e : st.superEntries) indx.Put(e);
    // indx already includes the 8-byte chunk header, hence the 8 here. The difference cannot go
    // negative, since StartNextRiff limits the entries to m_superSlots.
    indx.Zeros(8 + SuperIndexRoomBytes() - indx.bytes.size());
    if (Put(st.indxPosition, indx.bytes) != WriterResult::Ok) return m_failure;
  }
  if (m_openDml) {
    AVI_ODML_HEADER dmlh{};
    dmlh.dwTotalFrames = frames;
    LeBytes odml;
    odml.List(kOdmlListBytes - 8, kFourCCOdml).Chunk(kFourCCDmlh, AVI_ODML_HEADER::kSize).Put(dmlh);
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
      // This may itself open another RIFF chunk, so the OpenDML decision below has to wait until
      // the loop is done.
      if (m_streams[i].chunks == 0 && WriteChunk(m_streams[i], nullptr, 0, 0) != WriterResult::Ok) return m_failure;
    }
    m_openDml = m_settings.indexing == AviIndexing::OpenDml || m_riffCount > 1;
    if (m_openDml && WriteStdIndexes() != WriterResult::Ok) return m_failure;
    const bool firstRiff = m_riffCount == 1;
    // In a later RIFF chunk no "idx1" is written here; StartNextRiff already wrote it when it
    // closed the first.
    if (CloseMovieAndRiff(firstRiff) != WriterResult::Ok) return m_failure;
    if (firstRiff) m_firstRiffFrames = m_frames;
    if (PatchHeaders() != WriterResult::Ok) return m_failure;
  }
  // Reached after every patch has succeeded, as the sink should not be completed with placeholder
  // sizes in it.
  return m_sink.Complete() ? WriterResult::Ok : Fail(WriterResult::WriteFailed);
}

}  // namespace qel::avi::writer
