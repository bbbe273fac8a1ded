// dvavi audio: 16-bit PCM of the whole file or of a range, as a WAV file.
#include "commands/CommandSetup.h"
#include "library/DvAviFile.h"
#include "console/Failure.h"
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
  while (done < range.count) {
    StopIfInterrupted(options.output);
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
