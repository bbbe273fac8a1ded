// AviBuilder.cpp - see AviBuilder.h. The file is written front to back into a
// sink; sizes and index entries that are known only later are patched in.
#include "QelDvEngine.h"
#include "support/AviBuilder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "QelWin32.h"

namespace qel::test {

// Builds a DV AVI file from an AviLayout in a single forward pass. The generator first numbers the
// streams and sizes the audio, then sends RIFF chunks, lists and media through a chunk writer to a
// sink that keeps the bytes in memory or in a Win32 file. Each media chunk's position is noted as
// it is written, and the indexes and the AviBuildInfo come from those notes. The super indexes are
// filled in last, because they need the positions of the standard indexes of all RIFF chunks. A
// patch does not move the write position, so it must target space already written or reserved.
void PutLe16(std::vector<uint8_t>& bytes, uint64_t pos, uint16_t value) {
  for (int i = 0; i < 2; ++i) bytes.at(pos + i) = static_cast<uint8_t>(value >> (8 * i));
}
// The lowest byte goes first: 0x12345678 is stored as 78 56 34 12. at() throws when a byte lies
// past the end, and bytes stored before the throw stay changed.
void PutLe32(std::vector<uint8_t>& bytes, uint64_t pos, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe64(std::vector<uint8_t>& bytes, uint64_t pos, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.at(pos + i) = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetLe32(const std::vector<uint8_t>& bytes, uint64_t pos) {
  uint32_t value = 0;
  // The cast comes before the shift so that a byte of 0x80 or more in the top place is not shifted
  // into the sign bit of an int.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes.at(pos + i)) << (8 * i);
  return value;
}

namespace {

// Little-endian record under construction.
class Record {
 public:
  Record& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  // The wider writers are built from this one, so the byte order of the whole file is decided
  // here: 0x1234 gives 34 12.
  Record& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  Record& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  Record& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  Record& Zeros(size_t n) {
    m_bytes.insert(m_bytes.end(), n, 0);
    return *this;
  }
  // Returns a reference into the record. With a temporary Record it lives until the end of the
  // full expression, so it may be passed to a call or copied, but not kept.
  std::vector<uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Destination of the file. Tell() is the size written so far; Hole(n) adds n
// zero bytes that a file sink leaves unwritten.
class Sink {
 public:
  // Without a limit the largest 64-bit value stands in, so the comparisons below need no separate
  // case.
  explicit Sink(std::optional<uint64_t> limit) : m_limit(limit.value_or(UINT64_MAX)) {}
  virtual ~Sink() = default;
  uint64_t Tell() const { return m_pos; }
  // The position advances by the full n even when Store cuts the data, so a truncated file has the
  // same layout and reported positions as the uncut one.
  void Write(const void* data, size_t n) {
    Store(m_pos, data, n);
    m_pos += n;
  }
  void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
  void Hole(uint64_t n) { m_pos += n; }
  // Overwrites bytes written before.
  void Patch(uint64_t pos, const std::vector<uint8_t>& bytes) { Store(pos, bytes.data(), bytes.size()); }
  void Patch32(uint64_t pos, uint32_t value) { Patch(pos, Record().U32(value).Bytes()); }
  // Final size: the bytes written, cut at the limit.
  uint64_t FinalSize() const { return std::min(m_pos, m_limit); }
  virtual bool Finish() = 0;

 protected:
  // Stores the part of [pos, pos + n) that lies below the limit.
  void Store(uint64_t pos, const void* data, size_t n) {
    // Testing pos first keeps m_limit - pos from wrapping below zero. With a limit of 100, 8 bytes
    // at 96 are cut to 4, and bytes at 100 or later are dropped.
    if (pos >= m_limit || n == 0) return;
    const uint64_t kept = std::min<uint64_t>(n, m_limit - pos);
    Put(pos, static_cast<const uint8_t*>(data), static_cast<size_t>(kept));
  }
  virtual void Put(uint64_t pos, const uint8_t* data, size_t n) = 0;

 private:
  uint64_t m_pos = 0;
  uint64_t m_limit;
};

// Keeps the file in a vector. Holes become zeros when a later Put or Finish enlarges it, so here
// they take real memory.
class MemorySink : public Sink {
 public:
  using Sink::Sink;
  std::vector<uint8_t> bytes;
  bool Finish() override {
    // A hole at the end has no later Put to enlarge the vector, so this adds its zeros. Read bytes
    // after Finish.
    bytes.resize(static_cast<size_t>(FinalSize()));
    return true;
  }

 private:
  void Put(uint64_t pos, const uint8_t* data, size_t n) override {
    if (bytes.size() < pos + n) bytes.resize(static_cast<size_t>(pos + n));
    std::memcpy(bytes.data() + pos, data, n);
  }
};

// Writes to disk by absolute position. A failure is sticky: once m_ok is false, later Puts do
// nothing and Finish reports false, so callers check just the final result.
class FileSink : public Sink {
 public:
  FileSink(const std::wstring& path, std::optional<uint64_t> limit) : Sink(limit) {
    // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps others from opening it until
    // the destructor closes the handle.
    m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    m_ok = m_file != INVALID_HANDLE_VALUE;
  }
  ~FileSink() override {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  }
  bool Finish() override {
    // A hole at the end still counts: the last byte is written.
    const uint64_t size = FinalSize();
    // Example: with a final size of 100 and data up to 60, one zero byte at 99 extends the file to
    // its full length.
    if (size > m_end) {
      const uint8_t zero = 0;
      Put(size - 1, &zero, 1);
    }
    return m_ok;
  }

 private:
  void Put(uint64_t pos, const uint8_t* data, size_t n) override {
    if (!m_ok) return;
    // The 64-bit position is passed in two halves: 5 GiB is 0x140000000, so high is 1 and the low
    // half 0x40000000.
    LONG high = static_cast<LONG>(pos >> 32);
    // 0xFFFFFFFF is both the failure value and a possible low half of a position. Only the last
    // error tells them apart, so it must be cleared before the call.
    SetLastError(0);
    const DWORD low = SetFilePointer(m_file, static_cast<LONG>(static_cast<uint32_t>(pos)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
      m_ok = false;
      return;
    }
    DWORD written = 0;
    if (!::WriteFile(m_file, data, static_cast<DWORD>(n), &written, nullptr) || written != n) m_ok = false;
    // Patches go back to earlier positions, so the maximum is kept; otherwise Finish would take a
    // patch for the end of the data.
    m_end = std::max<uint64_t>(m_end, pos + n);
  }
  HANDLE m_file = INVALID_HANDLE_VALUE;
  bool m_ok = false;
  uint64_t m_end = 0;
};

// Writes chunks and lists with their sizes patched at the end.
class ChunkWriter {
 public:
  ChunkWriter(Sink& sink, bool sizesUnwritten) : m_sink(sink), m_sizesUnwritten(sizesUnwritten) {}
  Sink& sink() { return m_sink; }
  uint64_t Tell() const { return m_sink.Tell(); }

  // Returns the position of the chunk header.
  uint64_t Chunk(uint32_t id, const std::vector<uint8_t>& data) {
    const uint64_t pos = Tell();
    m_sink.Write(Record().U32(id).U32(static_cast<uint32_t>(data.size())).Bytes());
    m_sink.Write(data);
    // RIFF chunks start at even offsets relative to their parent's data. The pad byte is not
    // counted in the chunk's own size: 5 data bytes take 8 + 5 + 1 = 14 bytes.
    if (data.size() & 1) m_sink.Write(Record().U8(0).Bytes());
    return pos;
  }
  uint64_t Chunk(const AviChunk& chunk) { return Chunk(chunk.id, chunk.data); }
  void Chunks(const std::vector<AviChunk>& chunks) {
    for (const AviChunk& c : chunks) Chunk(c);
  }
  // A chunk of `size` zero bytes left as a hole.
  uint64_t HoleChunk(uint32_t id, uint32_t size) {
    const uint64_t pos = Tell();
    m_sink.Write(Record().U32(id).U32(size).Bytes());
    // The pad byte of an odd size is skipped along with the data, so the next chunk starts where
    // Chunk would have put it.
    m_sink.Hole(size + (size & 1u));
    return pos;
  }
  // Opens "RIFF"/"LIST" of the given type; returns the header position.
  uint64_t Begin(uint32_t id, uint32_t type) {
    const uint64_t pos = Tell();
    // The size is 0 until End patches it, so each Begin needs its End, inner lists before outer
    // ones.
    m_sink.Write(Record().U32(id).U32(0).U32(type).Bytes());
    return pos;
  }
  // The size leaves out the id and the size field but includes the list type. A list opened at 100
  // with 30 bytes after its type ends at 142 and gets size 34.
  void End(uint64_t headerPos) { m_sink.Patch32(headerPos + 4, static_cast<uint32_t>(Tell() - headerPos - 8)); }
  // Ends a RIFF chunk or a movie list: its size stays 0 in an unfinished file.
  void EndOuter(uint64_t headerPos) {
    if (!m_sizesUnwritten) End(headerPos);
  }

 private:
  Sink& m_sink;
  bool m_sizesUnwritten = false;
};

enum class StreamRole { Video, Audio, Text };

// The number is the stream's place in the header list, and chunkId marks its data chunks in the
// movie data and in the indexes.
struct StreamPlan {
  StreamRole role;
  uint32_t number;
  uint32_t chunkId;
};

uint32_t ChunkIdFor(uint32_t number, const char* type) {
  // Two decimal digits and then the type: stream 12 with "wb" gives "12wb". Ids are unique only
  // while stream numbers stay below 100.
  const char digits[5] = {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10), type[0],
                          type[1], 0};
  return FourCC(digits);
}

// One entry of a standard or "idx1" index, in file order.
struct WrittenChunk {
  uint32_t id;
  uint64_t headerPos;
  uint32_t size;
  uint32_t flags;  // idx1 flags
  bool delta;      // non-key frame (bit 31 of a standard index entry's size)
};

// Goes into the flags of idx1 entries, while the next two constants belong to the flags field of
// "avih"; the equal value 0x10 is unrelated.
constexpr uint32_t kAviifKeyframe = 0x10;
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;

// Meant for a single Run: m_info collects positions by appending. The layout and the sink are held
// by reference and must outlive the generator.
class Generator {
 public:
  Generator(const AviLayout& layout, Sink& sink) : L(layout), W(sink, layout.sizesUnwritten) {
    m_frameSize = L.frameSize.value_or(DvFrameSize(L.system));
    m_hasAudio = L.hasAudio.value_or(L.kind == AviKind::Type2);
    m_openDml = L.writeOpenDml;
    // At least 1 even for zero frames, since it is the divisor in the next line.
    m_framesPerRiff = (m_openDml && L.framesPerRiff > 0) ? L.framesPerRiff : std::max<uint32_t>(L.frameCount, 1);
    // Rounds up: 10 frames with 4 per RIFF chunk give (10 + 3) / 4 = 3. Without frames one RIFF
    // chunk is still written.
    m_riffCount = std::max<uint32_t>(1, (L.frameCount + m_framesPerRiff - 1) / m_framesPerRiff);
    PlanStreams();
    PlanAudio();
  }

  // The super indexes wait for the last movie list, and Finish comes after all patches. The info
  // is filled in even when writing failed, so check the result too.
  bool Run(AviBuildInfo* info) {
    m_info.frameSize = m_frameSize;
    m_info.videoStreamNumber = m_video.number;
    m_info.audioStreamNumber = m_audio.number;
    WriteFirstRiff();
    for (uint32_t r = 1; r < m_riffCount; ++r) WriteExtraRiff(r);
    W.Chunks(L.atEnd);
    PatchSuperIndexes();
    const bool ok = W.sink().Finish();
    m_info.fileSize = W.sink().FinalSize();
    if (info) *info = m_info;
    return ok;
  }

 private:
  void PlanStreams() {
    // n runs through all streams in file order. With one text stream before and a default type 2
    // layout, the ids are "00tx", "01dc" and "02wb".
    uint32_t n = 0;
    for (uint32_t i = 0; i < L.textStreamsBefore; ++i, ++n) m_text.push_back({StreamRole::Text, n, ChunkIdFor(n, "tx")});
    const char* videoType = L.kind == AviKind::Type1 ? "__" : "dc";
    if (m_hasAudio && L.audioStreamFirst) {
      m_audio = {StreamRole::Audio, n, ChunkIdFor(n, "wb")};
      ++n;
    }
    m_video = {StreamRole::Video, n, ChunkIdFor(n, videoType)};
    ++n;
    if (m_hasAudio && !L.audioStreamFirst) {
      m_audio = {StreamRole::Audio, n, ChunkIdFor(n, "wb")};
      ++n;
    }
    for (uint32_t i = 0; m_hasAudio && i < L.furtherPcmStreams; ++i, ++n) {
      m_further.push_back({StreamRole::Audio, n, ChunkIdFor(n, "wb")});
      m_info.furtherPcmStreamNumbers.push_back(n);
    }
    // One list per further stream must exist before WriteFurtherPcmChunks appends to them by
    // index.
    m_info.furtherPcmPositions.resize(m_further.size());
    for (uint32_t i = 0; i < L.textStreamsAfter; ++i, ++n) m_text.push_back({StreamRole::Text, n, ChunkIdFor(n, "tx")});
    m_headerOrder = m_text;
    m_headerOrder.push_back(m_video);
    if (m_hasAudio) m_headerOrder.push_back(m_audio);
    m_headerOrder.insert(m_headerOrder.end(), m_further.begin(), m_further.end());
    // AVI has no stream number in the stream headers; a reader counts the "strl" lists. They must
    // therefore be written in number order, whereas the lines above gather them by role.
    std::sort(m_headerOrder.begin(), m_headerOrder.end(),
              [](const StreamPlan& a, const StreamPlan& b) { return a.number < b.number; });
  }

  // Bytes of one sample across all channels: 2 channels of 16 bits give 4.
  uint32_t BlockAlign() const { return static_cast<uint32_t>(L.audioFormat.channels) * L.audioFormat.bitsPerSample / 8; }

  void PlanAudio() {
    if (!m_hasAudio) return;
    // The callback takes precedence over audioChunkSizes, and it is called here, before anything
    // is written.
    if (L.audioData) {
      const uint32_t count = L.audioChunkCount ? L.audioChunkCount : L.frameCount;
      for (uint32_t i = 0; i < count; ++i) m_audioChunks.push_back(L.audioData(i));
    } else {
      std::vector<uint32_t> sizes = L.audioChunkSizes;
      if (sizes.empty()) {
        // For 625/50 with 16-bit stereo this is 1920 * 4 = 7680 bytes per frame.
        const uint32_t perFrame = (L.system == DvSystem::System625_50 ? 1920u : 1600u) * BlockAlign();
        sizes.assign(L.frameCount, perFrame);
      }
      uint64_t streamPos = 0;
      for (uint32_t size : sizes) {
        if (L.mediaDataAsHoles) {  // sizes only: the data is never written
          m_audioSizes.push_back(size);
          // The empty entry keeps the number of chunks right, as the movie writer and CountOf go
          // by the size of m_audioChunks.
          m_audioChunks.emplace_back();
          continue;
        }
        std::vector<uint8_t> chunk(size);
        // The position runs on across chunks: with sizes 100 and 50, the second chunk starts with
        // AudioStreamByte(100).
        for (uint32_t k = 0; k < size; ++k) chunk[k] = AudioStreamByte(streamPos + k);
        streamPos += size;
        m_audioChunks.push_back(std::move(chunk));
      }
    }
    // In hole mode the sizes are already known and must not be replaced by the zero lengths of the
    // empty entries.
    if (m_audioSizes.empty())
      for (const auto& c : m_audioChunks) m_audioSizes.push_back(static_cast<uint32_t>(c.size()));
  }

  std::vector<uint8_t> FrameBytes(uint32_t frame) const {
    // Checked before frameData, so a frame listed here is empty even when the callback is set.
    if (std::find(L.zeroSizeFrames.begin(), L.zeroSizeFrames.end(), frame) != L.zeroSizeFrames.end()) return {};
    if (L.frameData) return L.frameData(frame);
    return MakeTaggedFrame(frame, m_frameSize);
  }

  uint32_t FramesInRiff(uint32_t r) const {
    const uint32_t first = r * m_framesPerRiff;
    // Keeps the subtraction below from wrapping. 10 frames with 4 per RIFF chunk give 4, 4 and 2,
    // then 0 for any later r.
    if (first >= L.frameCount) return 0;
    return std::min(m_framesPerRiff, L.frameCount - first);
  }

  // --- Header list
  std::vector<uint8_t> MainHeader() const {
    const bool pal = L.system == DvSystem::System625_50;
    Record r;
    r.U32(L.microSecPerFrame.value_or(pal ? 40000 : 33367));
    r.U32(m_frameSize * (pal ? 25 : 30));  // dwMaxBytesPerSec
    r.U32(0);                              // dwPaddingGranularity
    r.U32(kAvifHasIndex | kAvifIsInterleaved);
    // Counts the first RIFF chunk alone by default; the total of all RIFF chunks is in "dmlh".
    r.U32(L.avihTotalFrames.value_or(FramesInRiff(0)));
    r.U32(0);  // dwInitialFrames
    r.U32(static_cast<uint32_t>(m_headerOrder.size()));
    r.U32(m_frameSize);  // dwSuggestedBufferSize
    r.U32(L.avihWidth.value_or(720));
    r.U32(L.avihHeight.value_or(pal ? 576 : 480));
    // Ten 32-bit fields and these 16 bytes make up the 56 bytes of the main header.
    r.Zeros(16);
    return r.Bytes();
  }

  std::vector<uint8_t> StreamHeader(const StreamPlan& s) const {
    const bool pal = L.system == DvSystem::System625_50;
    Record r;
    if (s.role == StreamRole::Video) {
      r.U32(L.videoFccType.value_or(L.kind == AviKind::Type1 ? FourCC("iavs") : FourCC("vids")));
      r.U32(L.videoHandler.value_or(FourCC("dvsd")));
      r.U32(0).U16(0).U16(0).U32(0);
      // Rate divided by scale is the frame rate: 25 / 1, or 30000 / 1001, which is about 29.97.
      r.U32(L.videoScale.value_or(pal ? 1 : 1001));
      r.U32(L.videoRate.value_or(pal ? 25 : 30000));
      r.U32(0).U32(L.frameCount).U32(m_frameSize).U32(0xFFFFFFFFu).U32(0);
      r.U16(0).U16(0).U16(720).U16(pal ? 576 : 480);
      std::vector<uint8_t> bytes = r.Bytes();
      // The record is 56 bytes long. A smaller videoStrhSize cuts it, so 48 drops the four 16-bit
      // rectangle values, and a larger one adds zeros.
      bytes.resize(L.videoStrhSize);
      return bytes;
    }
    if (s.role == StreamRole::Audio) {
      uint64_t samples = 0;
      // Sums bytes, and from m_audioSizes rather than the chunk data, which is empty in hole mode.
      for (const uint32_t size : m_audioSizes) samples += size;
      // At least 1, so that a format with no channels or bits does not divide by zero below.
      const uint32_t align = std::max<uint32_t>(BlockAlign(), 1);
      r.U32(FourCC("auds")).U32(0).U32(0).U16(0).U16(0).U32(0);
      // Scale and rate both carry the block size: 4 and 192000 give 48000 samples per second. The
      // stream length below is in the same unit, bytes / align.
      r.U32(align).U32(L.audioFormat.sampleRate * align);
      r.U32(0).U32(static_cast<uint32_t>(samples / align)).U32(12288).U32(0xFFFFFFFFu).U32(align);
      r.U16(0).U16(0).U16(0).U16(0);
      return r.Bytes();
    }
    r.U32(FourCC("txts")).U32(0).U32(0).U16(0).U16(0).U32(0).U32(1).U32(25);
    r.U32(0).U32(1).U32(0).U32(0xFFFFFFFFu).U32(0).U16(0).U16(0).U16(0).U16(0);
    return r.Bytes();
  }

  std::vector<uint8_t> StreamFormat(const StreamPlan& s) const {
    const bool pal = L.system == DvSystem::System625_50;
    Record r;
    if (s.role == StreamRole::Video && L.kind == AviKind::Type1) {
      // DVINFO: audio source/control packs of both blocks, video source/control
      // packs (IEC 61834-4 pack values), two reserved.
      r.U32(pal ? 0xD1E030D0u : 0xC0C000C0u).U32(0xFFA0CF3Fu).U32(pal ? 0xD1E030D0u : 0xC0C000C0u).U32(0xFFA0CF3Fu);
      r.U32(pal ? 0xFF20FFFFu : 0xFF00FFFFu).U32(0xFFFE3FFFu).U32(0).U32(0);
      return r.Bytes();
    }
    if (s.role == StreamRole::Video) {
      r.U32(40).U32(static_cast<uint32_t>(L.biWidth.value_or(720)));
      r.U32(static_cast<uint32_t>(L.biHeight.value_or(pal ? 576 : 480)));
      r.U16(1).U16(24).U32(L.biCompression.value_or(FourCC("dvsd"))).U32(m_frameSize);
      r.U32(0).U32(0).U32(0).U32(0);
      return r.Bytes();
    }
    if (s.role == StreamRole::Audio) {
      const AviWaveFormat& f = L.audioFormat;
      const uint32_t align = BlockAlign();
      r.U16(f.formatTag).U16(f.channels).U32(f.sampleRate).U32(f.sampleRate * align).U16(static_cast<uint16_t>(align));
      r.U16(f.bitsPerSample).U16(f.cbSize).U16(f.validBitsPerSample).U32(f.channelMask);
      // KSDATAFORMAT_SUBTYPE_PCM
      r.U32(0x00000001u).U16(0x0000).U16(0x0010).U8(0x80).U8(0x00).U8(0x00).U8(0xAA).U8(0x00).U8(0x38).U8(0x9B).U8(0x71);
      std::vector<uint8_t> bytes = r.Bytes();
      // The full 40-byte extensible format is built and then cut: 16 keeps everything up to
      // bitsPerSample, 18 adds cbSize.
      bytes.resize(f.strfSize, 0);
      return bytes;
    }
    return Record().U32(0x74786574u).U8('!').Bytes();  // 5 bytes: odd size
  }

  uint32_t SuperIndexSlots() const {
    // One entry for each RIFF chunk plus the requested empty ones. The chunk cannot grow later, so
    // a smaller superIndexSlots is raised to this.
    const uint32_t used = m_riffCount + static_cast<uint32_t>(L.zeroSuperEntriesBefore.size());
    return std::max(used, L.superIndexSlots);
  }

  void WriteHeaderList() {
    const uint64_t hdrl = W.Begin(FourCC("LIST"), FourCC("hdrl"));
    W.Chunks(L.inHdrlFirst);
    W.Chunk(FourCC("avih"), MainHeader());
    for (const StreamPlan& s : m_headerOrder) {
      const uint64_t strl = W.Begin(FourCC("LIST"), FourCC("strl"));
      const uint64_t strh = W.Chunk(FourCC("strh"), StreamHeader(s));
      if (s.role == StreamRole::Video) m_info.videoStrhPosition = strh;
      W.Chunk(FourCC("strf"), StreamFormat(s));
      // Further PCM streams have the Audio role too and differ from the main audio stream just by
      // number. They get no "indx".
      const bool further = s.role == StreamRole::Audio && s.number != m_audio.number;
      const bool indx = (m_openDml && s.role != StreamRole::Text && !further) ||
                        (s.role == StreamRole::Text && L.textStreamIndx);
      if (indx) {
        const uint32_t slots = s.role == StreamRole::Text ? 1 : SuperIndexSlots();
        Record r;
        // This index header is 24 bytes long, with the entry count at offset 4. PatchSuperIndex
        // relies on both offsets when it fills in the count and the 16-byte entries that start out
        // as zeros.
        r.U16(4).U8(L.fieldIndex ? 1 : 0).U8(0).U32(s.role == StreamRole::Text ? 1 : 0).U32(s.chunkId).Zeros(12);
        r.Zeros(16 * static_cast<size_t>(slots));
        const uint64_t pos = W.Chunk(FourCC("indx"), r.Bytes());
        if (s.role == StreamRole::Video) m_info.videoIndxPosition = pos;
        if (s.role == StreamRole::Audio) m_info.audioIndxPosition = pos;
      }
      W.End(strl);
    }
    if (m_openDml || L.writeDmlh) {
      const uint64_t odml = W.Begin(FourCC("LIST"), FourCC("odml"));
      // 4 + 244 bytes give a "dmlh" body of 248 bytes.
      W.Chunk(FourCC("dmlh"), Record().U32(L.dmlhTotalFrames.value_or(L.frameCount)).Zeros(244).Bytes());
      W.End(odml);
    }
    W.Chunks(L.inHdrlLast);
    W.End(hdrl);
  }

  // --- Movie data
  void WriteMediaChunk(const StreamPlan& s, std::vector<uint8_t> data, uint32_t frameOrChunk, bool isFrame,
                       std::vector<WrittenChunk>& written) {
    WriteMediaChunkOfSize(s, static_cast<uint32_t>(data.size()), &data, frameOrChunk, isFrame, written);
  }
  // A media chunk of `size` bytes: `data`, or a hole when it is null.
  void WriteMediaChunkOfSize(const StreamPlan& s, uint32_t size, const std::vector<uint8_t>* data, uint32_t frameOrChunk,
                             bool isFrame, std::vector<WrittenChunk>& written) {
    const uint64_t pos = data ? W.Chunk(s.chunkId, *data) : W.HoleChunk(s.chunkId, size);
    // Only video frames can be delta frames: with flagDeltaFrames set, frames 1, 3, 5 and so on,
    // counted over the whole file.
    const bool delta = isFrame && L.flagDeltaFrames && (frameOrChunk & 1u);
    written.push_back({s.chunkId, pos, size, delta ? 0u : kAviifKeyframe, delta});
    if (isFrame) {
      // The info points at the data, 8 bytes past the chunk header, while WrittenChunk keeps the
      // header position from which both index kinds are computed.
      m_info.framePositions.push_back(pos + 8);
      m_info.frameSizes.push_back(size);
    } else {
      m_info.audioPositions.push_back(pos + 8);
      m_info.audioSizes.push_back(size);
      m_info.audioBytes += size;
    }
  }

  // Writes RIFF r's frames and audio chunks; returns them in file order.
  std::vector<WrittenChunk> WriteRiffMedia(uint32_t r) {
    std::vector<WrittenChunk> written;
    const uint32_t first = r * m_framesPerRiff;
    const uint32_t count = FramesInRiff(r);
    const bool last = r + 1 == m_riffCount;
    for (uint32_t f = first; f < first + count; ++f) {
      // When there are fewer audio chunks than frames, the remaining frames are written without
      // audio.
      const bool audio = m_hasAudio && f < m_audioChunks.size();
      for (const auto& garbage : L.garbageBeforeFrames)
        if (garbage.first == f) {
          std::vector<uint8_t> bytes(garbage.second);
          // The values run from 0x80 to 0xFE, so none is an ASCII character of a chunk id. The
          // bytes go straight to the sink, with no header, padding or index entry, and an odd
          // count moves the following chunks to odd offsets.
          for (uint32_t k = 0; k < garbage.second; ++k) bytes[k] = static_cast<uint8_t>(0x80 + (k * 37u) % 0x7F);
          W.sink().Write(bytes);
        }
      if (audio && L.audioChunkBeforeFrame) WriteMediaChunk(m_audio, m_audioChunks[f], f, false, written);
      if (L.mediaDataAsHoles)
        WriteMediaChunkOfSize(m_video, m_frameSize, nullptr, f, true, written);
      else
        WriteMediaChunk(m_video, FrameBytes(f), f, true, written);
      if (audio && !L.audioChunkBeforeFrame && L.mediaDataAsHoles)
        WriteMediaChunkOfSize(m_audio, m_audioSizes[f], nullptr, f, false, written);
      else if (audio && !L.audioChunkBeforeFrame)
        WriteMediaChunk(m_audio, m_audioChunks[f], f, false, written);
      if (audio) WriteFurtherPcmChunks(f, written);
    }
    // Audio chunks without a frame of their own go into the last RIFF chunk. CountOf applies the
    // same rule, so change both together.
    if (last && m_hasAudio) {
      for (size_t a = L.frameCount; a < m_audioChunks.size(); ++a) {
        WriteMediaChunk(m_audio, m_audioChunks[a], static_cast<uint32_t>(a), false, written);
        WriteFurtherPcmChunks(static_cast<uint32_t>(a), written);
      }
    }
    return written;
  }

  // Chunk `a` of every further PCM stream, of audio chunk a's size.
  void WriteFurtherPcmChunks(uint32_t a, std::vector<WrittenChunk>& written) {
    if (m_further.empty()) return;
    uint64_t start = 0;  // of chunk a in each stream
    // All further streams share the audio stream's chunk sizes, so one start offset serves them
    // all: with sizes 100 and 50, chunk 1 starts at 100.
    for (uint32_t i = 0; i < a; ++i) start += m_audioSizes[i];
    for (uint32_t k = 0; k < m_further.size(); ++k) {
      std::vector<uint8_t> data(m_audioSizes[a]);
      for (uint32_t b = 0; b < data.size(); ++b) data[b] = FurtherPcmByte(k, start + b);
      const uint64_t pos = W.Chunk(m_further[k].chunkId, data);
      written.push_back({m_further[k].chunkId, pos, m_audioSizes[a], kAviifKeyframe, false});
      m_info.furtherPcmPositions[k].push_back(pos + 8);
    }
  }

  // Without the 8-byte chunk header. Four entries take 24 + 4 * 8 = 56 bytes, or 72 with field
  // offsets.
  uint32_t StdIndexSize(uint32_t entries) const { return 24 + entries * (L.fieldIndex ? 12u : 8u); }

  // Standard index chunk ("ix##") of one stream for one movie list.
  std::vector<uint8_t> StdIndex(const StreamPlan& s, const std::vector<WrittenChunk>& chunks, uint64_t base) const {
    // The list holds the chunks of all streams in the movie list, so this stream's are picked out
    // by id.
    std::vector<const WrittenChunk*> mine;
    for (const WrittenChunk& c : chunks)
      if (c.id == s.chunkId) mine.push_back(&c);
    Record r;
    r.U16(L.fieldIndex ? 3 : 2).U8(L.fieldIndex ? 1 : 0).U8(1).U32(static_cast<uint32_t>(mine.size()));
    r.U32(s.chunkId).U64(base).U32(0);
    for (const WrittenChunk* c : mine) {
      // Points at the data, not the chunk header: base 2000 and a header at 2100 give 108. The
      // offset has 32 bits, and a 64-bit base for each movie list lets later lists lie beyond 4
      // GiB.
      const uint32_t offset = static_cast<uint32_t>(c->headerPos + 8 - base);
      r.U32(offset).U32(c->size | (c->delta ? 0x80000000u : 0));
      // The second field starts halfway into the frame: 72000 bytes after the first for a
      // 144000-byte frame.
      if (L.fieldIndex) r.U32(offset + c->size / 2);
    }
    return r.Bytes();
  }

  uint32_t CountOf(const StreamPlan& s, uint32_t r) const {
    // Predicts how many chunks WriteRiffMedia writes for the stream. Index space is reserved from
    // this before the media exists, so the two must agree.
    if (s.role == StreamRole::Video) return FramesInRiff(r);
    const uint32_t first = r * m_framesPerRiff;
    uint32_t n = 0;
    for (size_t a = 0; a < m_audioChunks.size(); ++a) {
      // A chunk with a matching frame belongs to that frame's RIFF chunk, and the rest belong to
      // the last one.
      const bool inRiff = a < L.frameCount ? (a >= first && a < first + FramesInRiff(r)) : r + 1 == m_riffCount;
      n += inRiff ? 1 : 0;
    }
    return n;
  }

  // Writes one movie list with its media and (OpenDML) standard indexes.
  // Returns the media chunks written.
  std::vector<WrittenChunk> WriteMovieList(uint32_t r) {
    const uint64_t movi = W.Begin(FourCC("LIST"), FourCC("movi"));
    if (r == 0) {
      // Must be set before Idx1 runs, which subtracts it to get relative offsets.
      m_info.moviFourCCPosition = movi + 8;
      W.Chunks(L.inMoviFirst);
    } else if (L.junkPerExtraRiff) {
      W.HoleChunk(FourCC("JUNK"), L.junkPerExtraRiff);
    }
    // The bias is limited to movi so that the base cannot wrap below zero. With movi at 5000 and a
    // bias of 1000 the base is 4000 and each offset grows by 1000.
    const uint64_t base = movi - std::min<uint64_t>(movi, L.stdIndexBaseBias);
    if (m_openDml) m_info.stdIndexBases.push_back(base);
    std::vector<const StreamPlan*> indexed;
    if (m_openDml) {
      indexed.push_back(&m_video);
      if (m_hasAudio) indexed.push_back(&m_audio);
    }
    std::vector<uint64_t> reserved;
    // Zero-filled chunks of the final size hold the place until the media positions are known.
    if (L.stdIndexAtMoviStart)
      for (const StreamPlan* s : indexed)
        reserved.push_back(W.Chunk(ChunkIdFor(s->number, "ix"), std::vector<uint8_t>(StdIndexSize(CountOf(*s, r)))));
    std::vector<WrittenChunk> written;
    if (r == 0)
      for (const StreamPlan& t : m_text) {
        const uint64_t pos = W.Chunk(t.chunkId, Record().U32(0x74786574u).U8('?').Bytes());
        // Text chunks join the list ahead of the media, matching the file order, so idx1 lists
        // them first.
        written.push_back({t.chunkId, pos, 5, 0, false});
      }
    std::vector<WrittenChunk> media = WriteRiffMedia(r);
    written.insert(written.end(), media.begin(), media.end());
    for (size_t i = 0; i < indexed.size(); ++i) {
      std::vector<uint8_t> ix = StdIndex(*indexed[i], written, base);
      uint64_t pos;
      if (L.stdIndexAtMoviStart) {
        pos = reserved[i];
        // Skips the 8-byte header of the reserved chunk, whose id and size are already right.
        W.sink().Patch(pos + 8, ix);
      } else {
        pos = W.Chunk(ChunkIdFor(indexed[i]->number, "ix"), ix);
      }
      auto& list = indexed[i]->role == StreamRole::Video ? m_info.videoStdIndexPositions : m_info.audioStdIndexPositions;
      list.push_back(pos);
    }
    W.EndOuter(movi);
    return written;
  }

  std::vector<uint8_t> Idx1(const std::vector<WrittenChunk>& chunks) const {
    Record r;
    for (const WrittenChunk& c : chunks) {
      // Unlike the standard index, idx1 refers to the chunk header. A chunk directly after the
      // "movi" FourCC has the relative offset 4.
      const uint64_t offset = L.idx1Offsets == Idx1Offsets::Absolute ? c.headerPos : c.headerPos - m_info.moviFourCCPosition;
      r.U32(c.id).U32(c.flags).U32(static_cast<uint32_t>(offset)).U32(c.size);
    }
    return r.Bytes();
  }

  uint32_t Idx1Entries() const {
    // Must equal the number of chunks the first movie list will report, as the space is reserved
    // from it. 4 frames, 4 audio chunks and one further stream give 4 + 4 * 2 = 12 entries, 192
    // bytes.
    uint32_t n = static_cast<uint32_t>(m_text.size()) + FramesInRiff(0);
    if (m_hasAudio) n += CountOf(m_audio, 0) * static_cast<uint32_t>(1 + m_further.size());
    return n;
  }

  void WriteFirstRiff() {
    const uint64_t riff = W.Begin(FourCC("RIFF"), FourCC("AVI "));
    W.Chunks(L.afterRiffHeader);
    WriteHeaderList();
    W.Chunks(L.afterHdrl);
    uint64_t idx1 = 0;
    if (L.writeIdx1 && L.idx1BeforeMovi) idx1 = W.Chunk(FourCC("idx1"), std::vector<uint8_t>(16 * Idx1Entries()));
    const std::vector<WrittenChunk> written = WriteMovieList(0);
    if (L.writeIdx1) {
      // 0 means that nothing was reserved: the RIFF header occupies position 0, so no idx1 chunk
      // can be there.
      if (idx1)
        W.sink().Patch(idx1 + 8, Idx1(written));
      else
        idx1 = W.Chunk(FourCC("idx1"), Idx1(written));
      m_info.idx1Position = idx1;
    }
    W.Chunks(L.afterIdx1);
    W.EndOuter(riff);
  }

  void WriteExtraRiff(uint32_t r) {
    const uint64_t riff = W.Begin(FourCC("RIFF"), FourCC("AVIX"));
    // The returned chunk list is dropped, because idx1 covers the first RIFF chunk alone; these
    // chunks are reached through the OpenDML indexes.
    WriteMovieList(r);
    W.EndOuter(riff);
  }

  void PatchSuperIndex(const StreamPlan& s, uint64_t indxPos, const std::vector<uint64_t>& stdPositions) {
    Record entries;
    uint32_t used = 0;
    for (uint32_t seg = 0; seg < stdPositions.size(); ++seg) {
      // Each occurrence of seg in the layout adds one empty entry, so {1, 1} puts two before
      // segment 1.
      const auto zeros = std::count(L.zeroSuperEntriesBefore.begin(), L.zeroSuperEntriesBefore.end(), seg);
      for (long z = 0; z < zeros; ++z, ++used) entries.U64(0).U32(0).U32(0);
      // The size includes the 8-byte header of the standard index chunk: 64 for four entries of 8
      // bytes.
      entries.U64(stdPositions[seg]).U32(8 + StdIndexSize(CountOf(s, seg))).U32(CountOf(s, seg));
      ++used;
    }
    // Past the 8-byte chunk header, the entry count is at offset 4 and the entries start at 24, as
    // laid out in WriteHeaderList.
    W.sink().Patch32(indxPos + 8 + 4, used);
    W.sink().Patch(indxPos + 8 + 24, entries.Bytes());
  }

  void PatchSuperIndexes() {
    // Without OpenDML the "indx" positions are still 0, and patching there would overwrite the
    // start of the file.
    if (!m_openDml) return;
    PatchSuperIndex(m_video, m_info.videoIndxPosition, m_info.videoStdIndexPositions);
    if (m_hasAudio) PatchSuperIndex(m_audio, m_info.audioIndxPosition, m_info.audioStdIndexPositions);
  }

  // A reference, not a copy: the layout must stay alive and unchanged during Run.
  const AviLayout& L;
  ChunkWriter W;
  AviBuildInfo m_info;
  uint32_t m_frameSize = 0;
  bool m_hasAudio = false;
  bool m_openDml = false;
  uint32_t m_framesPerRiff = 1;
  uint32_t m_riffCount = 1;
  StreamPlan m_video{StreamRole::Video, 0, 0};
  StreamPlan m_audio{StreamRole::Audio, 0, 0};
  std::vector<StreamPlan> m_text;
  std::vector<StreamPlan> m_further;  // further PCM streams
  std::vector<StreamPlan> m_headerOrder;
  std::vector<std::vector<uint8_t>> m_audioChunks;  // empty with mediaDataAsHoles
  // Valid in both modes, so sizes are taken from here rather than from m_audioChunks where the
  // data may be absent.
  std::vector<uint32_t> m_audioSizes;
};

}  // namespace

AviChunk MakeJunk(uint32_t size) { return AviChunk{FourCC("JUNK"), std::vector<uint8_t>(size, 0)}; }

AviChunk MakeList(uint32_t listType, const std::vector<AviChunk>& children) {
  // A memory sink of its own gives the children the same headers and padding as in a file. The
  // "LIST" id and size are added when the returned chunk is written.
  MemorySink sink(std::nullopt);
  ChunkWriter w(sink, false);
  w.Chunks(children);
  sink.Finish();
  AviChunk list{FourCC("LIST"), Record().U32(listType).Bytes()};
  list.data.insert(list.data.end(), sink.bytes.begin(), sink.bytes.end());
  return list;
}

AviChunk MakeInfoList() {
  const char kSoftware[] = "QelTests 1.0";  // 13 bytes with the terminator: odd
  return MakeList(FourCC("INFO"), {AviChunk{FourCC("ISFT"), std::vector<uint8_t>(kSoftware, kSoftware + sizeof kSoftware)}});
}

uint32_t DvFrameSize(DvSystem system) {
  return system == DvSystem::System625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
}

std::vector<uint8_t> MakeTaggedFrame(uint32_t frame, uint32_t size) {
  std::vector<uint8_t> bytes = MakeSparseFrame(frame, size);
  // Starts behind the 8-byte tag, so a size of 8 or less leaves just the tag. i * 131 alone
  // repeats every 256 bytes; the i >> 9 term changes the pattern every 512. Byte 8 of frame 0 is
  // 1048 + 1 = 1049, stored as 25.
  for (uint32_t i = 8; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131u + (i >> 9) + frame * 7919u + 1u);
  return bytes;
}

std::vector<uint8_t> MakeSparseFrame(uint32_t frame, uint32_t size) {
  std::vector<uint8_t> bytes(size, 0);
  // The limits on i cut the tag short for sizes below 8 instead of writing past the end. Frame 258
  // starts with 02 01 00 00.
  for (uint32_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(frame >> (8 * i));
  for (uint32_t i = 0; i < 4 && i + 4 < size; ++i) bytes[i + 4] = static_cast<uint8_t>(size >> (8 * i));
  return bytes;
}

uint8_t FurtherPcmByte(uint32_t k, uint64_t pos) {
  // k changes the factors as well as the constant, so the streams differ in more than a fixed
  // shift: position 0 gives 11 for k = 0 and 22 for k = 1.
  return static_cast<uint8_t>(pos * (31u + 2u * k) + (pos >> 8) * (5u + k) + 11u * (k + 1));
}

// The shifted terms tell apart positions 256 bytes apart, where pos * 29 repeats: position 0 gives
// 3 and position 256 gives 7 + 3 = 10.
uint8_t AudioStreamByte(uint64_t pos) { return static_cast<uint8_t>(pos * 29u + (pos >> 8) * 7u + (pos >> 16) + 3u); }

AviBuilder::AviBuilder(AviLayout layout) : m_layout(std::move(layout)) {}

std::vector<uint8_t> AviBuilder::Build(AviBuildInfo* info) const {
  MemorySink sink(m_layout.truncateAt);
  // The result of Run is not needed, as MemorySink::Finish returns true in every case.
  Generator(m_layout, sink).Run(info);
  // bytes is a member of the local sink, so without the move the whole file would be copied.
  return std::move(sink.bytes);
}

bool AviBuilder::WriteToFile(const std::wstring& path, AviBuildInfo* info) const {
  FileSink sink(path, m_layout.truncateAt);
  // The sink is destroyed on return, which closes the handle, so the caller can open the file
  // straight away. False means that opening, seeking or writing failed; a partly written file is
  // not deleted.
  return Generator(m_layout, sink).Run(info);
}

}  // namespace qel::test
