// dvavi audio: 16-bit PCM of the whole file or of a range, as a WAV file.
#include "commands/CommandSetup.h"
#include "library/DvAviFile.h"
#include "library/RecordedSound.h"
#include "report/TapeStory.h"
#include "console/Failure.h"
#include "console/Progress.h"
#include "console/ReplacingFile.h"
#include "console/ResultText.h"
#include "writing/OutputFile.h"
#include "writing/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace qel::dvavi {
namespace {

struct SampleRange {
  int64_t start = 0;
  int64_t count = 0;
  bool open = false;  // to the end of the audio, wherever the library finds it
};

int64_t SampleAt(double seconds, uint32_t rate) {
  return FloorToInt64(seconds * rate + 1e-6);
}

// The samples the options ask for. The stated sample count of audio inside
// DV frames is exact for whole periods of frames, but a last partial period
// is counted by its share, so the real end may lie a few samples beyond it:
// an open range reads until the library reports the end, with a second of
// room past the stated count.
SampleRange ResolveRange(const AudioOptions& o, CDvAviFile& file, const QEL_AUDIO_INFO& audio) {
  const int64_t total = audio.sampleCount;
  SampleRange r;
  r.start = o.hasStart ? o.start : o.hasFrom ? SampleAt(SecondsOfPlace(file, o.from), audio.sampleRate) : 0;
  if (r.start < 0) throw Failure("the range starts before the audio does", EXIT_USAGE);
  if (r.start > total) {
    throw Failure(file.Prefix() + "the range starts beyond the end of the audio (" + std::to_string(total) +
                  " samples, " + FormatTime(audio.durationMs / 1000.0) + ")");
  }
  int64_t end = 0;
  if (o.hasCount) {
    end = o.count > INT64_MAX - r.start ? INT64_MAX : r.start + o.count;
  } else if (o.hasTo) {
    end = SampleAt(SecondsOfPlace(file, o.to), audio.sampleRate);
  } else {
    r.open = true;
    end = total + audio.sampleRate;
  }
  if (end <= r.start) throw Failure("the range is empty: it must end after it starts", EXIT_USAGE);
  r.count = end - r.start;
  return r;
}

// Frames [first, end) whose recorded sound --as-recorded writes: a
// recording of the tape story, or the range of video time, or every frame.
FrameSpan AsRecordedFrames(const AudioOptions& o, CDvAviFile& file) {
  if (o.hasStart || o.hasCount) {
    throw Failure("--start and --count count the delivered samples; with --as-recorded give --from and --to "
                  "(places of the video) or --recording", EXIT_USAGE);
  }
  if (o.recording > 0) {
    const std::vector<FrameSpan> spans = RecordingSpans(file, false, ShowProgress(o.progress));
    if (o.recording > static_cast<int64_t>(spans.size())) {
      throw Failure(file.Prefix() + "no recording " + std::to_string(o.recording) + " (the file has " +
                    std::to_string(spans.size()) + ")", EXIT_USAGE);
    }
    return spans[static_cast<size_t>(o.recording - 1)];
  }
  FrameSpan span{0, file.FrameCount()};
  if (o.hasFrom) span.first = FrameOfPlace(file, o.from);
  if (o.hasTo) span.end = EndOfPlace(file, o.to, span.first);
  if (span.end <= span.first) throw Failure("the range is empty: it must end after it starts", EXIT_USAGE);
  return span;
}

// Every sample the frames recorded, in order and in their own counts, at
// the format of the range's first frame with sound; where the format
// changes the stretch ends, and says so. A note tells how far the sound
// runs from the video of the same frames.
int RunAudioAsRecorded(const AudioOptions& o, CDvAviFile& file, const QEL_AUDIO_INFO& audio) {
  if (!file.Recording().soundInFrames) {
    throw Failure(file.Prefix() + "--as-recorded reads the sound inside the DV frames, and this file keeps its "
                  "sound in a separate stream (written as stored without it)", EXIT_USAGE);
  }
  if (o.channels == 1) throw Failure("--as-recorded writes the two channels as recorded", EXIT_USAGE);
  const FrameSpan span = AsRecordedFrames(o, file);
  CRecordedSound sound(file, audio.streamId);
  int64_t f = span.first;
  while (f < span.end && !sound.Read(f).format.HasSound()) ++f;
  if (f == span.end) throw Failure(file.Prefix() + "the frames of the range record no sound in this stream");
  const RecordedFormat format = sound.Read(f).format;
  CWavWriter wav(o.output, {file.Path()}, 2, format.sampleRate);
  int64_t samples = 0, silent = 0, soundless = f - span.first, changeFrame = -1;
  RecordedFormat changedTo;
  CProgressBar bar(ShowProgress(o.progress), "audio", span.end - span.first);
  for (; f < span.end; ++f) {
    StopIfInterrupted(o.output);
    bar.Update(f - span.first);
    const RecordedFrame& frame = sound.Read(f);
    if (!frame.format.HasSound()) {
      ++soundless;
      continue;
    }
    if (frame.format != format) {
      changeFrame = f;
      changedTo = frame.format;
      break;
    }
    wav.Append(reinterpret_cast<const uint8_t*>(frame.pcm.data()), frame.pcm.size() * sizeof(int16_t));
    samples += frame.Samples();
    if (frame.silenced) silent += frame.Samples();
  }
  wav.Finish();
  bar.Update(f - span.first);
  bar.End();
  const int64_t end = changeFrame >= 0 ? changeFrame : span.end;
  const double video = file.FrameSeconds(end) - file.FrameSeconds(span.first);
  const double recorded = double(samples) / format.sampleRate;
  std::fprintf(stderr,
               "dvavi: %s: as recorded: %lld samples of %s from frames %lld-%lld: %.4f s of sound against %.4f s of "
               "video, %.1f ms %s (%+.0f ppm)\n",
               file.Path().c_str(), static_cast<long long>(samples), RecordedFormatText(format).c_str(),
               static_cast<long long>(span.first), static_cast<long long>(end - 1), recorded, video,
               std::fabs(recorded - video) * 1000.0, recorded >= video ? "longer" : "shorter",
               video > 0 ? (recorded / video - 1.0) * 1e6 : 0.0);
  if (changeFrame >= 0) {
    std::fprintf(stderr,
                 "dvavi: %s: the sound changes to %s at frame %lld: only the %s before it is written "
                 "(--recording N writes one recording; see info --recordings)\n",
                 file.Path().c_str(), RecordedFormatText(changedTo).c_str(), static_cast<long long>(changeFrame),
                 RecordedFormatText(format).c_str());
  }
  if (soundless > 0) {
    std::fprintf(stderr, "dvavi: %s: %lld frames record no sound and add none\n", file.Path().c_str(),
                 static_cast<long long>(soundless));
  }
  if (silent > 0) {
    std::fprintf(stderr, "dvavi: %s: warning: %lld samples could not be decoded and are silence\n",
                 file.Path().c_str(), static_cast<long long>(silent));
  }
  return 0;
}

}  // namespace

int RunAudio(const AudioOptions& options) {
  RefuseAsOutput(options.output, {options.file});
  CDvAviFile file(options.file);
  const auto& streams = file.Info().audioStreams;
  if (streams.empty()) throw Failure(file.Prefix() + "the file has no audio");
  if (options.stream >= streams.size() || !streams[options.stream]) {
    throw Failure(file.Prefix() + "no audio stream " + std::to_string(options.stream) + " (the file has " +
                  std::to_string(streams.size()) + ")", EXIT_USAGE);
  }
  const QEL_AUDIO_INFO& audio = *streams[options.stream];
  if (options.asRecorded) return RunAudioAsRecorded(options, file, audio);
  if (options.recording > 0) throw Failure("--recording is for --as-recorded", EXIT_USAGE);
  const uint32_t channels = options.channels ? options.channels : (audio.channels == 1 ? 1u : 2u);
  if (audio.sampleRate == 0) throw Failure(file.Prefix() + "the audio stream states no sample rate");
  const SampleRange range = ResolveRange(options, file, audio);

  const uint32_t bytesPerSample = channels * 2u;
  // A range inside the stated count states its size up front where the
  // header cannot be patched (standard output); an open one, or one past
  // the count, ends where the library finds the end, which only the
  // writing tells.
  const bool known = !range.open && range.count <= audio.sampleCount - range.start &&
                     range.count <= static_cast<int64_t>(kWavMaxDataBytes / bytesPerSample);
  const uint64_t expectedBytes = !known
                                     ? kWavSizeUnknown
                                     : static_cast<uint64_t>(range.count) * bytesPerSample;
  CWavWriter wav(options.output, {file.Path()}, channels, audio.sampleRate, expectedBytes);
  // A second of sound per call. With a conversion the library writes
  // count x channels x 2 bytes, so the buffer holds that.
  const uint32_t chunk = std::max<uint32_t>(1, std::min<uint32_t>(audio.sampleRate, 192000u));
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk) * bytesPerSample);
  bool silenced = false, endedEarly = false;
  // Stretches whose requests said something was concealed, counted frame
  // by frame once the sound is written; and the last stretch of a stream
  // that ends, whose end outranks the other warnings, counted so too.
  std::vector<std::pair<int64_t, int64_t>> concealedStretches;
  std::pair<int64_t, int64_t> endStretch{0, 0};
  int64_t done = 0;
  // The bar counts the frames of video the sound spans.
  const double framesPerSample = 1.0 / (audio.sampleRate * std::max(file.FrameSeconds(1), 1e-3));
  auto framesOf = [framesPerSample](int64_t samples) { return static_cast<int64_t>(samples * framesPerSample); };
  const int64_t expected = range.open ? audio.sampleCount - range.start : range.count;  // an open range runs past it
  CProgressBar bar(ShowProgress(options.progress), "audio", std::max<int64_t>(1, framesOf(expected)));
  while (done < range.count) {
    StopIfInterrupted(options.output);
    bar.Update(framesOf(done));
    uint32_t count = static_cast<uint32_t>(std::min<int64_t>(chunk, range.count - done));
    uint32_t size = count * bytesPerSample;
    const uint32_t result = file.Decoder().GetAudio(range.start + done, &count, buffer.data(), &size, channels,
                                                    audio.streamId, 1 /* sample-exact */);
    if (!IsSuccessOrWarning(result)) {
      // Past the stated count a failure only marks the end.
      if (range.open && range.start + done >= audio.sampleCount) break;
      throw Failure(file.Prefix() + "audio at sample " + std::to_string(range.start + done) + ": " +
                    DescribeResult(result));
    }
    silenced = silenced || result == DVAVI_W_AUDIOSILENCE;
    // The byte count tells what was delivered, whole samples only.
    const uint32_t delivered = std::min<uint32_t>(size, static_cast<uint32_t>(buffer.size())) / bytesPerSample;
    if (result == DVAVI_W_ENDOFSTREAM) {
      endStretch = {range.start + done, delivered};
    } else if (result == DVAVI_W_AUDIOSILENCE || result == DVAVI_W_CONCEALED) {
      concealedStretches.emplace_back(range.start + done, delivered);
    }
    wav.Append(buffer.data(), static_cast<size_t>(delivered) * bytesPerSample);
    done += delivered;
    if (result == DVAVI_W_ENDOFSTREAM || delivered == 0) {
      endedEarly = !range.open && done < range.count;
      break;
    }
  }
  wav.Finish();
  bar.Update(framesOf(done));
  bar.End();
  for (const auto& stretch : concealedStretches) {
    CountConcealedSound(file, stretch.first, stretch.second, channels, options.stream, file.Concealed());
  }
  const int64_t silentBefore = file.Concealed().silentSamples;
  CountConcealedSound(file, endStretch.first, endStretch.second, channels, options.stream, file.Concealed());
  silenced = silenced || file.Concealed().silentSamples > silentBefore;
  ReportConcealment(file.Path(), file.Concealed());
  if (silenced) std::fprintf(stderr, "dvavi: %s: warning: %s\n", file.Path().c_str(), ResultWords(DVAVI_W_AUDIOSILENCE).c_str());
  if (endedEarly) {
    std::fprintf(stderr, "dvavi: %s: warning: the audio ends before the range does: %lld of %lld samples written\n",
                 file.Path().c_str(), static_cast<long long>(done), static_cast<long long>(range.count));
  }
  return 0;
}

CommandSetup AddAudioCommand(CLI::App& app) {
  auto audio = std::make_shared<AudioOptions>();
  CLI::App* command = app.add_subcommand("audio", "16-bit PCM of the whole file or a range, as a WAV file");
  AddFile(command, audio->file);
  AddOutput(command, audio->output, "WAV file to write");
  auto* start = command->add_option("--start", audio->start, "first sample (default 0)")->check(NonNegativeWhole());
  auto* count = command->add_option("--count", audio->count, "number of samples (default: to the end)")->check(PositiveWhole());
  auto* from = AddPlace(command, "--from", audio->from, BareNumber::Seconds,
                        "start in seconds, 01:02.500, or a time code 00:00:02;17 (that frame's start)");
  auto* to = AddPlace(command, "--to", audio->to, BareNumber::Seconds, "end, excluded: seconds, 01:02.500 or a time code");
  start->excludes(from)->excludes(to);
  count->excludes(from)->excludes(to);
  command->add_option("--channels", audio->channels, "1 or 2 (default: as stored)")->check(CLI::IsMember({1u, 2u}));
  command->add_option("--stream", audio->stream, "audio stream, from 0 (see info)")->check(WholeNumber(0, UINT32_MAX, "NONNEGATIVE"));
  command->add_flag("--as-recorded", audio->asRecorded,
                    "every sample the frames recorded, in their own counts and rate (not kept to the video's time)");
  command->add_option("--recording", audio->recording, "with --as-recorded: that recording only, from 1 (see info "
                      "--recordings)")->check(PositiveWhole());
  AddProgress(command, audio->progress);
  AudioOptions& a = *audio;
  command->callback([&a, start, count, from, to] {
    a.hasStart = start->count() > 0;
    a.hasCount = count->count() > 0;
    a.hasFrom = from->count() > 0;
    a.hasTo = to->count() > 0;
  });
  return {command, [audio] { return RunAudio(*audio); }};
}

}  // namespace qel::dvavi
