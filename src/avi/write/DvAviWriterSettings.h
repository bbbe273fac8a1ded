// DvAviWriterSettings.h - what a DV file written by CDvAviWriter holds, and
// the results of the writer's steps.
#ifndef QEL_AVI_WRITER_DV_AVI_WRITER_SETTINGS_H
#define QEL_AVI_WRITER_DV_AVI_WRITER_SETTINGS_H

#include <cstdint>
#include <vector>

namespace qel::avi::writer {

enum class DvFileForm {
  AviType1,  // one interleaved "iavs" stream: the frames carry their audio
  AviType2,  // a "vids" DV stream and zero to four PCM "auds" streams
  RawDv,     // the DIF frames back to back, nothing else
};

enum class AviIndexing {
  // "idx1" alone while the file stays in its first RIFF chunk (below
  // riffBytes); beyond it OpenDML indexes with "AVIX" RIFF chunks, and
  // "idx1" still covering the first RIFF chunk for older readers.
  BySize,
  // OpenDML indexes whatever the size (and "idx1" for the first chunk).
  OpenDml,
};

// One separate PCM stream: 16-bit little-endian, channels interleaved.
struct PcmStreamFormat {
  uint16_t channels = 2;
  uint32_t sampleRate = 48000;
};

constexpr uint32_t kMaxPcmStreams = 4;
constexpr uint32_t kDefaultRiffBytes = 1u << 30;  // 1 GiB, as OpenDML writers use

struct DvAviWriterSettings {
  DvFileForm form = DvFileForm::AviType2;
  bool is625_50 = true;  // 625/50: 144000-byte frames at 25/s; else 525/60: 120000 at 30000/1001
  std::vector<PcmStreamFormat> audio;  // AviType2 only
  AviIndexing indexing = AviIndexing::BySize;
  // Frames the caller means to write, to size the room of the super indexes
  // (one entry per RIFF chunk); 0: room for 256 RIFF chunks (256 GiB).
  uint64_t expectedFrames = 0;
  // Largest RIFF chunk, 512 KiB to 2 GiB; small values only for tests.
  uint32_t riffBytes = kDefaultRiffBytes;
  // The DVINFO record of a type-1 stream format (the AAUX and VAUX source
  // and control packs of its first frame); all zero: taken from the first
  // frame written (DvInfoOfFrame).
  uint8_t dvInfo[32] = {};
};

enum class WriterResult {
  Ok,
  WriteFailed,     // the sink refused bytes (see its LastError: a full disk, ...)
  TooLarge,        // more frames or RIFF chunks than the file's fields can count
  WrongFrameSize,  // a frame is not the system's 120000 or 144000 bytes
  WrongAudio,      // no such stream, or not whole samples
  BadSettings,     // settings no DV file can have
  NoMemory,
  WrongState,      // a step out of order: after Finish, before Begin, after a failure
};

const char* WriterResultText(WriterResult result);

}  // namespace qel::avi::writer

#endif  // QEL_AVI_WRITER_DV_AVI_WRITER_SETTINGS_H
