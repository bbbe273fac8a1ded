// CAviStructure.cpp - the header walk, the stream rules and Parse.
#include "QelDvEngine.h"
#include "avi/read/CAviStructure.h"

#include "avi/read/AviIdx1.h"
#include "avi/read/AviIndexCheck.h"
#include "avi/read/AviOpenDml.h"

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
using qel::avi::AVI_CHUNK_LIST;
using qel::avi::AVI_INDEX_DRAFT;
using qel::recording::IByteSource;

namespace {

// Frame periods in microseconds: 525/60 runs at 30000/1001 frames/s.
constexpr uint32_t kNtscFramePeriod = 33366;
constexpr uint32_t kNtscPeriodTolerance = 1;
constexpr uint32_t kPalFramePeriod = 40000;
constexpr uint32_t kDvWidth = 720;
constexpr uint32_t kNtscHeight = 480;
constexpr uint32_t kPalHeight = 576;
constexpr uint32_t kMaxStreams = 2;

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

bool IsDvHandler(uint32_t fourCC) { return fourCC == qel::avi::kFourCCDvsd || fourCC == qel::avi::kFourCCDsvd; }

// Reads a fixed-size record of which `chunkSize` bytes belong to the chunk.
template <class Record>
Record ReadRecord(CAviByteReader& file, uint32_t chunkSize) {
  uint8_t bytes[Record::kSize];
  file.ReadBounded(bytes, Record::kSize, chunkSize);
  Record record;
  record.Decode(bytes);
  return record;
}

// Whether 4 printable ASCII characters, a chunk id, stand at `position`.
bool ChunkIdAt(CAviByteReader& file, uint64_t position) {
  file.SeekAbsolute(position);
  uint8_t id[4];
  if (file.Read(id, sizeof id) != sizeof id) return false;
  for (uint8_t c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The lists around the header walk. A chunk whose size reaches past the end
// of its list, where no chunk follows it but one starts at the list's end,
// has a wrong size: the walk goes on at the list's end. Sound files never
// meet the rule, so their walk is the flat one it always was.
class ListEnds {
 public:
  // A list whose data (after its type) starts at `data`, of `size` bytes
  // with the type.
  void Enter(uint64_t data, uint32_t size) {
    if (m_depth == kMaxDepth) return;  // deeper lists are walked flat
    uint64_t end = qel::avi::AddSaturated(data - 4, size);
    if (m_depth > 0) end = std::min(end, m_ends[m_depth - 1]);
    m_ends[m_depth] = end;
    ++m_depth;
  }
  // The list whose header is at `header`, when it is one.
  void EnterListAt(CAviByteReader& file, uint64_t header) {
    file.SeekAbsolute(header);
    uint32_t id = 0, size = 0;
    file.ReadField(&id);
    file.ReadField(&size);
    if (id == qel::avi::kFourCCList) Enter(header + 12, size);
  }
  void LeaveEndedLists(uint64_t position) {
    while (m_depth > 0 && position >= m_ends[m_depth - 1]) --m_depth;
  }
  // Where the chunk after the one at `data` of `size` bytes starts.
  uint64_t NextChunk(CAviByteReader& file, uint64_t data, uint32_t size) {
    const uint64_t next = qel::avi::AddSaturated(data, uint64_t{size} + (size & 1u));
    if (m_depth == 0 || next <= m_ends[m_depth - 1]) return next;
    const uint64_t listEnd = m_ends[m_depth - 1];
    if (next < file.FileSize() && ChunkIdAt(file, next)) return next;
    return ChunkIdAt(file, listEnd) ? listEnd : next;
  }

 private:
  static constexpr uint32_t kMaxDepth = 8;
  uint64_t m_ends[kMaxDepth] = {};
  uint32_t m_depth = 0;
};

}  // namespace

void AVI_STREAM_SLOT::Clear() {
  streamHeader.reset();
  dvInfo.reset();
  bitmapInfo.reset();
  waveFormat.reset();
  indexKind = kAviIndexKindIdx1;
  superIndex.reset();
  streamNumber = 0;
}

CAviStructure::CAviStructure() : m_mainHeader{} {}

CAviStructure::~CAviStructure() { Reset(); }

void CAviStructure::ClearStreams() {
  for (AVI_STREAM_SLOT& slot : m_streams) slot.Clear();
  m_furtherPcm.clear();
}

void CAviStructure::Reset() {
  m_videoStream = -1;
  m_audioStream = -1;
  m_report = AVI_INDEX_REPORT();
  m_frameSize = 0;
  m_mixedHeader = false;
  m_audioByteCount = 0;
  m_frameCount = 0;
  m_openDmlFrameCount = 0;
  m_streamCount = 0;
  m_idx1 = AVI_IDX1_FOUND();
  ClearStreams();
  m_videoIndex.Clear();
  m_audioIndex.Clear();
}

namespace {

// step(source) on the file `path`, opened read-only and closed before
// return; false when it cannot be opened, after step has run on an empty
// source (no AVI), so the structure ends as for any other refused input.
template <class Step>
bool OnFile(const wchar_t* path, Step step) {
  qel::recording::CFileSource file;
  qel::recording::CMemorySource nothing(nullptr, 0);
  const bool opened = file.Open(path);
  return step(opened ? static_cast<IByteSource&>(file) : nothing) && opened;
}

}  // namespace

bool CAviStructure::ReadHeaders(IByteSource& source) {
  m_frameCount = 0;
  m_openDmlFrameCount = 0;
  m_streamCount = 0;
  ClearStreams();
  m_mainHeader = AVI_MAIN_HEADER{};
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
  // The header totals decide nothing: a writer leaves them 0 until it
  // closes the file, and the chunks are counted from the index or the walk.
  WalkHeaderChunks(file);
  return true;
}

namespace {

// The stream types that take a record: DV video of either kind, and audio.
bool TakesARecord(uint32_t fccType) {
  return fccType == qel::avi::kFourCCIavs || fccType == qel::avi::kFourCCVids || fccType == qel::avi::kFourCCAuds;
}

// A PCM stream after the two records is kept only as 16-bit PCM, the one
// form the further streams are served in.
bool IsFurtherPcmFormat(const AVI_WAVE_FORMAT& format) {
  const uint16_t tag = format.wFormatTag();
  return (tag == qel::avi::kWaveFormatPcm || tag == qel::avi::kWaveFormatExtensible) && format.wBitsPerSample() == 16;
}

}  // namespace

void CAviStructure::BeginStream(CAviByteReader& file, uint32_t size, WalkedStream* stream) {
  const uint32_t number = stream->streamsSeen++;
  stream->kept = nullptr;
  stream->pending.Clear();
  // Where the stream may go is decided now: a record while one is free,
  // else a further PCM stream while there is room for one, else nowhere.
  stream->place = m_streamCount < kMaxStreams                     ? WalkedStream::Place::Record
                  : m_furtherPcm.size() < kMaxFurtherPcmStreams ? WalkedStream::Place::FurtherPcm
                                                                  : WalkedStream::Place::None;
  if (stream->place == WalkedStream::Place::None) return;
  stream->pending.streamHeader = ReadRecord<AVI_STREAM_HEADER>(file, size);
  stream->pending.streamNumber = number;
}

void CAviStructure::ReadStreamFormat(CAviByteReader& file, uint32_t size, WalkedStream* stream) {
  AVI_STREAM_SLOT& slot = stream->pending;
  if (stream->place == WalkedStream::Place::None || stream->kept || !slot.streamHeader) return;
  const uint32_t type = slot.streamHeader->fccType;
  if (stream->place == WalkedStream::Place::FurtherPcm) {
    if (type != qel::avi::kFourCCAuds) return;
    ReadWaveFormat(file, size, &slot);
    stream->place = WalkedStream::Place::None;  // one format decides
    if (!IsFurtherPcmFormat(*slot.waveFormat)) return;
    std::unique_ptr<AVI_FURTHER_PCM> further(new (std::nothrow) AVI_FURTHER_PCM());
    if (!further) return;
    further->slot = std::move(slot);
    stream->kept = &further->slot;
    m_furtherPcm.push_back(std::move(further));
    return;
  }
  if (!TakesARecord(type)) return;  // another kind of stream: the record stays free
  if (type == qel::avi::kFourCCIavs) slot.dvInfo = ReadRecord<AVI_DV_INFO>(file, size);
  if (type == qel::avi::kFourCCVids) slot.bitmapInfo = ReadRecord<AVI_BITMAP_INFO>(file, size);
  if (type == qel::avi::kFourCCAuds) ReadWaveFormat(file, size, &slot);
  m_streams[m_streamCount] = std::move(slot);
  stream->kept = &m_streams[m_streamCount++];
}

void CAviStructure::WalkHeaderChunks(CAviByteReader& file) {
  WalkedStream stream;
  // Ends of the lists the walk is in, innermost last: where the next chunk
  // starts when a chunk inside claims more than its list holds.
  ListEnds lists;
  const uint64_t start = file.Tell();
  lists.EnterListAt(file, start - 12);  // the header list, passed unread at the start
  file.SeekAbsolute(start);
  for (;;) {
    lists.LeaveEndedLists(file.Tell());
    uint32_t id = 0;
    if (file.ReadField(&id) == 0 || id == 0) break;
    uint32_t size = 0;
    file.ReadField(&size);
    if (id == qel::avi::kFourCCList) {
      uint32_t listType = 0;
      file.ReadField(&listType);
      if (listType == qel::avi::kFourCCMovi) break;
      lists.Enter(file.Tell(), size);
      continue;  // enter the list
    }
    const uint64_t data = file.Tell();
    switch (id) {
      case qel::avi::kFourCCAvih:
        m_mainHeader = ReadRecord<AVI_MAIN_HEADER>(file, size);
        break;
      case qel::avi::kFourCCStrh:
        BeginStream(file, size, &stream);
        break;
      case qel::avi::kFourCCStrf:
        ReadStreamFormat(file, size, &stream);
        break;
      case qel::avi::kFourCCIndx:
        // Only the super index of a stream that was kept: one of a stream
        // that took no place would otherwise replace that of the stream
        // before it.
        if (stream.kept) ReadSuperIndex(file, size, stream.kept);
        break;
      case qel::avi::kFourCCDmlh:
        m_openDmlFrameCount = ReadRecord<qel::avi::AVI_ODML_HEADER>(file, size).dwTotalFrames;
        break;
      default:
        break;
    }
    // Whatever was read of it, the next chunk follows this one's data.
    file.SeekAbsolute(lists.NextChunk(file, data, size));
  }
}

void CAviStructure::ReadWaveFormat(CAviByteReader& file, uint32_t chunkSize, AVI_STREAM_SLOT* slot) {
  AVI_WAVE_FORMAT format;
  std::memset(format.bytes, 0, sizeof format.bytes);
  // A 16-byte chunk (PCMWAVEFORMAT) has no cbSize: it reads as 0.
  file.ReadBounded(format.bytes, AVI_WAVE_FORMAT::kBaseSize, chunkSize);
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
  slot->indexKind = kAviIndexKindOpenDml;
  slot->superIndex.reset();
  if (!index) return;  // no super index: the stream's OpenDML index cannot be built
  index->Decode(header);
  index->chunkId = qel::avi::kFourCCIndx;
  index->chunkSize = chunkSize;
  // nEntriesInUse, cut to the entries inside the chunk and the file.
  const uint64_t inChunk =
      chunkSize > AVI_SUPER_INDEX::kHeaderSize ? (chunkSize - AVI_SUPER_INDEX::kHeaderSize) / AVI_SUPER_INDEX_ENTRY::kSize : 0;
  const uint64_t inFile = file.Remaining() / AVI_SUPER_INDEX_ENTRY::kSize;
  const uint32_t entries = static_cast<uint32_t>(std::min<uint64_t>({index->nEntriesInUse, inChunk, inFile}));
  index->nEntriesInUse = 0;
  if (entries != 0) {
    index->entries = qel::avi::AllocateArray<AVI_SUPER_INDEX_ENTRY>(entries);
    if (!index->entries) return;
    for (uint32_t k = 0; k < entries; ++k) {
      uint8_t bytes[AVI_SUPER_INDEX_ENTRY::kSize];
      file.Read(bytes, sizeof bytes);
      index->entries[k].Decode(bytes);
    }
    index->nEntriesInUse = entries;
  }
  slot->superIndex = std::move(index);
}

bool CAviStructure::ClassifyStreams() {
  for (uint32_t i = 0; i < m_streamCount; ++i) {
    const uint32_t type = m_streams[i].streamHeader->fccType;
    if (type == qel::avi::kFourCCVids || type == qel::avi::kFourCCIavs) m_videoStream = static_cast<int32_t>(i);
    if (type == qel::avi::kFourCCAuds) m_audioStream = static_cast<int32_t>(i);
  }
  if (!IsDvVideoStream()) return false;
  m_mixedHeader = !IsNtscDv() && !IsPalDv() && HasMixedDvHeader();
  if (!IsNtscDv() && !IsPalDv() && !m_mixedHeader) return false;
  return m_audioStream == -1 || IsPcmAudioStream();
}

bool CAviStructure::IsDvVideoStream() const {
  if (m_videoStream < 0) return false;
  const AVI_STREAM_SLOT& video = m_streams[m_videoStream];
  const uint32_t handler = video.streamHeader->fccHandler;
  if (handler != 0) return IsDvHandler(handler);
  if (video.bitmapInfo) return IsDvHandler(video.bitmapInfo->biCompression);
  return video.dvInfo.has_value();
}

bool CAviStructure::HasDvTiming(uint32_t period, uint32_t tolerance) const {
  if (Distance(m_mainHeader.dwMicroSecPerFrame, period) <= tolerance) return true;
  const AVI_STREAM_HEADER& header = *m_streams[m_videoStream].streamHeader;
  if (header.dwRate == 0) return false;
  const uint32_t fromRate = static_cast<uint32_t>(uint64_t{header.dwScale} * 1000000u / header.dwRate);
  return Distance(fromRate, period) <= tolerance;
}

bool CAviStructure::HasDvSize(uint32_t height) const {
  if (m_mainHeader.dwWidth == kDvWidth && m_mainHeader.dwHeight == height) return true;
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
  return m_videoStream >= 0 && HasDvTiming(kPalFramePeriod, 0) && HasDvSize(kPalHeight);
}

bool CAviStructure::HasMixedDvHeader() const {
  return m_videoStream >= 0 &&
         (HasDvTiming(kNtscFramePeriod, kNtscPeriodTolerance) || HasDvTiming(kPalFramePeriod, 0)) &&
         (HasDvSize(kNtscHeight) || HasDvSize(kPalHeight));
}

bool CAviStructure::FramesMatchTheMixedHeader(CAviByteReader& file) const {
  const uint32_t count = m_videoIndex.GetCount();
  const uint32_t sized = HasDvSize(kPalHeight) ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
  if (count == 0 || m_videoIndex.GetFirstChunkSize() != sized) return false;
  const uint32_t size = HasDvTiming(kNtscFramePeriod, kNtscPeriodTolerance) ? DVENGINE_FRAME_SIZE_525
                                                                             : DVENGINE_FRAME_SIZE_625;
  return qel::avi::ChunkHeaderMatches(file, m_videoIndex.GetPosition(count - 1), m_videoIndex.GetChunkPrefix(), size,
                                      size);
}

bool CAviStructure::IsPcmAudioStream() const {
  if (m_audioStream < 0 || !m_streams[m_audioStream].waveFormat) return false;
  const uint16_t tag = m_streams[m_audioStream].waveFormat->wFormatTag();
  return tag == qel::avi::kWaveFormatPcm || tag == qel::avi::kWaveFormatExtensible;
}

bool CAviStructure::CollectFileIndex(CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                                     AVI_INDEX_DRAFT* video, AVI_INDEX_DRAFT* audio, qel::avi::AVI_DRAFT_CHECK* check) {
  const AVI_STREAM_SLOT* videoSlot = &m_streams[m_videoStream];
  const AVI_STREAM_SLOT* audioSlot = m_audioStream >= 0 ? &m_streams[m_audioStream] : nullptr;
  *check = qel::avi::AVI_DRAFT_CHECK();
  const bool openDml = m_streams[0].indexKind == kAviIndexKindOpenDml;  // record 0 decides for every stream
  m_idx1 = AVI_IDX1_FOUND();
  if (!openDml) {
    m_idx1.location = qel::avi::FindIdx1(file);
    if (!m_idx1.location.found || m_idx1.location.entryCount == 0) return false;
    m_idx1.base = qel::avi::ChooseIdx1Base(file, m_idx1.location);
  }
  const qel::avi::AVI_IDX1_LOCATION& location = m_idx1.location;
  const uint64_t base = m_idx1.base;
  // Video first: the audio check walks the video chunks beside its own.
  // Without sound the video check looks for room left between frames; with
  // it the sound's check does, seeing both streams' chunks.
  qel::avi::CAviEntryCheck videoCheck(file.FileSize(), lists, true, nullptr,
                                      audioSlot ? 0 : qel::avi::CAviEntryCheck::kOwnFirstSize);
  const bool collected =
      openDml
          ? videoSlot->superIndex && qel::avi::CollectOpenDmlEntries(file, *videoSlot->superIndex, video, &videoCheck)
          : qel::avi::CollectIdx1Entries(file, location, videoSlot->streamNumber, base, video, &videoCheck);
  qel::avi::CAviEntryCheck audioCheck(file.FileSize(), lists, false, video, videoCheck.FirstSize());
  if (audioSlot && openDml && audioSlot->superIndex)
    qel::avi::CollectOpenDmlEntries(file, *audioSlot->superIndex, audio, &audioCheck);
  if (audioSlot && !openDml)
    qel::avi::CollectIdx1Entries(file, location, audioSlot->streamNumber, base, audio, &audioCheck);
  audioCheck.SeeTheRestOfBefore();
  if (collected && !qel::avi::FinishDraftCheck(*video, videoCheck, *audio, audioCheck, audioSlot != nullptr,
                                               lists.size(), check))
    check->passed = false;
  return collected;
}

void CAviStructure::WalkMovieData(CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                                  const std::vector<bool>& whole, uint64_t from, AVI_CHUNK_LIST* video,
                                  AVI_CHUNK_LIST* audio) {
  qel::avi::AVI_WALK_STREAM streams[2];
  uint32_t streamCount = 0;
  for (const int32_t record : {m_videoStream, m_audioStream}) {
    if (record < 0) continue;
    qel::avi::AVI_WALK_STREAM& s = streams[streamCount++];
    if (!qel::avi::Idx1ChunkPrefix(m_streams[record].streamNumber, &s.prefix)) s.prefix = 0;
    s.video = record == m_videoStream;
    s.chunks = s.video ? video : audio;
  }
  const size_t videoBefore = video->size();
  const size_t audioBefore = audio->size();
  qel::avi::AVI_WALK_OUTCOME outcome;
  for (size_t i = 0; i < lists.size() && !outcome.memoryShort; ++i) {
    if (!whole[i] && lists[i].end <= from) continue;
    qel::avi::WalkMovieList(file, lists[i], whole[i] ? 0 : from, streams, streamCount, &outcome);
  }
  m_report.movieDataWalked = true;
  m_report.cutShort = m_report.cutShort || outcome.cutShort;
  m_report.bytesCrossed += outcome.bytesCrossed;
  m_report.videoChunksFound += static_cast<uint32_t>(video->size() - videoBefore);
  m_report.audioChunksFound += static_cast<uint32_t>(audio->size() - audioBefore);
}

namespace {

// The size of the first stored frame: the size of every stored frame.
uint32_t FirstFrameSize(const AVI_CHUNK_LIST& chunks) {
  for (const qel::avi::AVI_CHUNK_ENTRY& e : chunks)
    if (e.size != 0) return e.size;
  return 0;
}

// For each movie list, whether none of `chunks` lies in it.
std::vector<bool> ListsWithoutChunks(const std::vector<qel::avi::AVI_MOVIE_LIST>& lists, const AVI_CHUNK_LIST& chunks) {
  std::vector<bool> empty(lists.size(), true);
  for (const qel::avi::AVI_CHUNK_ENTRY& e : chunks) {
    const auto after = std::upper_bound(lists.begin(), lists.end(), e.position,
                                        [](uint64_t p, const qel::avi::AVI_MOVIE_LIST& l) { return p < l.first; });
    if (after == lists.begin()) continue;
    const size_t i = static_cast<size_t>(after - lists.begin()) - 1;
    if (e.position < lists[i].end) empty[i] = false;
  }
  return empty;
}

// The chunks of a list in file order: where the file's index says a chunk
// of the stream lies.
AVI_CHUNK_LIST InFileOrder(const AVI_CHUNK_LIST& chunks) {
  AVI_CHUNK_LIST sorted = chunks;
  std::stable_sort(sorted.begin(), sorted.end(), qel::avi::ByPosition);
  return sorted;
}

// Whether an entry of `placed` (in file order) points at `e`'s position,
// and, when `sameSize`, gives its size too.
bool IndexPointsAt(const AVI_CHUNK_LIST& placed, const qel::avi::AVI_CHUNK_ENTRY& e, bool sameSize) {
  for (auto at = std::lower_bound(placed.begin(), placed.end(), e, qel::avi::ByPosition);
       at != placed.end() && at->position == e.position; ++at)
    if (!sameSize || at->size == e.size) return true;
  return false;
}

// Drops the chunks of `chunks` from `first` on that lie where an entry of
// `placed` points: the index said what lies there, kept or dropped, and a
// chunk the walk finds there is that entry's, never another one. Of the
// same stream the place decides (an empty entry, a dropped frame, and the
// chunk at its place are one frame); of the other stream the place and the
// size (a chunk the index lists as one stream's, whose extent its header
// confirms, is never the other's, whatever its id says).
void DropWhereTheIndexPoints(AVI_CHUNK_LIST* chunks, size_t first, const AVI_CHUNK_LIST& placed, bool sameSize) {
  chunks->erase(std::remove_if(chunks->begin() + static_cast<std::ptrdiff_t>(first), chunks->end(),
                               [&](const qel::avi::AVI_CHUNK_ENTRY& e) { return IndexPointsAt(placed, e, sameSize); }),
                chunks->end());
}

// Chunks in file order, each once (the index's entry before the walk's);
// returns how many were added to the first `indexed`.
uint32_t MergeFound(AVI_CHUNK_LIST* chunks, size_t indexed) {
  std::stable_sort(chunks->begin(), chunks->end(), qel::avi::ByPosition);
  chunks->erase(std::unique(chunks->begin(), chunks->end(),
                            [](const qel::avi::AVI_CHUNK_ENTRY& a, const qel::avi::AVI_CHUNK_ENTRY& b) {
                              return a.size != 0 && a.position == b.position;
                            }),
                chunks->end());
  return static_cast<uint32_t>(chunks->size() > indexed ? chunks->size() - indexed : 0);
}

// The index's frames beside a frame the walk found where the index lists
// none: an entry that points elsewhere leaves room where its frame lies, and
// the frame found there stands for it. Each such neighbour's chunk header is
// read; one that is no chunk of the stream is dropped. Returns how many.
uint32_t DropNeighboursOfFoundThatDoNotMatch(CAviByteReader& file, AVI_CHUNK_LIST* chunks,
                                             const AVI_CHUNK_LIST& placedInOrder, uint16_t prefix) {
  const size_t n = chunks->size();
  std::vector<bool> drop(n, false);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const qel::avi::AVI_CHUNK_ENTRY& found = (*chunks)[i];
    if (found.size == 0 || IndexPointsAt(placedInOrder, found, false)) continue;
    for (const size_t j : {i - 1, i + 1}) {  // i - 1 wraps to SIZE_MAX for i == 0
      if (j >= n || drop[j]) continue;
      const qel::avi::AVI_CHUNK_ENTRY& e = (*chunks)[j];
      if (e.size == 0 || !IndexPointsAt(placedInOrder, e, true)) continue;
      if (!qel::avi::ChunkHeaderMatches(file, e.position, prefix, e.size, e.size)) drop[j] = any = true;
    }
  }
  if (!any) return 0;
  uint32_t dropped = 0;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (drop[i]) {
      ++dropped;
      continue;
    }
    (*chunks)[k++] = (*chunks)[i];
  }
  chunks->resize(k);
  return dropped;
}

}  // namespace

bool CAviStructure::BuildSoundIndexes(CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                                      uint16_t videoPrefix, uint16_t audioPrefix,
                                      const qel::avi::AVI_DRAFT_CHECK& check, AVI_INDEX_DRAFT* video,
                                      AVI_INDEX_DRAFT* audio, bool* built) {
  const bool hasAudio = m_audioStream >= 0;
  if (!check.passed || !qel::avi::SampledChunksMatch(file, check.videoSamples, videoPrefix) ||
      !qel::avi::SampledChunksMatch(file, check.audioSamples, audioPrefix))
    return false;
  m_report.fileIndexKind = m_streams[0].indexKind;
  m_report.fileIndexUsed = true;
  AVI_CHUNK_LIST foundVideo, foundAudio;
  WalkMovieData(file, lists, check.listsLacking, check.end, &foundVideo, &foundAudio);
  if (!foundVideo.empty() || !foundAudio.empty()) return false;  // more than the index: chunk by chunk
  qel::avi::CutToWholeSampleFrames(audio->sizes.get(), audio->entryCount, GetAudioBlockAlign());
  *built = m_videoIndex.Build(file, video, videoPrefix) && (!hasAudio || m_audioIndex.Build(audio, audioPrefix));
  return true;
}

bool CAviStructure::ChunkPrefixes(StreamPrefixes* prefixes) const {
  *prefixes = StreamPrefixes();
  if (!qel::avi::Idx1ChunkPrefix(m_streams[m_videoStream].streamNumber, &prefixes->video)) return false;
  return m_audioStream < 0 || qel::avi::Idx1ChunkPrefix(m_streams[m_audioStream].streamNumber, &prefixes->audio);
}

bool CAviStructure::TakeIndexEntries(bool indexed, const AVI_INDEX_DRAFT& videoDraft, const AVI_INDEX_DRAFT& audioDraft,
                                     uint64_t fileSize, StreamChunks* chunks, qel::avi::AVI_INDEX_FINDINGS* findings) {
  *findings = qel::avi::AVI_INDEX_FINDINGS();
  AVI_CHUNK_LIST& video = chunks->video;
  AVI_CHUNK_LIST& audio = chunks->audio;
  if (indexed && !qel::avi::DraftToChunkList(videoDraft, &video)) return false;
  if (audioDraft.entryCount != 0 && !qel::avi::DraftToChunkList(audioDraft, &audio)) return false;
  m_report.fileIndexKind = indexed ? m_streams[0].indexKind : 0;
  findings->beyondOnlyAtTheEnd = qel::avi::OnlyTheLastEntriesLieBeyondTheFile(video, fileSize) &&
                                 qel::avi::OnlyTheLastEntriesLieBeyondTheFile(audio, fileSize);
  uint64_t firstVideoBeyond = UINT64_MAX, firstAudioBeyond = UINT64_MAX;
  findings->videoBeyond = qel::avi::DropChunksBeyondTheFile(&video, fileSize, &firstVideoBeyond);
  findings->audioBeyond = qel::avi::DropChunksBeyondTheFile(&audio, fileSize, &firstAudioBeyond);
  findings->firstBeyond = std::min(firstVideoBeyond, firstAudioBeyond);
  findings->videoOtherSize = qel::avi::DropChunksOfOtherSize(&video, FirstFrameSize(video));
  findings->audioUnindexed = m_audioStream >= 0 && audioDraft.entryCount == 0;
  findings->end = qel::avi::EndOfLastChunk(video, audio);
  m_report.videoEntriesDropped = findings->videoBeyond + findings->videoOtherSize;
  m_report.audioEntriesDropped = findings->audioBeyond;
  return true;
}

bool CAviStructure::SampledHeadersMatch(CAviByteReader& file, const StreamPrefixes& prefixes,
                                       const StreamChunks& chunks) {
  return qel::avi::SampledChunksMatch(file, chunks.video, prefixes.video) &&
         qel::avi::SampledChunksMatch(file, chunks.audio, prefixes.audio);
}

bool CAviStructure::DropEntriesWhoseHeadersDisagree(CAviByteReader& file, const StreamPrefixes& prefixes,
                                                   StreamChunks* chunks, qel::avi::AVI_INDEX_FINDINGS* findings) {
  const uint32_t video = qel::avi::DropChunksThatDoNotMatch(file, &chunks->video, prefixes.video);
  const uint32_t audio = qel::avi::DropChunksThatDoNotMatch(file, &chunks->audio, prefixes.audio);
  if (FirstFrameSize(chunks->video) == 0) return false;
  m_report.videoEntriesDropped += video;
  m_report.audioEntriesDropped += audio;
  findings->end = qel::avi::EndOfLastChunk(chunks->video, chunks->audio);
  return true;
}

void CAviStructure::ReplaceByWalk(CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                                  const StreamPrefixes& prefixes, StreamChunks* chunks) {
  AVI_CHUNK_LIST walkedVideo, walkedAudio;
  WalkMovieData(file, lists, std::vector<bool>(lists.size(), true), 0, &walkedVideo, &walkedAudio);
  // What the index lists as one stream's is never the other's.
  DropWhereTheIndexPoints(&walkedVideo, 0, InFileOrder(chunks->audio), true);
  DropWhereTheIndexPoints(&walkedAudio, 0, InFileOrder(chunks->video), true);
  if (!walkedVideo.empty()) {
    chunks->video.swap(walkedVideo);
    chunks->audio.swap(walkedAudio);
  } else {
    m_report.videoEntriesDropped += qel::avi::DropChunksThatDoNotMatch(file, &chunks->video, prefixes.video);
    m_report.audioEntriesDropped += qel::avi::DropChunksThatDoNotMatch(file, &chunks->audio, prefixes.audio);
    m_report.fileIndexUsed = !chunks->video.empty();
  }
  m_report.videoChunksFound = m_report.fileIndexUsed ? 0 : static_cast<uint32_t>(chunks->video.size());
  m_report.audioChunksFound = m_report.fileIndexUsed ? 0 : static_cast<uint32_t>(chunks->audio.size());
}

bool CAviStructure::ExtendByWalk(CAviByteReader& file, const std::vector<qel::avi::AVI_MOVIE_LIST>& lists,
                                 uint64_t end, const std::vector<bool>& alsoWhole, uint16_t videoPrefix,
                                 const StreamChunks& placed, StreamChunks* chunks) {
  m_report.fileIndexUsed = true;
  std::vector<bool> whole = ListsWithoutChunks(lists, chunks->video);
  for (size_t i = 0; i < whole.size() && i < alsoWhole.size(); ++i) whole[i] = whole[i] || alsoWhole[i];
  if (m_audioStream >= 0) {
    const std::vector<bool> noAudio = ListsWithoutChunks(lists, chunks->audio);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = whole[i] || noAudio[i];
  }
  const size_t videoIndexed = chunks->video.size();
  const size_t audioIndexed = chunks->audio.size();
  WalkMovieData(file, lists, whole, end, &chunks->video, &chunks->audio);
  if (chunks->video.size() == videoIndexed && chunks->audio.size() == audioIndexed) return false;
  const AVI_CHUNK_LIST placedVideo = InFileOrder(placed.video), placedAudio = InFileOrder(placed.audio);
  DropWhereTheIndexPoints(&chunks->video, videoIndexed, placedVideo, false);
  DropWhereTheIndexPoints(&chunks->video, videoIndexed, placedAudio, true);
  DropWhereTheIndexPoints(&chunks->audio, audioIndexed, placedAudio, false);
  DropWhereTheIndexPoints(&chunks->audio, audioIndexed, placedVideo, true);
  m_report.videoChunksFound = MergeFound(&chunks->video, videoIndexed);
  m_report.audioChunksFound = MergeFound(&chunks->audio, audioIndexed);
  if (m_report.videoChunksFound != 0)
    m_report.videoEntriesDropped += DropNeighboursOfFoundThatDoNotMatch(file, &chunks->video, placedVideo, videoPrefix);
  return m_report.videoChunksFound + m_report.audioChunksFound != 0;
}

bool CAviStructure::AdoptChunks(CAviByteReader& file, const StreamPrefixes& prefixes, bool changed,
                                AVI_INDEX_DRAFT* videoDraft, StreamChunks* chunks) {
  if (qel::avi::DropChunksOfOtherSize(&chunks->video, FirstFrameSize(chunks->video)) != 0) changed = true;
  qel::avi::CutToWholeSampleFrames(&chunks->audio, GetAudioBlockAlign());
  // A sound index builds as it always has; a changed one from its chunks.
  if (changed && !qel::avi::ChunkListToDraft(chunks->video, videoDraft)) return false;
  if (!m_videoIndex.Build(file, videoDraft, prefixes.video)) return false;
  const bool hasAudio = m_audioStream >= 0;
  if (hasAudio && !chunks->audio.empty() && !m_audioIndex.Build(chunks->audio, prefixes.audio)) return false;
  return !hasAudio || m_audioIndex.GetCount() != 0 || m_streamCount == 1;
}

bool CAviStructure::BuildIndexes(CAviByteReader& file) try {
  m_report = AVI_INDEX_REPORT();
  if (m_videoStream < 0) return false;
  StreamPrefixes prefixes;
  if (!ChunkPrefixes(&prefixes)) return false;

  // The file's own index, checked: what can be checked for every entry
  // without reading, and the chunk headers of a spread of entries.
  AVI_INDEX_DRAFT videoDraft, audioDraft;
  const std::vector<qel::avi::AVI_MOVIE_LIST> lists = qel::avi::FindMovieLists(file);
  qel::avi::AVI_DRAFT_CHECK check;
  const bool indexed = CollectFileIndex(file, lists, &videoDraft, &audioDraft, &check);
  bool built = false;
  if (indexed && BuildSoundIndexes(file, lists, prefixes.video, prefixes.audio, check, &videoDraft, &audioDraft, &built))
    return built;
  m_report = AVI_INDEX_REPORT();

  // Entry by entry: what fails a check is dropped, and the movie data is
  // walked where the index is missing, damaged or ends early.
  StreamChunks chunks;
  qel::avi::AVI_INDEX_FINDINGS findings;
  if (!TakeIndexEntries(indexed, videoDraft, audioDraft, file.FileSize(), &chunks, &findings)) return false;
  bool damaged = qel::avi::FindingsShowDamage(findings) || !qel::avi::ChunksDoNotOverlap(chunks.video, chunks.audio);
  // Where the index stood the checks without reading, it has the last word
  // on what lies where, even for the entries whose headers disagree.
  const StreamChunks placed = chunks;
  bool changed = findings.videoBeyond + findings.videoOtherSize != 0;
  if (!damaged && !chunks.video.empty() && !SampledHeadersMatch(file, prefixes, chunks)) {
    changed = true;
    if (!DropEntriesWhoseHeadersDisagree(file, prefixes, &chunks, &findings)) {
      chunks = placed;  // no frame left: the index is no guide, the movie data is
      damaged = true;
    }
  }
  m_report.cutShort = qel::avi::IndexShowsTheFileCutShort(findings, file.FileSize(), damaged);

  if (chunks.video.empty() || damaged) {
    // The movie data instead of the index; the index, each entry's header
    // read, where the movie data yields nothing.
    ReplaceByWalk(file, lists, prefixes, &chunks);
    changed = true;
  } else {
    // The movie data past the last indexed chunk, and the movie lists in
    // which the index has no chunk of a stream (a RIFF chunk whose index was
    // never written, or only in part).
    // Lists in which the index left room for a frame are walked whole.
    const std::vector<bool> roomy = check.passed ? check.listsLacking : std::vector<bool>();
    changed = ExtendByWalk(file, lists, findings.end, roomy, prefixes.video, placed, &chunks) || changed;
  }
  return AdoptChunks(file, prefixes, changed, &videoDraft, &chunks);
} catch (...) {
  return false;  // memory short
}

bool CAviStructure::Parse(const wchar_t* path) {
  return OnFile(path, [this](IByteSource& source) { return Parse(source); });
}

bool CAviStructure::Parse(IByteSource& source) {
  m_frameSize = 0;
  m_frameCount = 0;
  m_audioByteCount = 0;
  bool accepted = ReadHeaders(source) && ClassifyStreams();
  CAviByteReader file;
  accepted = accepted && file.Attach(source);
  accepted = accepted && BuildIndexes(file);
  if (accepted) BuildFurtherPcmIndexes(file);
  if (accepted) {
    m_frameCount = m_videoIndex.GetCount();
    m_frameSize = m_videoIndex.GetFirstChunkSize();
    for (uint32_t i = 0; i < m_audioIndex.GetCount(); ++i) m_audioByteCount += m_audioIndex.GetSize(i);
    // The size is not matched to the timing: a 525/60-timed file of
    // 144000-byte frames is read as it is.
    accepted = qel::avi::IsDvFrameSize(m_frameSize) && (!m_mixedHeader || FramesMatchTheMixedHeader(file));
  }
  if (!accepted) Reset();
  return accepted;
}

void CAviStructure::WalkFurtherPcm(CAviByteReader& file, std::vector<AVI_CHUNK_LIST>* chunks) {
  chunks->assign(m_furtherPcm.size(), AVI_CHUNK_LIST());
  // Every stream the walk knows, so it passes the others' chunks as chunks;
  // only the further streams' are kept.
  AVI_CHUNK_LIST firstStreams[2];
  qel::avi::AVI_WALK_STREAM streams[2 + kMaxFurtherPcmStreams];
  uint32_t count = 0;
  for (const int32_t record : {m_videoStream, m_audioStream}) {
    qel::avi::AVI_WALK_STREAM& s = streams[count];
    if (!qel::avi::Idx1ChunkPrefix(m_streams[record].streamNumber, &s.prefix)) continue;
    s.video = record == m_videoStream;
    s.chunks = &firstStreams[count++];
  }
  for (size_t k = 0; k < m_furtherPcm.size(); ++k) {
    qel::avi::AVI_WALK_STREAM& s = streams[count];
    if (!qel::avi::Idx1ChunkPrefix(m_furtherPcm[k]->slot.streamNumber, &s.prefix)) continue;
    s.chunks = &(*chunks)[k];
    ++count;
  }
  qel::avi::AVI_WALK_OUTCOME outcome;
  for (const qel::avi::AVI_MOVIE_LIST& list : qel::avi::FindMovieLists(file)) {
    if (outcome.memoryShort) break;
    qel::avi::WalkMovieList(file, list, 0, streams, count, &outcome);
  }
}

void CAviStructure::BuildFurtherPcmIndexes(CAviByteReader& file) try {
  // Only beside a first PCM stream, so stream 0 stays what it was.
  if (m_audioStream < 0 || m_audioIndex.GetCount() == 0) {
    m_furtherPcm.clear();
    return;
  }
  if (m_furtherPcm.empty()) return;  // nothing to collect, nor to walk for
  // Where the first streams' chunks were found by the walk, so are theirs;
  // where the walk found chunks the index leaves out, theirs join the index's.
  const bool walked = !m_report.fileIndexUsed;
  const bool extended = !walked && m_report.videoChunksFound + m_report.audioChunksFound != 0;
  std::vector<AVI_CHUNK_LIST> walkedChunks;
  if (walked || extended) WalkFurtherPcm(file, &walkedChunks);
  std::vector<std::unique_ptr<AVI_FURTHER_PCM>> kept;
  for (std::unique_ptr<AVI_FURTHER_PCM>& further : m_furtherPcm) {
    uint16_t prefix = 0;
    const uint32_t blockAlign = further->BlockAlign();
    if (blockAlign == 0 || !qel::avi::Idx1ChunkPrefix(further->slot.streamNumber, &prefix)) continue;
    AVI_CHUNK_LIST chunks;
    AVI_CHUNK_LIST& found = walked || extended ? walkedChunks[&further - &m_furtherPcm[0]] : chunks;
    if (walked) {
      chunks.swap(found);
    } else {
      AVI_INDEX_DRAFT draft;
      bool collected = false;
      if (m_streams[0].indexKind != kAviIndexKindOpenDml) {
        collected = qel::avi::CollectIdx1Entries(file, m_idx1.location, further->slot.streamNumber, m_idx1.base, &draft);
      } else {
        collected = further->slot.superIndex && qel::avi::CollectOpenDmlEntries(file, *further->slot.superIndex, &draft);
      }
      if (!collected || !qel::avi::DraftToChunkList(draft, &chunks)) {
        if (!extended) continue;
        chunks.clear();
      }
      if (extended) {
        const size_t indexed = chunks.size();
        chunks.insert(chunks.end(), found.begin(), found.end());
        MergeFound(&chunks, indexed);
      }
    }
    uint64_t firstBeyond = 0;
    qel::avi::DropChunksBeyondTheFile(&chunks, file.FileSize(), &firstBeyond);
    // The headers give the sizes as stored: checked before the cut.
    if (chunks.empty() || !qel::avi::SampledChunksMatch(file, chunks, prefix)) continue;
    qel::avi::CutToWholeSampleFrames(&chunks, blockAlign);
    if (!further->index.Build(chunks, prefix)) continue;
    for (uint32_t i = 0; i < further->index.GetCount(); ++i) further->byteCount += further->index.GetSize(i);
    kept.push_back(std::move(further));
  }
  m_furtherPcm.swap(kept);
} catch (...) {
  m_furtherPcm.clear();  // memory short: the first stream alone
}

bool CAviStructure::GetWaveFormat(void* waveFormat) const {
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
  return m_videoStream >= 0 && m_streamCount == 1 && m_streams[m_videoStream].dvInfo.has_value();
}

uint32_t CAviStructure::GetAviIndexType() const {
  return m_streamCount == 0 || !m_report.fileIndexUsed ? 0 : m_streams[0].indexKind;
}

uint32_t CAviStructure::GetAudioBlockAlign() const {
  return m_audioStream < 0 || !m_streams[m_audioStream].waveFormat
             ? 0
             : m_streams[m_audioStream].waveFormat->BytesPerSampleFrame();
}
