// AviFormat.h - the RIFF/AVI records the reader takes from a file and the
// writer puts in one, as Microsoft's AVI RIFF file reference and the OpenDML
// AVI File Format Extensions (version 1.02) define them. All values are
// little-endian; the records hold them decoded, and each one's Layout is the
// only place its fields' order is written. Header-only where the writer
// needs it: the writer links none of the reader's code. FourCCs are compared
// as one 32-bit value, so case matters ("vids" is not "VIDS").
#ifndef QEL_AVI_AVIFORMAT_H
#define QEL_AVI_AVIFORMAT_H

#include <cstdint>
#include <memory>

namespace qel::avi {

constexpr uint32_t MakeFourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kFourCCRiff = MakeFourCC("RIFF");
constexpr uint32_t kFourCCAvi = MakeFourCC("AVI ");
constexpr uint32_t kFourCCList = MakeFourCC("LIST");
constexpr uint32_t kFourCCMovi = MakeFourCC("movi");
constexpr uint32_t kFourCCAvih = MakeFourCC("avih");
constexpr uint32_t kFourCCStrh = MakeFourCC("strh");
constexpr uint32_t kFourCCStrf = MakeFourCC("strf");
constexpr uint32_t kFourCCIndx = MakeFourCC("indx");
constexpr uint32_t kFourCCDmlh = MakeFourCC("dmlh");
constexpr uint32_t kFourCCIdx1 = MakeFourCC("idx1");
constexpr uint32_t kFourCCVids = MakeFourCC("vids");
constexpr uint32_t kFourCCIavs = MakeFourCC("iavs");
constexpr uint32_t kFourCCAuds = MakeFourCC("auds");
constexpr uint32_t kFourCCDvsd = MakeFourCC("dvsd");
constexpr uint32_t kFourCCDsvd = MakeFourCC("dsvd");

constexpr uint16_t kWaveFormatPcm = 1;              // WAVE_FORMAT_PCM
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;  // WAVE_FORMAT_EXTENSIBLE

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32; }

// The fields of a record visited in file order: decoded from the file's
// bytes, encoded into them, or counted. Each record names its fields once, in
// Layout, and every one of these goes through it, so the reader and the writer
// cannot disagree about where a field lies.
namespace record {

class FieldDecoder {
 public:
  explicit FieldDecoder(const uint8_t* p) : m_p(p) {}
  void operator()(uint8_t& v) { v = *m_p++; }
  void operator()(uint16_t& v) { v = LoadLe16(Take(2)); }
  void operator()(uint32_t& v) { v = LoadLe32(Take(4)); }
  void operator()(int32_t& v) { v = static_cast<int32_t>(LoadLe32(Take(4))); }
  void operator()(uint64_t& v) { v = LoadLe64(Take(8)); }

 private:
  const uint8_t* Take(uint32_t n) {
    const uint8_t* at = m_p;
    m_p += n;
    return at;
  }
  const uint8_t* m_p;
};

class FieldEncoder {
 public:
  explicit FieldEncoder(uint8_t* p) : m_p(p) {}
  void operator()(uint8_t v) { *m_p++ = v; }
  void operator()(uint16_t v) { Store(v, 2); }
  void operator()(uint32_t v) { Store(v, 4); }
  void operator()(int32_t v) { Store(static_cast<uint32_t>(v), 4); }
  void operator()(uint64_t v) { Store(v, 8); }

 private:
  void Store(uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) *m_p++ = static_cast<uint8_t>(v >> (8 * i));
  }
  uint8_t* m_p;
};

struct FieldCounter {
  uint32_t bytes = 0;
  template <class T>
  constexpr void operator()(const T&) {
    bytes += sizeof(T);
  }
};

// Bytes the fields of Layout take: checked against each record's kSize.
template <class Record>
constexpr uint32_t LaidOutSize() {
  Record r{};
  FieldCounter counter;
  Record::Layout(counter, r);
  return counter.bytes;
}

}  // namespace record

// Decode and Encode of a record through its Layout; kSize bytes each way.
template <class Record>
struct AviRecord {
  void Decode(const uint8_t* p) {
    record::FieldDecoder fields(p);
    Record::Layout(fields, static_cast<Record&>(*this));
  }
  void Encode(uint8_t* p) const {
    record::FieldEncoder fields(p);
    Record::Layout(fields, static_cast<const Record&>(*this));
  }
};

// A chunk header: FourCC id and the size of the data after it (without the
// pad byte of an odd size), 8 bytes.
struct AVI_CHUNK_HEADER : AviRecord<AVI_CHUNK_HEADER> {
  static constexpr uint32_t kSize = 8;
  uint32_t ckid;
  uint32_t cksize;
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.ckid);
    f(r.cksize);
  }
};

// "avih" (AVIMAINHEADER without its chunk header), 56 bytes.
struct AVI_MAIN_HEADER : AviRecord<AVI_MAIN_HEADER> {
  static constexpr uint32_t kSize = 56;
  uint32_t dwMicroSecPerFrame;
  uint32_t dwMaxBytesPerSec;
  uint32_t dwPaddingGranularity;
  uint32_t dwFlags;
  uint32_t dwTotalFrames;
  uint32_t dwInitialFrames;
  uint32_t dwStreams;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwReserved[4];
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.dwMicroSecPerFrame);
    f(r.dwMaxBytesPerSec);
    f(r.dwPaddingGranularity);
    f(r.dwFlags);
    f(r.dwTotalFrames);
    f(r.dwInitialFrames);
    f(r.dwStreams);
    f(r.dwSuggestedBufferSize);
    f(r.dwWidth);
    f(r.dwHeight);
    for (auto& v : r.dwReserved) f(v);
  }
};

// "strh" (AVISTREAMHEADER without its chunk header), 56 bytes.
struct AVI_STREAM_HEADER : AviRecord<AVI_STREAM_HEADER> {
  static constexpr uint32_t kSize = 56;
  uint32_t fccType;
  uint32_t fccHandler;
  uint32_t dwFlags;
  uint16_t wPriority;
  uint16_t wLanguage;
  uint32_t dwInitialFrames;
  uint32_t dwScale;
  uint32_t dwRate;
  uint32_t dwStart;
  uint32_t dwLength;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwQuality;
  uint32_t dwSampleSize;
  uint16_t rcFrame[4];  // left, top, right, bottom
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.fccType);
    f(r.fccHandler);
    f(r.dwFlags);
    f(r.wPriority);
    f(r.wLanguage);
    f(r.dwInitialFrames);
    f(r.dwScale);
    f(r.dwRate);
    f(r.dwStart);
    f(r.dwLength);
    f(r.dwSuggestedBufferSize);
    f(r.dwQuality);
    f(r.dwSampleSize);
    for (auto& v : r.rcFrame) f(v);
  }
};

// "strf" of an "iavs" stream: DVINFO, 32 bytes (the AAUX source and control
// packs of both audio blocks and the VAUX source and control packs,
// IEC 61834-4).
struct AVI_DV_INFO : AviRecord<AVI_DV_INFO> {
  static constexpr uint32_t kSize = 32;
  uint32_t dwDVAAuxSrc;
  uint32_t dwDVAAuxCtl;
  uint32_t dwDVAAuxSrc1;
  uint32_t dwDVAAuxCtl1;
  uint32_t dwDVVAuxSrc;
  uint32_t dwDVVAuxCtl;
  uint32_t dwDVReserved[2];
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.dwDVAAuxSrc);
    f(r.dwDVAAuxCtl);
    f(r.dwDVAAuxSrc1);
    f(r.dwDVAAuxCtl1);
    f(r.dwDVVAuxSrc);
    f(r.dwDVVAuxCtl);
    for (auto& v : r.dwDVReserved) f(v);
  }
};

// "strf" of a "vids" stream: BITMAPINFOHEADER, 40 bytes.
struct AVI_BITMAP_INFO : AviRecord<AVI_BITMAP_INFO> {
  static constexpr uint32_t kSize = 40;
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.biSize);
    f(r.biWidth);
    f(r.biHeight);
    f(r.biPlanes);
    f(r.biBitCount);
    f(r.biCompression);
    f(r.biSizeImage);
    f(r.biXPelsPerMeter);
    f(r.biYPelsPerMeter);
    f(r.biClrUsed);
    f(r.biClrImportant);
  }
};

// "strf" of an "auds" stream: WAVEFORMATEX (18 bytes) and the
// WAVEFORMATEXTENSIBLE extension (22 bytes), kept as the file's bytes because
// the 40 bytes go to the host as they stand. Bytes beyond what the chunk
// holds are zero. This is the one reader of these fields: the reader, the
// media description and the audio requests all take them from here.
struct AVI_WAVE_FORMAT {
  static constexpr uint32_t kBaseSize = 18;
  static constexpr uint32_t kExtensionSize = 22;
  static constexpr uint32_t kSize = kBaseSize + kExtensionSize;
  uint8_t bytes[kSize];

  // A block as GetAudioFormat copies it out (kSize bytes).
  static AVI_WAVE_FORMAT FromBlock(const void* block);
  // Plain PCM (WAVE_FORMAT_PCM, cbSize 0) of whole bytes a sample, the
  // extension zero: what the writer puts in its "strf".
  // Inline: the writer links none of the reader's code.
  static AVI_WAVE_FORMAT Pcm(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    AVI_WAVE_FORMAT format{};
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8u));
    // WAVEFORMATEX in the order the accessors read it: wFormatTag, nChannels,
    // nSamplesPerSec, nAvgBytesPerSec, nBlockAlign, wBitsPerSample, cbSize 0.
    record::FieldEncoder fields(format.bytes);
    fields(kWaveFormatPcm);
    fields(channels);
    fields(samplesPerSec);
    fields(samplesPerSec * blockAlign);
    fields(blockAlign);
    fields(bitsPerSample);
    return format;
  }

  uint16_t wFormatTag() const { return LoadLe16(bytes + 0); }
  uint16_t nChannels() const { return LoadLe16(bytes + 2); }
  uint32_t nSamplesPerSec() const { return LoadLe32(bytes + 4); }
  uint32_t nAvgBytesPerSec() const { return LoadLe32(bytes + 8); }
  uint16_t nBlockAlign() const { return LoadLe16(bytes + 12); }
  uint16_t wBitsPerSample() const { return LoadLe16(bytes + 14); }
  uint16_t cbSize() const { return LoadLe16(bytes + 16); }
  uint16_t wValidBitsPerSample() const { return LoadLe16(bytes + 18); }  // extensible form
  uint32_t dwChannelMask() const { return LoadLe32(bytes + 20); }        // extensible form

  // Bytes of one sample frame (all channels of one instant) from nChannels
  // and wBitsPerSample; the file's own nBlockAlign is not trusted. 0 below 8
  // bits a sample frame: such a stream cannot be read.
  uint32_t BytesPerSampleFrame() const { return (uint32_t{nChannels()} * wBitsPerSample()) >> 3; }
  // Speaker mask: the extensible form's dwChannelMask; for plain PCM front
  // left (mono) or front left and right (stereo); 0 otherwise.
  uint32_t SpeakerMask() const;
};

// One entry of an OpenDML super index (AVISUPERINDEX.aIndex), 16 bytes.
struct AVI_SUPER_INDEX_ENTRY : AviRecord<AVI_SUPER_INDEX_ENTRY> {
  static constexpr uint32_t kSize = 16;
  uint64_t qwOffset;  // file position of a standard index chunk's header; 0: none
  uint32_t dwSize;    // of the whole standard index chunk
  uint32_t dwDuration;  // frames, or sample frames
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.qwOffset);
    f(r.dwSize);
    f(r.dwDuration);
  }
};

// The fields of "indx" (AVISUPERINDEX) after its chunk header, before the
// entries, 24 bytes.
struct AVI_SUPER_INDEX_HEADER : AviRecord<AVI_SUPER_INDEX_HEADER> {
  static constexpr uint32_t kSize = 24;
  uint16_t wLongsPerEntry;
  uint8_t bIndexSubType;  // kAviIndex2Field: the standard indexes hold field entries
  uint8_t bIndexType;     // AVI_INDEX_OF_INDEXES
  uint32_t nEntriesInUse;
  uint32_t dwChunkId;
  uint32_t dwReserved[3];
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.wLongsPerEntry);
    f(r.bIndexSubType);
    f(r.bIndexType);
    f(r.nEntriesInUse);
    f(r.dwChunkId);
    for (auto& v : r.dwReserved) f(v);
  }
};

// "indx" as read: the header and the entries in use. The chunk's
// nEntriesInUse is cut to the entries that lie inside the chunk and the file
// before anything is allocated, so `entries` holds nEntriesInUse entries.
struct AVI_SUPER_INDEX : AVI_SUPER_INDEX_HEADER {
  static constexpr uint32_t kHeaderSize = AVI_SUPER_INDEX_HEADER::kSize;
  uint32_t chunkId;
  uint32_t chunkSize;
  std::unique_ptr<AVI_SUPER_INDEX_ENTRY[]> entries;
};

// The fields of an OpenDML standard index chunk ("ix##", AVISTDINDEX) after
// its chunk header, before the entries, 24 bytes.
struct AVI_STD_INDEX_HEADER : AviRecord<AVI_STD_INDEX_HEADER> {
  static constexpr uint32_t kSize = 24;
  uint16_t wLongsPerEntry;
  uint8_t bIndexSubType;
  uint8_t bIndexType;  // AVI_INDEX_OF_CHUNKS
  uint32_t nEntriesInUse;
  uint32_t dwChunkId;
  uint64_t qwBaseOffset;  // every dwOffset counts from here
  uint32_t dwReserved3;
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.wLongsPerEntry);
    f(r.bIndexSubType);
    f(r.bIndexType);
    f(r.nEntriesInUse);
    f(r.dwChunkId);
    f(r.qwBaseOffset);
    f(r.dwReserved3);
  }
};

// One entry of a standard index (AVISTDINDEX_ENTRY), 8 bytes; a field
// index's entries carry dwOffsetField2 after these.
struct AVI_STD_INDEX_ENTRY : AviRecord<AVI_STD_INDEX_ENTRY> {
  static constexpr uint32_t kSize = 8;
  uint32_t dwOffset;  // of the chunk's data, from qwBaseOffset
  uint32_t dwSize;    // bit 31 (kDeltaFrameFlag): not a key frame
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.dwOffset);
    f(r.dwSize);
  }
};

// Where the fields of a standard index chunk lie, from its chunk header.
struct AVI_STD_INDEX {
  static constexpr uint32_t kEntriesInUseOffset = 12;  // nEntriesInUse, u32
  static constexpr uint32_t kBaseOffsetOffset = 20;    // qwBaseOffset, u64
  static constexpr uint32_t kEntriesOffset = AVI_CHUNK_HEADER::kSize + AVI_STD_INDEX_HEADER::kSize;  // first entry
  static constexpr uint32_t kEntrySize = AVI_STD_INDEX_ENTRY::kSize;
  static constexpr uint32_t kFieldEntrySize = 12;           // + dwOffsetField2
  static constexpr uint32_t kDeltaFrameFlag = 0x80000000u;  // in dwSize: not a key frame
};

// bIndexSubType of a super index whose standard indexes hold field entries.
constexpr uint8_t kAviIndex2Field = 1;  // AVI_INDEX_2FIELD

// "dmlh" (ODMLExtendedAVIHeader): the frames of every RIFF chunk, 248 bytes.
struct AVI_ODML_HEADER : AviRecord<AVI_ODML_HEADER> {
  static constexpr uint32_t kSize = 248;
  uint32_t dwTotalFrames;
  uint32_t dwFuture[61];
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.dwTotalFrames);
    for (auto& v : r.dwFuture) f(v);
  }
};

// One "idx1" entry (AVIOLDINDEX.aIndex), 16 bytes.
struct AVI_IDX1_ENTRY : AviRecord<AVI_IDX1_ENTRY> {
  static constexpr uint32_t kSize = 16;
  uint32_t dwChunkId;
  uint32_t dwFlags;   // AVIIF_KEYFRAME, ...
  uint32_t dwOffset;  // of the chunk header, from "movi" or the file's start
  uint32_t dwSize;
  template <class F, class R>
  static constexpr void Layout(F& f, R& r) {
    f(r.dwChunkId);
    f(r.dwFlags);
    f(r.dwOffset);
    f(r.dwSize);
  }
};

static_assert(record::LaidOutSize<AVI_CHUNK_HEADER>() == AVI_CHUNK_HEADER::kSize, "chunk header layout");
static_assert(record::LaidOutSize<AVI_MAIN_HEADER>() == AVI_MAIN_HEADER::kSize, "avih layout");
static_assert(record::LaidOutSize<AVI_STREAM_HEADER>() == AVI_STREAM_HEADER::kSize, "strh layout");
static_assert(record::LaidOutSize<AVI_DV_INFO>() == AVI_DV_INFO::kSize, "DVINFO layout");
static_assert(record::LaidOutSize<AVI_BITMAP_INFO>() == AVI_BITMAP_INFO::kSize, "BITMAPINFOHEADER layout");
static_assert(record::LaidOutSize<AVI_SUPER_INDEX_ENTRY>() == AVI_SUPER_INDEX_ENTRY::kSize, "super index entry");
static_assert(record::LaidOutSize<AVI_SUPER_INDEX_HEADER>() == AVI_SUPER_INDEX_HEADER::kSize, "indx layout");
static_assert(record::LaidOutSize<AVI_STD_INDEX_HEADER>() == AVI_STD_INDEX_HEADER::kSize, "ix## layout");
static_assert(record::LaidOutSize<AVI_STD_INDEX_ENTRY>() == AVI_STD_INDEX_ENTRY::kSize, "ix## entry layout");
static_assert(record::LaidOutSize<AVI_ODML_HEADER>() == AVI_ODML_HEADER::kSize, "dmlh layout");
static_assert(record::LaidOutSize<AVI_IDX1_ENTRY>() == AVI_IDX1_ENTRY::kSize, "idx1 entry layout");
static_assert(AVI_STD_INDEX::kEntriesInUseOffset == AVI_CHUNK_HEADER::kSize + 4, "nEntriesInUse after the sizes");
static_assert(AVI_STD_INDEX::kBaseOffsetOffset == AVI_CHUNK_HEADER::kSize + 12, "qwBaseOffset after dwChunkId");

}  // namespace qel::avi

#endif  // QEL_AVI_AVIFORMAT_H
