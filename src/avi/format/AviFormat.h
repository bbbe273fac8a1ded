// AviFormat.h - the RIFF/AVI records this reader takes from a file, as
// Microsoft's AVI RIFF file reference and the OpenDML AVI File Format
// Extensions (version 1.02) define them. All values are little-endian; the
// records hold them decoded. FourCCs are compared as one 32-bit value, so
// case matters ("vids" is not "VIDS").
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

// "avih" (AVIMAINHEADER without its chunk header), 56 bytes.
struct AVI_MAIN_HEADER {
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
  void Decode(const uint8_t* p);
};

// "strh" (AVISTREAMHEADER without its chunk header), 56 bytes.
struct AVI_STREAM_HEADER {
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
  void Decode(const uint8_t* p);
};

// "strf" of an "iavs" stream: DVINFO, 32 bytes (the AAUX source and control
// packs of both audio blocks and the VAUX source and control packs,
// IEC 61834-4).
struct AVI_DV_INFO {
  static constexpr uint32_t kSize = 32;
  uint32_t dwDVAAuxSrc;
  uint32_t dwDVAAuxCtl;
  uint32_t dwDVAAuxSrc1;
  uint32_t dwDVAAuxCtl1;
  uint32_t dwDVVAuxSrc;
  uint32_t dwDVVAuxCtl;
  uint32_t dwDVReserved[2];
  void Decode(const uint8_t* p);
};

// "strf" of a "vids" stream: BITMAPINFOHEADER, 40 bytes.
struct AVI_BITMAP_INFO {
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
  void Decode(const uint8_t* p);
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
struct AVI_SUPER_INDEX_ENTRY {
  static constexpr uint32_t kSize = 16;
  uint64_t qwOffset;  // file position of a standard index chunk's header; 0: none
  uint32_t dwSize;
  uint32_t dwDuration;
};

// "indx" (AVISUPERINDEX): the header and the entries in use. The chunk's
// nEntriesInUse is cut to the entries that lie inside the chunk and the file
// before anything is allocated, so `entries` holds nEntriesInUse entries.
struct AVI_SUPER_INDEX {
  static constexpr uint32_t kHeaderSize = 24;
  uint32_t chunkId;
  uint32_t chunkSize;
  uint16_t wLongsPerEntry;
  uint8_t bIndexSubType;  // kAviIndex2Field: the standard indexes hold field entries
  uint8_t bIndexType;
  uint32_t nEntriesInUse;
  uint32_t dwChunkId;
  uint32_t dwReserved[3];
  std::unique_ptr<AVI_SUPER_INDEX_ENTRY[]> entries;
};

// OpenDML standard index chunk ("ix##", AVISTDINDEX): the header fields this
// reader uses, as offsets from the chunk header, and the entry layout.
struct AVI_STD_INDEX {
  static constexpr uint32_t kEntriesInUseOffset = 12;  // nEntriesInUse, u32
  static constexpr uint32_t kBaseOffsetOffset = 20;    // qwBaseOffset, u64
  static constexpr uint32_t kEntriesOffset = 32;       // first entry
  static constexpr uint32_t kEntrySize = 8;            // dwOffset, dwSize
  static constexpr uint32_t kFieldEntrySize = 12;      // + dwOffsetField2
  static constexpr uint32_t kDeltaFrameFlag = 0x80000000u;  // in dwSize: not a key frame
};

// bIndexSubType of a super index whose standard indexes hold field entries.
constexpr uint8_t kAviIndex2Field = 1;  // AVI_INDEX_2FIELD

// One "idx1" entry (AVIOLDINDEX.aIndex), 16 bytes.
struct AVI_IDX1_ENTRY {
  static constexpr uint32_t kSize = 16;
  uint32_t dwChunkId;
  uint32_t dwFlags;
  uint32_t dwOffset;
  uint32_t dwSize;
  void Decode(const uint8_t* p) {
    dwChunkId = LoadLe32(p);
    dwFlags = LoadLe32(p + 4);
    dwOffset = LoadLe32(p + 8);
    dwSize = LoadLe32(p + 12);
  }
};

}  // namespace qel::avi

#endif  // QEL_AVI_AVIFORMAT_H
