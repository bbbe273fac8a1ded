// AviBuilder.h - writes DV AVI files for tests.
//
// One AviLayout describes a file: its kind (type 1: one interleaved "iavs"
// stream; type 2: a "vids" DV stream with an optional "auds" PCM stream), the
// frames and audio chunks, the indexes ("idx1" with relative or absolute
// offsets, OpenDML super indexes with one standard index chunk per stream and
// RIFF chunk, over a first "AVI " and further "AVIX" RIFF chunks) and the
// oddities a test needs (text streams, JUNK and INFO chunks, odd sizes,
// zero-size and non-key-frame entries, header values, truncation, sparse gaps
// that push data beyond 4 GiB). Every field has a working default, so
// `AviBuilder(AviLayout{}).Build()` is a valid 4-frame 625/50 type-2 file.
//
// Build() gives the bytes in memory; WriteToFile() writes straight to disk and
// leaves the gaps of AviLayout::junkPerExtraRiff as holes, so a file beyond
// 4 GiB costs almost no disk and memory. Both also return an AviBuildInfo
// with the position of everything written, for tests that check positions or
// damage one field of a good file (PutLe32 and friends).
//
// Frame and audio bytes are the caller's when frameData / audioData are set;
// by default frames are MakeTaggedFrame and the audio stream's bytes are
// AudioStreamByte of their place in the stream, so a read can be checked at
// any offset without knowing where the chunk boundaries lie.
//
// This file uses no test framework: the fuzz seed generator links it too.
#ifndef QEL_TESTS_SUPPORT_AVI_BUILDER_H
#define QEL_TESTS_SUPPORT_AVI_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Little-endian access to a byte vector; Put* grow nothing (pos must fit).
void PutLe16(std::vector<uint8_t>& bytes, uint64_t pos, uint16_t value);
void PutLe32(std::vector<uint8_t>& bytes, uint64_t pos, uint32_t value);
void PutLe64(std::vector<uint8_t>& bytes, uint64_t pos, uint64_t value);
uint32_t GetLe32(const std::vector<uint8_t>& bytes, uint64_t pos);

enum class AviKind {
  Type1,  // one "iavs" stream, DV info format block, chunks "##__"
  Type2,  // "vids" stream with a bitmap info header, chunks "##dc"; audio "##wb"
};

enum class DvSystem {
  System525_60,  // 29.97 frames/s, 720 x 480, 120000-byte frames
  System625_50,  // 25 frames/s, 720 x 576, 144000-byte frames
};

enum class Idx1Offsets {
  RelativeToMovi,  // dwOffset counted from the "movi" FourCC (what ffmpeg writes)
  Absolute,        // dwOffset is the file position of the chunk header
};

// A chunk written as it stands: id, size, data, pad byte when the size is odd.
// A list is a chunk with id "LIST" whose data begins with the list type.
struct AviChunk {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

AviChunk MakeJunk(uint32_t size);
AviChunk MakeList(uint32_t listType, const std::vector<AviChunk>& children);
// LIST "INFO" with one ISFT (software) chunk of odd length.
AviChunk MakeInfoList();

// Wave format of the "auds" stream as written in its "strf".
struct AviWaveFormat {
  uint16_t formatTag = 1;  // 1 PCM; 0xFFFE extensible
  uint16_t channels = 2;
  uint32_t sampleRate = 48000;
  uint16_t bitsPerSample = 16;
  // 16 (WAVEFORMAT + bits), 18 (with cbSize) or 40 (extensible).
  uint32_t strfSize = 16;
  uint16_t cbSize = 0;  // written when strfSize >= 18; 22 for extensible
  uint16_t validBitsPerSample = 16;
  uint32_t channelMask = 3;
};

struct AviLayout {
  AviKind kind = AviKind::Type2;
  DvSystem system = DvSystem::System625_50;

  // --- Video
  uint32_t frameCount = 4;
  // Bytes of frame i (any size; an empty vector is a dropped frame stored as
  // an empty chunk with a zero-size index entry). Default: MakeTaggedFrame
  // with the system's frame size (frameSize when set).
  std::function<std::vector<uint8_t>(uint32_t frame)> frameData;
  std::optional<uint32_t> frameSize;
  std::vector<uint32_t> zeroSizeFrames;  // dropped frames, with the default data
  // Odd frames are delta frames: idx1 flags without AVIIF_KEYFRAME, and bit 31
  // set in the size of their standard index entries.
  bool flagDeltaFrames = false;

  // --- Audio (a separate "auds" stream; allowed with either kind)
  std::optional<bool> hasAudio;  // default: true for type 2, false for type 1
  AviWaveFormat audioFormat;
  // Sizes of the audio chunks; default: one chunk per frame of the system's
  // nominal bytes per frame (1920 or 1600 sample frames). Chunk i follows
  // frame i in the movie data; chunks past the last frame come at its end.
  std::vector<uint32_t> audioChunkSizes;
  // Bytes of audio chunk i; default: AudioStreamByte of each byte's place in
  // the audio stream (all chunks end to end). When set, it decides the sizes.
  std::function<std::vector<uint8_t>(uint32_t chunk)> audioData;
  uint32_t audioChunkCount = 0;  // with audioData: number of chunks (0: frameCount)
  bool audioStreamFirst = false;  // "auds" is stream 0 and its chunks "00wb"
  // PCM streams after the audio stream (numbered right after the video and
  // audio streams), of its format and chunk sizes, each chunk after the
  // audio chunk of its frame; their bytes are FurtherPcmByte. Indexed in
  // "idx1" only (no "indx").
  uint32_t furtherPcmStreams = 0;
  bool audioChunkBeforeFrame = false;  // movie order: audio i, then frame i

  // --- Text streams ("txts"), each with one "##tx" chunk at the start of the
  // movie data (indexed in idx1). They take stream numbers like any stream.
  uint32_t textStreamsBefore = 0;
  uint32_t textStreamsAfter = 0;
  bool textStreamIndx = false;  // each text stream also carries an "indx"

  // --- Header values (defaults from kind and system)
  std::optional<uint32_t> microSecPerFrame;  // "avih" dwMicroSecPerFrame
  std::optional<uint32_t> avihTotalFrames;   // default: frames of the first RIFF
  std::optional<uint32_t> avihWidth, avihHeight;
  std::optional<uint32_t> videoFccType;  // "vids" / "iavs"
  std::optional<uint32_t> videoHandler;  // "dvsd"
  std::optional<uint32_t> videoScale, videoRate;
  std::optional<uint32_t> biCompression;  // "dvsd"
  std::optional<int32_t> biWidth, biHeight;
  uint32_t videoStrhSize = 56;
  bool writeDmlh = false;  // LIST "odml" with "dmlh"; always written with OpenDML
  std::optional<uint32_t> dmlhTotalFrames;  // default: frameCount

  // --- Indexes
  bool writeIdx1 = true;  // covers the first RIFF chunk only
  Idx1Offsets idx1Offsets = Idx1Offsets::RelativeToMovi;
  bool idx1BeforeMovi = false;  // "idx1" placed between the header list and "movi"
  bool writeOpenDml = false;    // "indx" per stream, "ix##" per stream and RIFF chunk
  uint32_t framesPerRiff = 0;   // OpenDML: frames per RIFF chunk (0: all in the first)
  uint32_t superIndexSlots = 0;  // "indx" room (0: exactly the entries used)
  bool fieldIndex = false;       // bIndexSubType 1, 12-byte standard index entries
  // Super index entries with qwOffset 0 inserted before segment k (video and
  // audio alike).
  std::vector<uint32_t> zeroSuperEntriesBefore;
  bool stdIndexAtMoviStart = false;  // "ix##" chunks first in each movie list, not last
  // Added to each standard index's qwBaseOffset (and subtracted from its
  // dwOffsets), so a reader that ignores the base is caught.
  uint32_t stdIndexBaseBias = 0;

  // --- Extra chunks at fixed places
  std::vector<AviChunk> afterRiffHeader;  // before the header list (file offset 12)
  std::vector<AviChunk> inHdrlFirst;      // first in the header list, before "avih"
  std::vector<AviChunk> inHdrlLast;       // last in the header list
  std::vector<AviChunk> afterHdrl;        // between the header list and "movi"
  std::vector<AviChunk> inMoviFirst;      // first in the first movie list
  std::vector<AviChunk> afterIdx1;        // after "idx1", inside the first RIFF
  std::vector<AviChunk> atEnd;            // after the last RIFF chunk, top level

  // --- Size
  // A JUNK chunk of this many bytes first in each "AVIX" movie list, written
  // as a hole by WriteToFile (so ten of 1 GiB cost no disk).
  uint32_t junkPerExtraRiff = 0;
  std::optional<uint64_t> truncateAt;  // the file ends here
  // A capture still being written: RIFF and movie list sizes left 0 (as a
  // writer leaves them until it closes the file).
  bool sizesUnwritten = false;
  // Bytes that are no chunk (a pattern of non-ASCII bytes) placed before
  // frame k's chunk in the movie data, for each (k, byte count).
  std::vector<std::pair<uint32_t, uint32_t>> garbageBeforeFrames;
  // Frame and audio chunk data left as holes (zero bytes) by WriteToFile:
  // a file of hours whose only written bytes are its headers and indexes.
  bool mediaDataAsHoles = false;
};

// Where things were written. Positions are file offsets.
struct AviBuildInfo {
  uint64_t fileSize = 0;
  uint32_t frameSize = 0;                // the layout's nominal frame size
  std::vector<uint64_t> framePositions;  // data of each frame chunk (after its header)
  std::vector<uint32_t> frameSizes;
  std::vector<uint64_t> audioPositions;  // data of each audio chunk
  std::vector<uint32_t> audioSizes;
  uint64_t audioBytes = 0;
  std::vector<std::vector<uint64_t>> furtherPcmPositions;  // data of each chunk, per further stream
  std::vector<uint32_t> furtherPcmStreamNumbers;
  uint64_t moviFourCCPosition = 0;  // the first movie list's "movi" FourCC
  uint64_t idx1Position = 0;        // "idx1" chunk header, 0 without
  uint32_t videoStreamNumber = 0;   // place of the stream in the file
  uint32_t audioStreamNumber = 0;
  uint64_t videoStrhPosition = 0;  // "strh" chunk header of the video stream
  uint64_t videoIndxPosition = 0;  // "indx" chunk headers, 0 without
  uint64_t audioIndxPosition = 0;
  std::vector<uint64_t> videoStdIndexPositions;  // "ix##" chunk headers
  std::vector<uint64_t> audioStdIndexPositions;
  std::vector<uint64_t> stdIndexBases;  // qwBaseOffset of each movie list's "ix##" chunks
};

// 625/50: 144000, 525/60: 120000.
uint32_t DvFrameSize(DvSystem system);
// A frame whose every byte depends on frame number and place: bytes 0-3 hold
// the frame number, 4-7 the size, the rest a pattern of both.
std::vector<uint8_t> MakeTaggedFrame(uint32_t frame, uint32_t size);
// The same tag, the rest zero (small when compressed: fuzz seeds).
std::vector<uint8_t> MakeSparseFrame(uint32_t frame, uint32_t size);
// Byte at offset `pos` of the default audio stream.
uint8_t AudioStreamByte(uint64_t pos);
// Byte at offset `pos` of further PCM stream k (0 the first after the audio
// stream): unlike the audio stream's and every other's.
uint8_t FurtherPcmByte(uint32_t k, uint64_t pos);

class AviBuilder {
 public:
  explicit AviBuilder(AviLayout layout);

  const AviLayout& Layout() const { return m_layout; }

  // The whole file in memory (holes are zero bytes).
  std::vector<uint8_t> Build(AviBuildInfo* info = nullptr) const;
  // Writes the file through the Win32 file functions; gaps stay holes.
  bool WriteToFile(const std::wstring& path, AviBuildInfo* info = nullptr) const;

 private:
  AviLayout m_layout;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_AVI_BUILDER_H
