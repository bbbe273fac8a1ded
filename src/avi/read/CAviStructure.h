// CAviStructure.h - the parsed picture of one DV AVI file: main header, the
// headers of at most two streams, and the video and audio chunk indexes.
//
// Parse accepts two kinds of file:
//   type 1: one interleaved "iavs" stream whose chunks are whole DV frames
//           with their embedded audio (DV info format block);
//   type 2: a "vids" DV stream, optionally with a PCM "auds" stream.
// Either may be indexed by "idx1" or by OpenDML super indexes over any number
// of RIFF chunks. The video stream must be DV of 525/60 (29.97 frames/s,
// 720 x 480) or 625/50 (25 frames/s, 720 x 576), and its stored frames
// 120000 or 144000 bytes.
//
// Nothing read from the file can make the parse read or write outside a
// buffer, allocate beyond what the file's size can justify, or loop without
// end: every walk moves forward through a finite file, every count is cut to
// what the chunk and the file hold before it sizes anything.
//
// One structure belongs to one reader (CDvAviReader); Parse runs once, before
// other threads see the reader, and nothing changes afterwards.
#ifndef QEL_AVI_CAVISTRUCTURE_H
#define QEL_AVI_CAVISTRUCTURE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "avi/format/AviFormat.h"
#include "avi/read/CAviAudioIndex.h"
#include "recording/ByteSource.h"
#include "avi/read/CAviByteReader.h"
#include "avi/read/AviEntryCheck.h"
#include "avi/read/AviIdx1.h"
#include "avi/read/AviIndexCheck.h"
#include "avi/read/AviMovieWalk.h"
#include "avi/read/CAviVideoIndex.h"

// Index kinds of a stream record (and of the file: record 0's).
constexpr uint32_t kAviIndexKindIdx1 = 1;     // no super index read: "idx1"
constexpr uint32_t kAviIndexKindOpenDml = 2;  // an "indx" super index was read

// How the chunk indexes were made, for callers that describe a file and for
// tools that rewrite it.
struct AVI_INDEX_REPORT {
  // The kind of index the file has for its video stream (kAviIndexKindIdx1
  // or kAviIndexKindOpenDml), 0 when it has none that yields entries.
  uint32_t fileIndexKind = 0;
  // True: the file's index gives the chunks (with what the walk found past
  // it); false: the chunks were all found by walking the movie data.
  bool fileIndexUsed = false;
  bool movieDataWalked = false;  // chunk headers of the movie data were read
  // Entries of the file's index that failed a check and are not used.
  uint32_t videoEntriesDropped = 0;
  uint32_t audioEntriesDropped = 0;
  // Chunks the walk found that the file's index does not list (every chunk
  // when the index is not used).
  uint32_t videoChunksFound = 0;
  uint32_t audioChunksFound = 0;
  bool cutShort = false;      // the file ends inside a chunk or a list
  uint64_t bytesCrossed = 0;  // bytes between chunks that were no chunk
};

// One accepted stream: its header and format blocks, each present only when
// its chunk was read, and its super index.
struct AVI_STREAM_SLOT {
  std::optional<qel::avi::AVI_STREAM_HEADER> streamHeader;
  std::optional<qel::avi::AVI_DV_INFO> dvInfo;          // "iavs" only
  std::optional<qel::avi::AVI_BITMAP_INFO> bitmapInfo;  // "vids" only
  std::optional<qel::avi::AVI_WAVE_FORMAT> waveFormat;  // "auds" only
  uint32_t indexKind = kAviIndexKindIdx1;
  std::unique_ptr<qel::avi::AVI_SUPER_INDEX> superIndex;
  // Place of the stream among all the file's streams ("strh" chunks counted
  // in file order, of every type): the number in its chunk ids.
  uint32_t streamNumber = 0;

  // Back to the cleared state: no blocks, index kind 1.
  void Clear();
};

// A PCM stream after the first of a type-2 file (up to three more): its
// header and format, its chunks, checked as the first stream's are, and
// their total bytes. The header walk keeps the first two accepted streams
// in the records; these come beside them and change nothing there.
struct AVI_FURTHER_PCM {
  AVI_STREAM_SLOT slot;
  CAviAudioIndex index;
  uint64_t byteCount = 0;
  uint32_t BlockAlign() const { return slot.waveFormat ? slot.waveFormat->BytesPerSampleFrame() : 0; }
};

class CAviStructure {
 public:
  static constexpr uint32_t kMaxFurtherPcmStreams = 3;

  CAviStructure();
  ~CAviStructure();
  CAviStructure(const CAviStructure&) = delete;
  CAviStructure& operator=(const CAviStructure&) = delete;

  // Reads the headers, classifies the streams, builds both chunk indexes and
  // applies the last acceptance rules, reading only through `source`. False
  // leaves the structure empty (Reset). Nothing of the source is kept.
  [[nodiscard]] bool Parse(qel::recording::IByteSource& source);
  // The same on the file `path`, opened read-only with read sharing and
  // closed before return.
  [[nodiscard]] bool Parse(const wchar_t* path);

  // Empties everything but the main header copy.
  void Reset();

  // After Parse: the number of video index entries.
  uint32_t GetFrameCount() const { return m_frameCount; }
  uint32_t GetFrameSize() const { return m_frameSize; }
  uint64_t GetAudioByteCount() const { return m_audioByteCount; }
  CAviVideoIndex& GetVideoIndex() { return m_videoIndex; }
  CAviAudioIndex& GetAudioIndex() { return m_audioIndex; }
  const CAviVideoIndex& GetVideoIndex() const { return m_videoIndex; }
  const CAviAudioIndex& GetAudioIndex() const { return m_audioIndex; }

  // Copy bytes 0-17 (WAVEFORMATEX) or all 40 bytes of the audio stream's
  // wave format; false, copying nothing, without one or for a null pointer.
  [[nodiscard]] bool GetWaveFormat(void* waveFormat) const;
  [[nodiscard]] bool GetWaveFormatExtensible(void* waveFormatExtensible) const;

  // One stream, the video stream, with a DV info format block.
  [[nodiscard]] bool IsDvType1() const;
  // 0 without streams or when the chunks were found by walking the movie
  // data, else record 0's index kind.
  uint32_t GetAviIndexType() const;
  const AVI_INDEX_REPORT& GetIndexReport() const { return m_report; }
  // Bytes of one sample frame of the audio stream (AVI_WAVE_FORMAT::
  // BytesPerSampleFrame), 0 without one.
  uint32_t GetAudioBlockAlign() const;

  // What the walk found, for callers that describe the file.
  const qel::avi::AVI_MAIN_HEADER& GetMainHeader() const { return m_mainHeader; }
  uint32_t GetOpenDmlFrameCount() const { return m_openDmlFrameCount; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  const AVI_STREAM_SLOT& GetStreamSlot(uint32_t record) const { return m_streams[record < 2 ? record : 1]; }
  int32_t GetVideoStream() const { return m_videoStream; }  // record number, -1 for none
  int32_t GetAudioStream() const { return m_audioStream; }
  // After Parse: the PCM streams after the first whose index could be
  // built, in file order.
  uint32_t GetFurtherPcmCount() const { return static_cast<uint32_t>(m_furtherPcm.size()); }
  const AVI_FURTHER_PCM& GetFurtherPcm(uint32_t k) const { return *m_furtherPcm[k]; }

 private:
  // The steps of Parse.
  // Checks "RIFF" size "AVI " and walks the header chunks from file offset
  // 24; false when the file cannot be opened or is no AVI.
  [[nodiscard]] bool ReadHeaders(qel::recording::IByteSource& source);
  // A flat walk that enters every list and stops at the "movi" list or at the
  // end; keeps the first two accepted streams.
  void WalkHeaderChunks(qel::avi::CAviByteReader& file);
  // Finds the video and audio records and applies the format rules.
  [[nodiscard]] bool ClassifyStreams();
  [[nodiscard]] bool IsDvVideoStream() const;
  [[nodiscard]] bool IsNtscDv() const;  // 525/60 timing and size
  [[nodiscard]] bool IsPalDv() const;   // 625/50 timing and size
  // The timing of one system and the size of the other, as ffmpeg leaves a
  // recording whose frames change system: the size of the first frame, the
  // timing of the last. Taken only when the frames are stored so
  // (FramesMatchTheMixedHeader, after the indexes); the frames then say
  // which system each is.
  [[nodiscard]] bool HasMixedDvHeader() const;
  [[nodiscard]] bool FramesMatchTheMixedHeader(qel::avi::CAviByteReader& file) const;
  [[nodiscard]] bool IsPcmAudioStream() const;

  // The stream the latest "strh" began, as the header walk holds it: in
  // `pending` until a format chunk accepts it, then at `kept` (a record or a
  // further PCM stream), where a super index after it goes. `place` is where
  // it may go, decided when its "strh" is met.
  struct WalkedStream {
    enum class Place { None, Record, FurtherPcm };
    Place place = Place::None;
    AVI_STREAM_SLOT pending;
    AVI_STREAM_SLOT* kept = nullptr;
    uint32_t streamsSeen = 0;  // "strh" chunks met, of every type: the next one's number
  };
  void BeginStream(qel::avi::CAviByteReader& file, uint32_t size, WalkedStream* stream);
  void ReadStreamFormat(qel::avi::CAviByteReader& file, uint32_t size, WalkedStream* stream);

  // Where "idx1" lies and the base of its offsets, found once for every
  // stream by CollectFileIndex (nothing found for an OpenDML file).
  struct AVI_IDX1_FOUND {
    qel::avi::AVI_IDX1_LOCATION location;
    uint64_t base = 0;
  };
  // The further PCM streams' indexes, from the index source of record 0
  // (for "idx1", CollectFileIndex's m_idx1), or from the walk of the movie
  // data where the first streams' chunks came from it; a stream whose index
  // cannot be built or checked is left out.
  void BuildFurtherPcmIndexes(qel::avi::CAviByteReader& file);
  // The chunks of each further PCM stream found by walking the movie data
  // (for a file whose first streams were found so), in m_furtherPcm's order.
  void WalkFurtherPcm(qel::avi::CAviByteReader& file, std::vector<qel::avi::AVI_CHUNK_LIST>* chunks);
  void ReadWaveFormat(qel::avi::CAviByteReader& file, uint32_t chunkSize, AVI_STREAM_SLOT* slot);
  void ReadSuperIndex(qel::avi::CAviByteReader& file, uint32_t chunkSize, AVI_STREAM_SLOT* slot);
  bool HasDvTiming(uint32_t period, uint32_t tolerance) const;
  bool HasDvSize(uint32_t height) const;
  // The index build: the file's own index, checked, and the movie data
  // walked where the index is missing, damaged or ends before the data.
  bool BuildIndexes(qel::avi::CAviByteReader& file);
  // Its steps for an index that did not pass whole.
  struct StreamPrefixes {
    uint16_t video = 0;  // two ASCII digits: the stream's chunk ids
    uint16_t audio = 0;  // 0 without an audio stream
  };
  struct StreamChunks {
    qel::avi::AVI_CHUNK_LIST video, audio;
  };
  bool ChunkPrefixes(StreamPrefixes* prefixes) const;
  // The drafts as chunk lists (video only when `indexed`), the entries
  // beyond the file and the video entries of no frame size dropped; the
  // report counts them. False when memory is short.
  bool TakeIndexEntries(bool indexed, const qel::avi::AVI_INDEX_DRAFT& videoDraft,
                        const qel::avi::AVI_INDEX_DRAFT& audioDraft, uint64_t fileSize, StreamChunks* chunks,
                        qel::avi::AVI_INDEX_FINDINGS* findings);
  // Whether the chunk headers of a spread of entries of both streams agree
  // with them (SampledChunksMatch).
  bool SampledHeadersMatch(qel::avi::CAviByteReader& file, const StreamPrefixes& prefixes, const StreamChunks& chunks);
  // Reads every entry's chunk header and drops the entries whose header is
  // not of their stream and size, each alone; the report counts them. False,
  // the report untouched, when no frame with data is left.
  bool DropEntriesWhoseHeadersDisagree(qel::avi::CAviByteReader& file, const StreamPrefixes& prefixes,
                                       StreamChunks* chunks, qel::avi::AVI_INDEX_FINDINGS* findings);
  // The chunks of the whole movie data instead of the index's, unless the
  // walk finds no frame: then the index's entries whose headers match.
  void ReplaceByWalk(qel::avi::CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                     const StreamPrefixes& prefixes, StreamChunks* chunks);
  // The index's chunks with those the walk finds past `end` and in the
  // movie lists where the index has none of a stream or `alsoWhole` says
  // so, but none where an entry of `placed` (the index's entries, those
  // dropped for their headers too) points; true when it found any. An
  // indexed frame beside a found one that is no chunk of the video stream
  // (`videoPrefix`) is dropped: the found one lies where it should.
  bool ExtendByWalk(qel::avi::CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists, uint64_t end,
                    const std::vector<bool>& alsoWhole, uint16_t videoPrefix, const StreamChunks& placed,
                    StreamChunks* chunks);
  // Builds both indexes from the chunks (the video one from `videoDraft`
  // as collected when nothing `changed`).
  bool AdoptChunks(qel::avi::CAviByteReader& file, const StreamPrefixes& prefixes, bool changed,
                   qel::avi::AVI_INDEX_DRAFT* videoDraft, StreamChunks* chunks);
  // The index of a file whose entries passed every check while they were
  // collected and that has no chunk past them: built as it stands (*built
  // tells whether that succeeded). False, the drafts untouched, for the
  // checks entry by entry.
  bool BuildSoundIndexes(qel::avi::CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                         uint16_t videoPrefix, uint16_t audioPrefix, const qel::avi::AVI_DRAFT_CHECK& check,
                         qel::avi::AVI_INDEX_DRAFT* video, qel::avi::AVI_INDEX_DRAFT* audio, bool* built);
  // The entries of the file's index, video first, each checked as it is
  // read (AviEntryCheck.h); false without a video index.
  bool CollectFileIndex(qel::avi::CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                        qel::avi::AVI_INDEX_DRAFT* video, qel::avi::AVI_INDEX_DRAFT* audio,
                        qel::avi::AVI_DRAFT_CHECK* check);
  void WalkMovieData(qel::avi::CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                     const std::vector<bool>& whole, uint64_t from, qel::avi::AVI_CHUNK_LIST* video,
                     qel::avi::AVI_CHUNK_LIST* audio);
  void ClearStreams();

  qel::avi::AVI_MAIN_HEADER m_mainHeader;
  AVI_STREAM_SLOT m_streams[2];
  uint32_t m_frameCount = 0;
  uint32_t m_openDmlFrameCount = 0;
  uint32_t m_streamCount = 0;
  CAviVideoIndex m_videoIndex;
  CAviAudioIndex m_audioIndex;
  uint32_t m_frameSize = 0;
  bool m_mixedHeader = false;  // HasMixedDvHeader at ClassifyStreams
  uint64_t m_audioByteCount = 0;
  int32_t m_videoStream = -1;
  int32_t m_audioStream = -1;
  AVI_INDEX_REPORT m_report;
  AVI_IDX1_FOUND m_idx1;
  std::vector<std::unique_ptr<AVI_FURTHER_PCM>> m_furtherPcm;
};

#endif  // QEL_AVI_CAVISTRUCTURE_H
