// CDvAviWriter.h - writes a DV file (type-1 or type-2 AVI, or raw DV) frame
// by frame into a byte sink.
//
// Layout of an AVI (Microsoft's AVI RIFF reference, the OpenDML AVI File
// Format Extensions 1.02, and Microsoft's "DV Data in the AVI File Format"):
//   RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh strf [indx] } per
//   stream, [LIST 'odml' { dmlh }] }, LIST 'movi' { 00dc|00__ 01wb ... [ix##] },
//   idx1 }, then RIFF 'AVIX' { LIST 'movi' { ... ix## } } per further chunk.
// The super indexes and "dmlh" are reserved as JUNK in the header and filled
// in by Finish when the file ends up OpenDML; chunk sizes, frame counts,
// stream lengths and a type-1 file's DVINFO record are patched by Finish too. Memory grows with the chunks of
// one RIFF chunk (16 bytes each for "idx1", 8 for a standard index).
//
// Steps: Begin, then per frame AddFrame followed by AddAudio for each PCM
// stream, then Finish, which completes the sink. The first failure sticks:
// every later step returns it and the sink (a CAviFileSink) is left to delete
// what it holds. The sink must outlive the writer.
#ifndef QEL_AVI_WRITER_CDV_AVI_WRITER_H
#define QEL_AVI_WRITER_CDV_AVI_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QelDvEngine.h"
#include "avi/format/AviFormat.h"
#include "avi/write/AviByteSink.h"
#include "avi/write/DvAviWriterSettings.h"

namespace qel::avi::writer {

class CDvAviWriter {
 public:
  CDvAviWriter(const DvAviWriterSettings& settings, IAviByteSink& sink);
  CDvAviWriter(const CDvAviWriter&) = delete;
  CDvAviWriter& operator=(const CDvAviWriter&) = delete;

  // Checks the settings and writes the headers.
  WriterResult Begin();
  // One stored DV frame, byte for byte; size must be the system's frame size.
  WriterResult AddFrame(const uint8_t* frame, uint32_t size);
  // PCM of stream `stream` (whole samples) following the last frame added;
  // may be empty. Large blocks are split into chunks of at most a second.
  WriterResult AddAudio(uint32_t stream, const uint8_t* pcm, size_t bytes);
  // Writes the indexes and final sizes and completes the sink.
  WriterResult Finish();

  uint64_t FramesWritten() const { return m_frames; }
  uint32_t RiffChunks() const { return static_cast<uint32_t>(m_riffCount); }
  // After Finish: whether OpenDML indexes were written.
  bool WroteOpenDml() const { return m_openDml; }

 private:
  struct Stream {
    uint32_t chunkId = 0;       // "00dc", "00__", "01wb", ...
    uint32_t indexId = 0;       // "ix00", ...
    uint32_t blockAlign = 0;    // bytes of a sample frame (audio), 0 for video
    uint64_t strhPosition = 0;  // "strh" chunk header
    uint64_t indxPosition = 0;  // the super index's reserved room
    std::vector<AVI_STD_INDEX_ENTRY> riffEntries;  // chunks of the current RIFF chunk, from its start
    uint64_t riffDuration = 0;
    std::vector<AVI_SUPER_INDEX_ENTRY> superEntries;  // one per "ix##" chunk written
    uint64_t chunks = 0;
    uint64_t units = 0;  // frames, or sample frames
    uint32_t largestChunk = 0;
  };

  WriterResult Fail(WriterResult result);
  WriterResult Append(const std::vector<uint8_t>& bytes);
  WriterResult Put(uint64_t pos, const std::vector<uint8_t>& bytes);
  WriterResult WriteHeaders();
  WriterResult WriteChunk(Stream& stream, const uint8_t* data, uint32_t size, uint64_t units);
  // Room a chunk of `size` bytes takes in the current RIFF chunk, with the
  // index entries it adds.
  uint64_t RiffBytesFor(uint32_t size) const;
  WriterResult StartNextRiff();
  WriterResult WriteStdIndexes();
  WriterResult CloseMovieAndRiff(bool withIdx1);
  WriterResult PatchHeaders();

  uint32_t FrameSize() const { return DvStoredFrameSize(m_settings.is625_50); }
  uint32_t SuperIndexRoomBytes() const;

  DvAviWriterSettings m_settings;
  IAviByteSink& m_sink;
  WriterResult m_failure = WriterResult::Ok;
  bool m_begun = false;
  bool m_finished = false;
  bool m_openDml = false;
  uint32_t m_superSlots = 0;
  std::vector<Stream> m_streams;  // video first, then the PCM streams
  std::vector<AVI_IDX1_ENTRY> m_idx1;  // chunks of the first RIFF chunk
  uint64_t m_frames = 0;
  uint64_t m_firstRiffFrames = 0;
  uint64_t m_riffCount = 0;
  uint64_t m_riffStart = 0;      // "RIFF" of the current chunk
  uint64_t m_moviListStart = 0;  // "LIST" of its movie list
  uint64_t m_firstMoviFourCC = 0;
  uint64_t m_avihPosition = 0;
  uint64_t m_dvInfoPosition = 0;  // type 1: the DVINFO record in "strf"
  bool m_dvInfoFromFrame;         // its settings left it zero: the first frame's packs fill it
  uint64_t m_odmlPosition = 0;
};

}  // namespace qel::avi::writer

#endif  // QEL_AVI_WRITER_CDV_AVI_WRITER_H
