#include "package/PackageMuxer.h"

#include "console/Failure.h"
#include "writing/OutputFile.h"
#include "writing/WriteBehind.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qel::dvavi {
namespace {

// Bytes libavformat gathers before it hands them to the file.
constexpr int kIoBufferBytes = 1 << 20;
// The pieces the bytes go to the file in, and those waiting to be written
// at most (each written piece's buffer is kept for the next).
constexpr size_t kPieceBytes = 1 << 20;
constexpr size_t kPiecesWaiting = 6;

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The I/O context's view of the file: where libavformat writes next. It
// writes at the end (appended) or, once it seeks back to patch a size or an
// index, over bytes it wrote before. QuickTime's bytes go to the file as
// they come (a frame straight from the caller's buffer). Matroska's go there
// in order on a thread of their own, copied into pieces: libavformat
// gathers each cluster in a buffer of its own and hands it over at the
// cluster's end, so the system's writing of one cluster runs beside the
// gathering of the next (package type 1 -> mkv 0.78 s -> 0.70 s beside dd's
// 0.62 s); QuickTime's frames copied so took longer to write (1.0 s against
// 0.75 s).
struct CPackageMuxer::State {
  // Bytes on their way to the file: appended, or written over bytes before.
  struct Piece {
    bool patch = false;
    uint64_t at = 0;  // of a patch
    std::vector<uint8_t> bytes;
  };

  CReplacingFile* file = nullptr;
  uint64_t position = 0;
  uint64_t size = 0;  // the bytes the file holds once every piece is written
  bool writeFailed = false;
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  AVRational frameTime{1001, 30000};  // one frame
  std::vector<AVRational> sampleTime;  // one sample of each sound track
  // Each track's time base as the container chose it in the header, kept
  // here so that the times of packets can be told on any thread while
  // another one writes.
  std::vector<AVRational> trackBase;
  bool headerWritten = false;
  AVPacket* packet = nullptr;
  // The pieces are handed over by whichever thread writes through the muxer
  // at the time (the header, the packets, the trailer: one after another).
  std::unique_ptr<CWriteBehind<Piece>> writing;
  Piece gathering;  // appended bytes not yet handed over

  void HandOver() {
    if (gathering.bytes.empty()) return;
    gathering.patch = false;
    writing->Add(std::move(gathering));
    gathering = Piece();
  }

  void Patch(uint64_t at, const uint8_t* data, size_t size) {
    HandOver();
    Piece piece = writing->Take();
    piece.patch = true;
    piece.at = at;
    piece.bytes.assign(data, data + size);
    writing->Add(std::move(piece));
  }

  void Append(const uint8_t* data, size_t size) {
    while (size > 0) {
      if (gathering.bytes.capacity() < kPieceBytes) {
        gathering = writing->Take();
        gathering.bytes.clear();
        gathering.bytes.reserve(kPieceBytes);
      }
      const size_t n = std::min(size, kPieceBytes - gathering.bytes.size());
      gathering.bytes.insert(gathering.bytes.end(), data, data + n);
      data += n;
      size -= n;
      if (gathering.bytes.size() == kPieceBytes) HandOver();
    }
  }

  static int WritePacket(void* opaque, uint8_t* data, int size) {
    State& s = *static_cast<State*>(opaque);
    if (s.writeFailed) return AVERROR(EIO);
    if (s.position > s.size) return AVERROR(EINVAL);
    const size_t inside = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), s.size - s.position));
    if (!s.writing) {
      bool ok = inside == 0 || s.file->Overwrite(s.position, data, inside);
      ok = ok && (inside == static_cast<size_t>(size) || s.file->Append(data + inside, size - inside));
      if (!ok) {
        s.writeFailed = true;
        return AVERROR(EIO);
      }
    } else {
      try {
        if (inside > 0) s.Patch(s.position, data, inside);
        s.Append(data + inside, static_cast<size_t>(size) - inside);
      } catch (...) {
        // A piece before could not be written: the file says why.
        s.writeFailed = true;
        return AVERROR(EIO);
      }
    }
    s.position += static_cast<uint64_t>(size);
    s.size = std::max(s.size, s.position);
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    State& s = *static_cast<State*>(opaque);
    const int64_t size = static_cast<int64_t>(s.size);
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to = static_cast<int64_t>(s.position) + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    s.position = static_cast<uint64_t>(to);
    return to;
  }
};

std::string MuxingLibraryIdent() {
  const unsigned v = avformat_version();
  return "Lavf" + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

CPackageMuxer::CPackageMuxer(const PackageLayout& layout, CReplacingFile& file)
    : m_state(std::make_unique<State>()), m_file(file) {
  State& s = *m_state;
  s.file = &file;
  if (layout.kind == PackageKind::Matroska) {
    s.writing = std::make_unique<CWriteBehind<State::Piece>>(kPiecesWaiting, [&file](State::Piece& piece) {
      const bool written = piece.patch ? file.Overwrite(piece.at, piece.bytes.data(), piece.bytes.size())
                                       : file.Append(piece.bytes.data(), piece.bytes.size());
      if (!written) ThrowWriteFailure(file);
    });
  }
  const char* format = layout.kind == PackageKind::QuickTime ? "mov" : "matroska";
  int code = avformat_alloc_output_context2(&s.context, nullptr, format, nullptr);
  if (code < 0 || !s.context) Fail("cannot set up the container", code);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) Fail("out of memory", AVERROR(ENOMEM));
  s.io = avio_alloc_context(buffer, kIoBufferBytes, 1, &s, nullptr, &State::WritePacket, &State::Seek);
  if (!s.io) {
    av_free(buffer);
    Fail("out of memory", AVERROR(ENOMEM));
  }
  s.io->seekable = AVIO_SEEKABLE_NORMAL;
  // Packets go to the file as they are, not through the context's buffer
  // first (a DV frame is far larger than the writes worth gathering; the
  // file gathers the small ones).
  s.io->direct = 1;
  s.context->pb = s.io;
  s.context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  s.packet = av_packet_alloc();
  if (!s.packet) Fail("out of memory", AVERROR(ENOMEM));

  const PackageVideo& v = layout.video;
  s.frameTime = AVRational{static_cast<int>(v.frameScale), static_cast<int>(v.frameRate)};
  AVStream* video = avformat_new_stream(s.context, nullptr);
  if (!video) Fail("out of memory", AVERROR(ENOMEM));
  AVCodecParameters* par = video->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_DVVIDEO;
  par->width = static_cast<int>(v.width);
  par->height = static_cast<int>(v.height);
  // The pixel layout tells QuickTime's writer which DV sample entry the
  // track takes: 'dvc ' for 525/60, 'dvcp' for 625/50 4:2:0, 'dvpp' for
  // 625/50 4:1:1.
  par->format = v.chroma420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  par->field_order = AV_FIELD_BB;  // DV: the bottom field first
  par->bit_rate = static_cast<int64_t>(v.frameBytes) * 8 * v.frameRate / v.frameScale;
  const auto sar = DvSampleAspect(v);
  par->sample_aspect_ratio = AVRational{sar.first, sar.second};
  video->sample_aspect_ratio = par->sample_aspect_ratio;
  video->time_base = s.frameTime;
  video->avg_frame_rate = AVRational{static_cast<int>(v.frameRate), static_cast<int>(v.frameScale)};
  video->r_frame_rate = video->avg_frame_rate;
  if (!layout.timecode.empty()) av_dict_set(&video->metadata, "timecode", layout.timecode.c_str(), 0);

  for (const PackageSound& sound : layout.sound) {
    AVStream* audio = avformat_new_stream(s.context, nullptr);
    if (!audio) Fail("out of memory", AVERROR(ENOMEM));
    AVCodecParameters* a = audio->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->sample_rate = static_cast<int>(sound.sampleRate);
    av_channel_layout_default(&a->ch_layout, static_cast<int>(sound.channels));
    a->bits_per_coded_sample = 16;
    a->block_align = static_cast<int>(2 * sound.channels);
    a->bit_rate = int64_t{16} * sound.channels * sound.sampleRate;
    audio->time_base = AVRational{1, static_cast<int>(sound.sampleRate)};
    s.sampleTime.push_back(audio->time_base);
  }

  for (size_t i = 0; i < layout.chapters.size(); ++i) {
    const PackageChapter& c = layout.chapters[i];
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) Fail("out of memory", AVERROR(ENOMEM));
    chapter->id = static_cast<int64_t>(i + 1);
    chapter->time_base = s.frameTime;
    chapter->start = c.firstFrame;
    chapter->end = c.endFrame;
    av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0);
    av_dynarray_add(&s.context->chapters, reinterpret_cast<int*>(&s.context->nb_chapters), chapter);
    if (!s.context->chapters) Fail("out of memory", AVERROR(ENOMEM));
  }
  for (const auto& tag : layout.metadata) av_dict_set(&s.context->metadata, tag.first.c_str(), tag.second.c_str(), 0);

  AVDictionary* options = nullptr;
  if (layout.kind == PackageKind::QuickTime) {
    // Tags of our own names are kept (as 'mdta' keys), not only the few
    // QuickTime has atoms for.
    av_dict_set(&options, "movflags", "use_metadata_tags", 0);
  } else {
    // No CRC-32 element in each cluster and top-level element: the
    // package's fixity is its framemd5 lists, a hash of every packet that
    // dvavi verify and ffmpeg check and that finds damage to the frame, not
    // to the cluster. The CRCs checked the same bytes again, on the writing
    // thread, at a quarter of its processor time, and readers skip them
    // unless asked.
    av_dict_set(&options, "write_crc32", "0", 0);
  }
  code = avformat_write_header(s.context, &options);
  av_dict_free(&options);
  if (code < 0) Fail("cannot write the container's header", code);
  s.headerWritten = true;
  for (unsigned i = 0; i < s.context->nb_streams; ++i) s.trackBase.push_back(s.context->streams[i]->time_base);
}

CPackageMuxer::~CPackageMuxer() {
  State& s = *m_state;
  av_packet_free(&s.packet);
  if (s.io) {
    av_freep(&s.io->buffer);
    avio_context_free(&s.io);
  }
  if (s.context) avformat_free_context(s.context);
}

void CPackageMuxer::Fail(const std::string& what, int code) {
  if (m_state->writeFailed) ThrowWriteFailure(m_file);
  throw Failure(m_file.Target() + ": " + what + ": " + AvErrorText(code));
}

void CPackageMuxer::Write(int track, int64_t pts, int64_t duration, const uint8_t* data, size_t size) {
  State& s = *m_state;
  AVPacket* p = s.packet;
  av_packet_unref(p);
  // The packet points at the caller's bytes: written before the call returns.
  p->data = const_cast<uint8_t*>(data);
  p->size = static_cast<int>(size);
  p->stream_index = track;
  p->pts = p->dts = pts;
  p->duration = duration;
  p->flags = AV_PKT_FLAG_KEY;
  const int code = av_write_frame(s.context, p);
  p->data = nullptr;
  p->size = 0;
  if (code < 0) Fail("cannot write the package", code);
}

TrackTime CPackageMuxer::FrameTime(int64_t frame) const {
  const AVRational tb = m_state->trackBase[0];
  return {av_rescale_q(frame, m_state->frameTime, tb), tb.num, tb.den};
}

TrackTime CPackageMuxer::FrameDuration() const {
  const AVRational tb = m_state->trackBase[0];
  return {av_rescale_q(1, m_state->frameTime, tb), tb.num, tb.den};
}

TrackTime CPackageMuxer::SoundTime(size_t sound, int64_t sample) const {
  const AVRational tb = m_state->trackBase[sound + 1];
  return {av_rescale_q(sample, m_state->sampleTime[sound], tb), tb.num, tb.den};
}

TrackTime CPackageMuxer::SoundDuration(size_t sound, int64_t samples) const {
  // A reader counts a PCM packet's length from its samples, rounded down.
  const AVRational tb = m_state->trackBase[sound + 1];
  const AVRational one = m_state->sampleTime[sound];
  return {av_rescale_rnd(samples, int64_t{one.num} * tb.den, int64_t{one.den} * tb.num, AV_ROUND_DOWN), tb.num, tb.den};
}

void CPackageMuxer::WriteFrame(int64_t frame, const uint8_t* data, size_t size) {
  const TrackTime at = FrameTime(frame);
  // A frame's length from its own start to the next one's, so rounding to a
  // coarse time base (Matroska's milliseconds) never leaves a gap.
  Write(0, at.value, FrameTime(frame + 1).value - at.value, data, size);
}

void CPackageMuxer::WriteSound(size_t sound, int64_t firstSample, const uint8_t* data, size_t size) {
  const AVCodecParameters* a = m_state->context->streams[sound + 1]->codecpar;
  const int64_t samples = static_cast<int64_t>(size) / a->block_align;
  const TrackTime at = SoundTime(sound, firstSample);
  Write(static_cast<int>(sound + 1), at.value, SoundTime(sound, firstSample + samples).value - at.value, data, size);
}

void CPackageMuxer::Finish() {
  State& s = *m_state;
  const int code = av_write_trailer(s.context);
  if (code < 0) Fail("cannot finish the package", code);
  avio_flush(s.io);
  if (s.writeFailed) ThrowWriteFailure(m_file);
  if (!s.writing) return;
  try {
    s.HandOver();
    s.writing->Finish();
  } catch (...) {
    s.writeFailed = true;
  }
  if (s.writeFailed) ThrowWriteFailure(m_file);
}

}  // namespace qel::dvavi
