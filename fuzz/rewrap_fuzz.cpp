// libFuzzer harness of the writer's round trip, as dvavi's rewrap and repair
// make it: the input is a whole file, opened through the host's interface.
// The stored frames it serves (GetRawFrame; a frame it refuses is left out,
// as repair leaves it out) and the samples of each audio stream (GetAudio,
// sample-exact) go through CDvAviWriter into a type-2 AVI with the sound as
// PCM streams, a type-1 AVI and a raw DV stream. Each is opened again
// through the host's interface and must serve exactly what was written: the
// same frames byte for byte and none after them, and, of the type-2 file,
// each PCM stream sample for sample up to its last sample and none after it.
// A type-1 file and a raw DV stream keep the sound in the frames: where the
// input's sound came from its frames too and every frame was written, their
// sound is the input's, sample for sample. Anything else traps.
//
// Bounds that keep a run short: the first kMaxFrames frames and the first
// kMaxSamples samples of each stream.
//
// Seeds: make_rewrap_seeds (fuzz/make_rewrap_seeds.cpp) copies the AVI
// reader's corpus and ffmpeg's fixture and writes files of the fixtures'
// real frames and sound.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "recording/OpenRecording.h"
#include "avi/write/AviByteSink.h"
#include "avi/write/CDvAviWriter.h"

namespace {

using qel::fuzz::Check;
using qel::avi::writer::AviIndexing;
using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::WriterResult;

// The media description comes from one of the first 300 frames: all of them
// are written, so a file that was described is described again.
constexpr int64_t kMaxFrames = 300;
constexpr int64_t kMaxSamples = int64_t{1} << 20;
constexpr uint32_t kPiece = 4096;  // samples a GetAudio call asks for

// A failure delivers nothing; warnings come with data.
bool IsFailure(uint32_t r) {
  return r != DVAVI_OK && r != DVAVI_W_AUDIOSILENCE && r != DVAVI_W_ENDOFSTREAM && r != DVAVI_W_CONCEALED &&
         (r & 0xFF000000u) != 0x04000000u;
}

class MemorySink final : public qel::avi::writer::IAviByteSink {
 public:
  bool Append(const void* data, size_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
  }
  bool Overwrite(uint64_t pos, const void* data, size_t size) override {
    Check(pos <= bytes.size() && size <= bytes.size() - pos);
    std::memcpy(bytes.data() + pos, data, size);
    return true;
  }
  uint64_t Size() const override { return bytes.size(); }
  bool Complete() override { return true; }
  uint32_t LastError() const override { return 0; }

  std::vector<uint8_t> bytes;
};

// A decoder of the file at `path`, described; released with its record.
class Opened {
 public:
  explicit Opened(const std::string& path) {
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    const std::wstring wide = qel::fuzz::Wide(path);
    result = QelCreateDvAviDecode(&decoder, wide.c_str(), mode);
    if (decoder) Check(decoder->GetMediaInfo(&info) == DVAVI_OK);
  }
  ~Opened() {
    if (!decoder) return;
    decoder->ReleaseMediaInfo(info);
    decoder->Release();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  uint32_t result;
  CQelDvAviDecode* decoder = nullptr;
  QEL_MEDIA_INFO* info = nullptr;
};

uint32_t StoredFrameSize(const QEL_MEDIA_INFO& info) {
  return info.videoStreams[0]->is625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
}

// Stream `stream` in its stored channels from sample 0, in pieces, up to
// `limit` samples: what GetAudio delivers until it reports the end or fails.
// *ended: the stream's end was reached before the limit.
std::vector<uint8_t> ReadStream(CQelDvAviDecode* d, uint32_t stream, uint32_t channels, int64_t limit,
                                bool* ended = nullptr) {
  const uint32_t block = 2 * channels;
  std::vector<uint8_t> pcm, piece(size_t{kPiece} * block);
  if (ended) *ended = false;
  for (int64_t at = 0; at < limit;) {
    uint32_t count = static_cast<uint32_t>(std::min<int64_t>(kPiece, limit - at));
    uint32_t size = count * block;
    const uint32_t room = size;
    const uint32_t r = d->GetAudio(at, &count, piece.data(), &size, channels, stream, 1);
    if (IsFailure(r)) break;
    Check(size <= room && size % block == 0);
    pcm.insert(pcm.end(), piece.begin(), piece.begin() + size);
    at += size / block;
    if (r == DVAVI_W_ENDOFSTREAM || size == 0) {
      if (ended) *ended = true;
      break;
    }
  }
  return pcm;
}

struct ServedStream {
  uint32_t channels, sampleRate;
  std::vector<uint8_t> pcm;  // 16-bit, `channels` interleaved
};

// What the input served.
struct Served {
  bool is625_50;
  std::vector<std::vector<uint8_t>> frames;
  int64_t refused = 0;            // frames of the first kMaxFrames left out
  bool allFrames = false;         // every frame the file lists was written
  bool soundInFrames = false;     // its sound is that of its frames
  std::vector<ServedStream> pcm;  // the streams a type-2 file can hold
};

// The type-2 output's PCM streams: those whose format the writer takes.
bool WriterTakes(const QEL_AUDIO_INFO& a) {
  return a.channels >= 1 && a.channels <= 8 && a.sampleRate >= 1000 && a.sampleRate <= 192000;
}

Served Serve(const Opened& input, bool soundInFrames) {
  const QEL_MEDIA_INFO& info = *input.info;
  Served s;
  s.is625_50 = info.videoStreams[0]->is625_50 != 0;
  const int64_t listed = info.videoStreams[0]->frameCount;
  const int64_t frames = std::min(listed, kMaxFrames);
  std::vector<uint8_t> frame(StoredFrameSize(info));
  for (int64_t f = 0; f < frames; ++f) {
    if (input.decoder->GetRawFrame(f, frame.data()) == DVAVI_OK) {
      s.frames.push_back(frame);
    } else {
      ++s.refused;
    }
  }
  s.allFrames = s.refused == 0 && frames == listed;
  s.soundInFrames = soundInFrames;
  for (uint32_t k = 0; k < info.audioStreams.size(); ++k) {
    const QEL_AUDIO_INFO& a = *info.audioStreams[k];
    if (!WriterTakes(a)) continue;
    s.pcm.push_back({a.channels, a.sampleRate, ReadStream(input.decoder, k, a.channels, kMaxSamples)});
  }
  return s;
}

struct Output {
  DvFileForm form;
  std::vector<uint8_t> bytes;
};

// The served frames and sound through the writer, in `form`. Every step
// succeeds: the frames are whole DV frames of the system, the sound whole
// samples of formats the writer takes.
Output Write(const Served& s, DvFileForm form, uint8_t choice) {
  DvAviWriterSettings settings;
  settings.form = form;
  settings.is625_50 = s.is625_50;
  settings.expectedFrames = s.frames.size();
  // Small RIFF chunks put a few frames in each, so "AVIX" chunks and their
  // indexes are written from a handful of frames.
  if (choice & 1) settings.riffBytes = 512u << 10;
  if (choice & 2) settings.indexing = AviIndexing::OpenDml;
  const bool withPcm = form == DvFileForm::AviType2;
  if (withPcm) {
    for (const ServedStream& p : s.pcm) settings.audio.push_back({static_cast<uint16_t>(p.channels), p.sampleRate});
  }
  MemorySink sink;
  CDvAviWriter writer(settings, sink);
  Check(writer.Begin() == WriterResult::Ok);
  const uint64_t n = s.frames.size();
  for (uint64_t i = 0; i < n; ++i) {
    Check(writer.AddFrame(s.frames[i].data(), static_cast<uint32_t>(s.frames[i].size())) == WriterResult::Ok);
    if (!withPcm) continue;
    // Each stream in even shares after the frames, the last frame taking
    // the rest.
    for (uint32_t k = 0; k < s.pcm.size(); ++k) {
      const size_t block = 2u * s.pcm[k].channels, samples = s.pcm[k].pcm.size() / block;
      const size_t from = samples * i / n, to = i + 1 == n ? samples : samples * (i + 1) / n;
      Check(writer.AddAudio(k, s.pcm[k].pcm.data() + from * block, (to - from) * block) == WriterResult::Ok);
    }
  }
  Check(writer.Finish() == WriterResult::Ok);
  Check(writer.FramesWritten() == n);
  return {form, std::move(sink.bytes)};
}

// The written file serves what was written.
void ExpectRoundTrip(const Served& s, const Output& out, const Opened& input) {
  if (out.form == DvFileForm::RawDv) {
    // A raw DV stream tells its system only by its first frame's header:
    // bytes that do not begin as a DIF frame of the served system are no
    // raw DV stream to any reader.
    std::unique_ptr<qel::recording::IStoredRecording> raw;
    if (qel::recording::OpenRecordingInMemory(out.bytes.data(), out.bytes.size(), &raw) !=
        qel::recording::RecordingOpen::Opened) {
      return;
    }
    Check(raw->Kind() == qel::recording::RecordingKind::RawDv);
    if (raw->ChunkBytes() != (s.is625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525)) return;
    // Frames are found by their own headers: served frames that are no DIF
    // frames (a chunk of other bytes) are skipped, cut or left trailing by
    // any reader of raw DV, and the report says so; only a stream that frames
    // itself whole must give back every frame.
    const qel::recording::RECORDING_INDEX_REPORT framing = raw->IndexReport();
    if (framing.bytesCrossed != 0 || framing.framesCut != 0 || framing.framesDropped != 0 ||
        framing.trailingBytes != 0) {
      return;
    }
    Check(raw->Count() == s.frames.size());
  }
  qel::fuzz::WriteFile(qel::fuzz::OutputPath(), out.bytes.data(), out.bytes.size());
  const Opened again(qel::fuzz::OutputPath());
  Check(again.result == DVAVI_OK);
  // It is described unless the frame that described the input was one
  // GetRawFrame refused (a frame read for decoding is padded, a stored
  // frame never).
  Check(again.info != nullptr || s.refused != 0);
  if (!again.info) return;
  const QEL_MEDIA_INFO& info = *again.info;
  Check(info.videoStreams.size() == 1);
  Check((info.videoStreams[0]->is625_50 != 0) == s.is625_50);
  Check(info.videoStreams[0]->frameCount == static_cast<int64_t>(s.frames.size()));

  std::vector<uint8_t> frame(StoredFrameSize(info));
  for (size_t f = 0; f < s.frames.size(); ++f) {
    Check(again.decoder->GetRawFrame(static_cast<int64_t>(f), frame.data()) == DVAVI_OK);
    Check(frame == s.frames[f]);
  }
  Check(again.decoder->GetRawFrame(static_cast<int64_t>(s.frames.size()), frame.data()) != DVAVI_OK);

  if (out.form == DvFileForm::AviType2) {
    Check(info.audioStreams.size() == s.pcm.size());
    for (uint32_t k = 0; k < s.pcm.size(); ++k) {
      const QEL_AUDIO_INFO& a = *info.audioStreams[k];
      const ServedStream& p = s.pcm[k];
      Check(a.channels == p.channels && a.sampleRate == p.sampleRate);
      const int64_t samples = static_cast<int64_t>(p.pcm.size() / (2u * p.channels));
      Check(a.sampleCount == samples);
      bool ended = false;
      Check(ReadStream(again.decoder, k, p.channels, samples + 1, &ended) == p.pcm);
      Check(ended);
    }
    return;
  }
  // Identical frames in the same order carry identical sound.
  if (!s.soundInFrames || !s.allFrames) return;
  const QEL_MEDIA_INFO& before = *input.info;
  Check(info.audioStreams.size() == before.audioStreams.size());
  for (uint32_t k = 0; k < info.audioStreams.size(); ++k) {
    const QEL_AUDIO_INFO& a = *info.audioStreams[k];
    const QEL_AUDIO_INFO& b = *before.audioStreams[k];
    Check(a.channels == b.channels && a.sampleRate == b.sampleRate && a.sampleCount == b.sampleCount);
    if (a.channels < 1 || a.channels > 8) continue;
    Check(ReadStream(again.decoder, k, a.channels, kMaxSamples) ==
          ReadStream(input.decoder, k, b.channels, kMaxSamples));
  }
}

// Whether the input's sound, if any, comes from inside its frames (a type-1
// file or a raw DV stream without a separate PCM stream), as the decoder
// decides it.
bool SoundInFrames(const uint8_t* data, size_t size) {
  std::unique_ptr<qel::recording::IStoredRecording> recording;
  if (qel::recording::OpenRecordingInMemory(data, size, &recording) != qel::recording::RecordingOpen::Opened) {
    return false;
  }
  uint8_t waveFormat[64];
  return recording->SoundTravelsInFrames() && !recording->GetPcmFormat(0, waveFormat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::WriteInput(data, size);
  const Opened input(qel::fuzz::InputPath());
  if (!input.info) return 0;
  Check(input.info->videoStreams.size() == 1);
  const Served served = Serve(input, SoundInFrames(data, size));
  if (served.frames.empty()) return 0;  // nothing to write (dvavi writes no file)

  // The choice of RIFF size and indexing: from the input, so that it is the
  // same on every run of one input.
  const uint8_t choice = static_cast<uint8_t>(size ^ (size >> 8));
  for (DvFileForm form : {DvFileForm::AviType2, DvFileForm::AviType1, DvFileForm::RawDv}) {
    ExpectRoundTrip(served, Write(served, form, choice), input);
  }
  return 0;
}
