#include "writing/ClipWriter.h"

#include "library/RecordedSound.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "console/ResultText.h"
#include "writing/ClipFileSink.h"
#include "writing/OutputFile.h"
#include "writing/WriteBehind.h"

#include "avi/write/CDvAviWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qel::dvavi {
namespace {

using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::WriterResult;

// Samples fetched from GetAudio at a time: a second at the rates of DV, and
// never more whatever rate a file states.
constexpr int64_t kFeedSamples = 48000;

// The samples of one audio stream, fetched from GetAudio kFeedSamples at a
// time and handed out in the counts the frames take.
class CStreamFeed {
 public:
  CStreamFeed(CDvAviFile& file, const QEL_AUDIO_INFO& audio, int64_t first, int64_t end)
      : m_file(file), m_audio(audio), m_next(first), m_end(end), m_blockAlign(2u * audio.channels) {}

  // Appends up to `samples` samples to *out (fewer when the stream ends).
  void Take(int64_t samples, std::vector<uint8_t>* out, bool* silenced) {
    out->clear();
    while (samples > 0) {
      if (m_offset == m_pending.size() && !Fetch(silenced)) return;
      const size_t have = (m_pending.size() - m_offset) / m_blockAlign;
      const size_t n = static_cast<size_t>(std::min<int64_t>(samples, static_cast<int64_t>(have)));
      out->insert(out->end(), m_pending.begin() + m_offset, m_pending.begin() + m_offset + n * m_blockAlign);
      m_offset += n * m_blockAlign;
      samples -= static_cast<int64_t>(n);
      m_taken += static_cast<int64_t>(n);
    }
  }
  int64_t Taken() const { return m_taken; }
  bool Ended() const { return m_ended && m_offset == m_pending.size(); }

 private:
  bool Fetch(bool* silenced) {
    if (m_ended) return false;
    int64_t want = std::min<int64_t>(m_audio.sampleRate, kFeedSamples);
    if (m_end >= 0) want = std::min(want, m_end - m_next);
    if (want <= 0) {
      m_ended = true;
      return false;
    }
    uint32_t count = static_cast<uint32_t>(want);
    m_pending.resize(static_cast<size_t>(count) * m_blockAlign);
    m_offset = 0;
    uint32_t size = static_cast<uint32_t>(m_pending.size());
    const uint32_t result =
        m_file.Decoder().GetAudio(m_next, &count, m_pending.data(), &size, m_audio.channels, m_audio.streamId, 1);
    if (!IsSuccessOrWarning(result)) {
      // Past the stated count a failure only marks the end of an open range.
      if (m_end < 0 && m_next >= m_audio.sampleCount) {
        m_pending.clear();
        m_ended = true;
        return false;
      }
      throw Failure(m_file.Prefix() + "audio at sample " + std::to_string(m_next) + ": " + DescribeResult(result));
    }
    *silenced = *silenced || result == DVAVI_W_AUDIOSILENCE;
    const size_t delivered = std::min<size_t>(size, m_pending.size()) / m_blockAlign;
    m_pending.resize(delivered * m_blockAlign);
    m_next += static_cast<int64_t>(delivered);
    if (result == DVAVI_W_ENDOFSTREAM || delivered == 0) m_ended = true;
    return delivered > 0;
  }

  CDvAviFile& m_file;
  const QEL_AUDIO_INFO& m_audio;
  int64_t m_next;
  int64_t m_end;  // -1: to the end of the stream
  uint32_t m_blockAlign;
  std::vector<uint8_t> m_pending;
  size_t m_offset = 0;
  int64_t m_taken = 0;
  bool m_ended = false;
};

// Frames read but not yet written, at most: a frame and its sound each,
// about 2.5 MB in all.
constexpr size_t kClipWriteBehind = 16;

// One frame's writes, in their order: the stored frame (unless it was left
// out), then its audio chunks. The buffers stay with the job from one frame
// to the next.
struct ClipJob {
  std::vector<uint8_t> frame;
  bool hasFrame = false;
  std::vector<std::vector<uint8_t>> chunks;  // the first chunkCount hold audio to write
  std::vector<uint32_t> chunkStreams;        // the PCM stream of each
  size_t chunkCount = 0;

  void Clear() {
    hasFrame = false;
    chunkCount = 0;
  }
  // The buffer of the next chunk, to be filled; written only once kept.
  std::vector<uint8_t>& NextChunk() {
    if (chunks.size() == chunkCount) chunks.emplace_back();
    return chunks[chunkCount];
  }
  void KeepChunk(uint32_t stream) {
    if (chunkStreams.size() == chunkCount) chunkStreams.push_back(stream);
    chunkStreams[chunkCount++] = stream;
  }
};

void Check(WriterResult result, const CClipFileSink& sink, const std::string& output) {
  if (result == WriterResult::Ok) return;
  if (result == WriterResult::WriteFailed) ThrowWriteFailure(sink.File());
  throw Failure(output + ": cannot write the file: " + qel::avi::writer::WriterResultText(result));
}

}  // namespace

ClipForm ParseClipForm(const std::string& name) {
  if (name == "avi1") return ClipForm::Avi1;
  if (name == "avi2") return ClipForm::Avi2;
  if (name == "dv") return ClipForm::Dv;
  throw Failure("unknown format '" + name + "' (avi1, avi2 or dv)", EXIT_USAGE);
}

const char* ClipFormExtension(ClipForm form) { return form == ClipForm::Dv ? ".dv" : ".avi"; }

CClipSource::CClipSource(CDvAviFile& file) : m_file(file), m_facts(file) {
  const auto& streams = file.Info().audioStreams;
  // The library delivers mono and stereo only; a stream stating more
  // channels (or none) is refused here, before any buffer is sized by it.
  for (size_t s = 0; s < streams.size(); ++s)
    if (streams[s] && (streams[s]->channels < 1 || streams[s]->channels > 2))
      throw Failure(file.Prefix() + "audio stream " + std::to_string(s) + " has " +
                    std::to_string(streams[s]->channels) + " channels; only mono and stereo sound can be written");
  m_audioInFrames = !streams.empty() && streams[0] && file.Recording().soundInFrames != 0;
  QEL_AUDIO_INFO none{};  // in place of a missing entry, never placed
  for (const QEL_AUDIO_INFO* a : streams) m_placements.emplace_back(file, a ? *a : none);
}

bool CClipSource::FramesCarryAudio() const {
  return m_audioInFrames || m_file.Recording().frameSoundStreams != 0;
}

namespace {

// The system a clip is written in: its first frame's. That is the file's,
// unless the first frame is stored whole in the other system's size (a
// recording whose frames change system), when the clip is that system's.
bool ClipIs625_50(CDvAviFile& file, int64_t first) {
  std::vector<uint8_t> frame(DVENGINE_FRAME_SIZE_625);
  unsigned int stored = 0;
  if (file.Decoder().GetRawFrame(first, frame.data()) == DVAVI_OK) return file.Is625_50();
  if (file.Decoder().GetStoredFrame(first, frame.data(), DVENGINE_FRAME_SIZE_625, &stored) != DVAVI_OK)
    return file.Is625_50();
  return stored == DVENGINE_FRAME_SIZE_625;
}

// Frame f of the clip, byte for byte, in the clip's frame size: through
// GetRawFrame in the file's own system (as always), through GetStoredFrame in
// the other; a frame of the other system than the clip's is not read.
uint32_t ReadClipFrame(CDvAviFile& file, int64_t f, bool clipIs625_50, std::vector<uint8_t>& frame) {
  if (clipIs625_50 == file.Is625_50()) return file.Decoder().GetRawFrame(f, frame.data());
  unsigned int stored = 0;
  const uint32_t read =
      file.Decoder().GetStoredFrame(f, frame.data(), static_cast<unsigned int>(frame.size()), &stored);
  return read == DVAVI_OK && stored != frame.size() ? DVAVI_E_READ : read;
}

}  // namespace

ClipResult WriteClip(CClipSource& source, const ClipRequest& request) {
  CDvAviFile& file = source.File();
  const auto& streams = file.Info().audioStreams;
  if ((request.form == ClipForm::Avi1 || request.form == ClipForm::Dv) && !streams.empty() &&
      !source.AudioIsInFrames() && !source.FramesCarryAudio()) {
    throw Failure(file.Prefix() + "its frames carry no audio of their own, and a " +
                  (request.form == ClipForm::Dv ? "raw DV stream" : "type-1 file") +
                  " keeps only that: write --format avi2 to keep the separate audio stream");
  }

  DvAviWriterSettings settings;
  settings.form = request.form == ClipForm::Avi1   ? DvFileForm::AviType1
                  : request.form == ClipForm::Avi2 ? DvFileForm::AviType2
                                                   : DvFileForm::RawDv;
  const bool clipIs625_50 = ClipIs625_50(file, request.first);
  settings.is625_50 = clipIs625_50;
  settings.indexing = request.openDml ? qel::avi::writer::AviIndexing::OpenDml : qel::avi::writer::AviIndexing::BySize;
  settings.expectedFrames = static_cast<uint64_t>(request.end - request.first);
  std::vector<const QEL_AUDIO_INFO*> pcm;
  if (request.form == ClipForm::Avi2) {
    for (const QEL_AUDIO_INFO* a : streams) {
      if (!a || a->channels == 0 || a->sampleRate == 0) continue;
      if (pcm.size() == qel::avi::writer::kMaxPcmStreams) break;
      pcm.push_back(a);
      settings.audio.push_back({static_cast<uint16_t>(a->channels), a->sampleRate});
    }
  }
  if (request.asRecorded && (request.form != ClipForm::Avi2 || !source.AudioIsInFrames())) {
    throw Failure(file.Prefix() + "--as-recorded writes the sound inside the frames as PCM streams of a type-2 "
                  "file: it needs --format avi2 and a file whose sound is in its frames", EXIT_USAGE);
  }
  // As recorded: each stream at the format of the clip's first frame that
  // records it.
  std::vector<std::unique_ptr<CRecordedSound>> recorded;
  std::vector<RecordedFormat> recordedFormats;
  if (request.asRecorded) {
    for (size_t s = 0; s < pcm.size(); ++s) {
      recorded.push_back(std::make_unique<CRecordedSound>(file, pcm[s]->streamId));
      RecordedFormat format;
      for (int64_t f = request.first; f < request.end && !format.HasSound(); ++f) {
        format = recorded[s]->Read(f).format;
      }
      if (format.HasSound()) settings.audio[s].sampleRate = format.sampleRate;
      recordedFormats.push_back(format);
    }
  }

  CClipFileSink sink(request.output, {file.Path()});
  CDvAviWriter writer(settings, sink);
  Check(writer.Begin(), sink, request.output);

  ClipResult result;
  std::vector<CStreamFeed> feeds;
  std::vector<int64_t> firstSample, endSample, evenBase;
  std::vector<int64_t> recordedSamples(recorded.size(), 0);
  for (size_t s = 0; s < pcm.size() && !request.asRecorded; ++s) {
    CAudioPlacement& place = source.Placement(s);
    firstSample.push_back(place.StartOf(request.first));
    endSample.push_back(request.toEndOfAudio ? -1 : place.StartOf(request.end));
    evenBase.push_back(place.EvenStartOf(request.first));
    feeds.emplace_back(file, *pcm[s], firstSample[s], endSample[s]);
  }

  // Frames and their sound are read here and written on the writing
  // thread, up to kClipWriteBehind frames behind; the writer and the sink
  // are that thread's until Finish.
  CWriteBehind<ClipJob> behind(kClipWriteBehind, [&](ClipJob& job) {
    if (job.hasFrame) {
      Check(writer.AddFrame(job.frame.data(), static_cast<uint32_t>(job.frame.size())), sink, request.output);
    }
    for (size_t c = 0; c < job.chunkCount; ++c) {
      Check(writer.AddAudio(job.chunkStreams[c], job.chunks[c].data(), job.chunks[c].size()), sink, request.output);
    }
  });
  const size_t frameSize = DvStoredFrameSize(clipIs625_50);
  std::vector<uint8_t> chunk;  // the tail's, after the frames
  ClipJob job;
  bool pending = false;  // job holds writes of a frame not yet queued
  try {
    for (int64_t f = request.first; f < request.end; ++f) {
      StopIfInterrupted(request.output);
      job = behind.Take();
      job.Clear();
      pending = true;
      job.frame.resize(frameSize);
      const uint32_t read = ReadClipFrame(file, f, clipIs625_50, job.frame);
      const bool skip = read != DVAVI_OK && request.skipUnreadable;
      if (read != DVAVI_OK && !skip) {
        throw Failure(file.Prefix() + "frame " + std::to_string(f) + ": " + DescribeResult(read));
      }
      if (skip) {
        ++result.skipped;
      } else {
        job.hasFrame = true;
      }
      for (size_t s = 0; s < recorded.size(); ++s) {
        const RecordedFrame& sound = recorded[s]->Read(f);
        if (skip || !sound.format.HasSound()) continue;
        if (sound.format != recordedFormats[s]) {
          throw Failure(file.Prefix() + "the sound changes from " + RecordedFormatText(recordedFormats[s]) + " to " +
                        RecordedFormatText(sound.format) + " at frame " + std::to_string(f) +
                        ": a clip as recorded holds one format (split --by recording, or leave out --as-recorded)");
        }
        result.silenced = result.silenced || sound.silenced;
        const auto* pcmBytes = reinterpret_cast<const uint8_t*>(sound.pcm.data());
        job.NextChunk().assign(pcmBytes, pcmBytes + sound.pcm.size() * sizeof(int16_t));
        job.KeepChunk(static_cast<uint32_t>(s));
        recordedSamples[s] += sound.Samples();
      }
      for (size_t s = 0; s < feeds.size(); ++s) {
        // Chunks follow the frames' even shares; the clip's last frame takes
        // the rest up to the exact end.
        int64_t upTo = firstSample[s] + (source.Placement(s).EvenStartOf(f + 1) - evenBase[s]);
        if (endSample[s] >= 0) upTo = f + 1 == request.end ? endSample[s] : std::min(upTo, endSample[s]);
        const int64_t want = upTo - (firstSample[s] + feeds[s].Taken());
        feeds[s].Take(std::max<int64_t>(0, want), &job.NextChunk(), &result.silenced);
        if (!skip) job.KeepChunk(static_cast<uint32_t>(s));
      }
      pending = false;
      behind.Add(std::move(job));
      if (request.progress) request.progress->Step();
    }
    behind.Finish();
  } catch (...) {
    // Everything this thread did before the failure was to be written
    // first: a write failure among it is the one reported, as when one
    // thread read and wrote in turn.
    const std::exception_ptr failure = std::current_exception();
    if (pending) behind.Add(std::move(job));
    behind.Finish();
    std::rethrow_exception(failure);
  }
  if (request.toEndOfAudio) {
    for (size_t s = 0; s < feeds.size(); ++s) {
      while (!feeds[s].Ended()) {
        feeds[s].Take(kFeedSamples, &chunk, &result.silenced);
        if (chunk.empty()) break;
        Check(writer.AddAudio(static_cast<uint32_t>(s), chunk.data(), chunk.size()), sink, request.output);
      }
    }
  }
  if (writer.FramesWritten() == 0) throw Failure(file.Prefix() + "no frame of it could be read; nothing was written");
  StopIfInterrupted(request.output);
  Check(writer.Finish(), sink, request.output);
  result.frames = static_cast<int64_t>(writer.FramesWritten());
  for (const CStreamFeed& feed : feeds) result.samples.push_back(feed.Taken());
  if (request.asRecorded) result.samples = recordedSamples;
  result.openDml = writer.WroteOpenDml();
  return result;
}

}  // namespace qel::dvavi
