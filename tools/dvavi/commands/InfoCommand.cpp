// dvavi info: what the media information says, as text or JSON.
#include "commands/CommandSetup.h"
#include "commands/EachFile.h"
#include "library/DvAviFile.h"
#include "library/FrameFacts.h"
#include "console/MediaText.h"
#include "report/TapeReport.h"
#include "report/TapeStory.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace qel::dvavi {
namespace {

using Json = nlohmann::ordered_json;

// What the tape says at the first frame, and how many recordings the
// whole file holds when asked (-1: not counted).
struct TapeFacts {
  // Stays a default-made record when the file has no frames; the time code and recording time
  // texts are then drawn from that default.
  FrameRecord first;
  int64_t recordings = -1;
  // Set together with recordings: both printers test recordings >= 0 before they dereference it,
  // so the two must not be filled separately.
  std::unique_ptr<CTapeStory> story;  // with the recordings counted
  // Used only to word the sound of each recording; it stays 0 unless the recordings were counted.
  double framesPerSecond = 0;
};

// The cheap part reads frame 0 alone. With countRecordings every frame of the file is read through
// ReadTapeStory, which is why only that path takes the progress mode.
TapeFacts ReadTapeFacts(CDvAviFile& file, bool countRecordings, ProgressMode progress) {
  TapeFacts t;
  // Without frames there is no frame 0 to read, and the range below would end at -1. The early
  // return leaves recordings at -1, so an empty file prints no recordings even when asked to count
  // them.
  if (file.FrameCount() <= 0) return t;
  t.first = CFrameFacts(file).Read(0);
  if (countRecordings) {
    // The last frame is inclusive: a file of 100 frames is read as 0 to 99.
    t.story = ReadTapeStory(file, 0, file.FrameCount() - 1, ShowProgress(progress));
    t.recordings = t.story->RecordingCount();
    t.framesPerSecond = FramesPerSecond(file.Video());
  }
  return t;
}

// Json is an ordered_json, so keys come out in the order they are assigned here; moving a line
// changes the printed document. Nothing is read from the frames at this point, as the tape's facts
// were gathered by ReadTapeFacts.
Json InfoJson(const CDvAviFile& file, const TapeFacts& tape) {
  const QEL_MEDIA_INFO& info = file.Info();
  const QEL_VIDEO_INFO& v = file.Video();
  Json j;
  j["file"] = file.Path();
  j["durationMs"] = info.durationMs;
  j["bitRate"] = info.bitRate;
  j["container"] = ContainerName(file.Recording().kind);
  j["indexType"] = IndexTypeName(file.IndexType());
  j["video"] = {
      {"system", SystemName(v)},
      {"width", v.videoParam1},
      {"height", v.videoParam2},
      {"aspect", AspectName(v)},
      {"chroma", ChromaName(v)},
      {"frameRate", v.frameRate},
      {"frameScale", v.frameScale},
      {"framesPerSecond", FramesPerSecond(v)},
      {"frameCount", v.frameCount},
      {"durationMs", v.durationMs},
      {"bitRate", v.bitRate},
      {"storedFrameBytes", file.StoredFrameSize()},
  };
  Json audio = Json::array();
  // An empty slot in the stream list is passed over but keeps its number: with slot 1 of three
  // empty, the entries have index 0 and 2. The text output numbers its lines the same way.
  for (size_t i = 0; i < info.audioStreams.size(); ++i) {
    const QEL_AUDIO_INFO* a = info.audioStreams[i];
    if (!a) continue;
    audio.push_back({
        {"index", i},
        {"streamId", a->streamId},
        {"channels", a->channels},
        {"sampleRate", a->sampleRate},
        {"bitsPerSample", a->bitsPerSample},
        {"bitRate", a->bitRate},
        {"sampleCount", a->sampleCount},
        {"durationMs", a->durationMs},
        {"channelMask", a->channelMask},
    });
  }
  j["audio"] = audio;
  j["timecode"] = TimecodeJson(tape.first);
  j["recorded"] = RecordingTimeJson(tape.first);
  // Both keys are left out when the recordings were not counted, so a script can tell "not
  // counted" from a count of 0 with an empty list.
  if (tape.recordings >= 0) {
    j["recordings"] = tape.recordings;
    Json list = Json::array();
    for (const Recording& rec : tape.story->Recordings()) {
      list.push_back({{"firstFrame", rec.firstFrame},
                      {"lastFrame", rec.lastFrame},
                      {"audio", RecordingSoundJson(rec.sound, tape.framesPerSecond)}});
    }
    j["recordingList"] = list;
  }
  return j;
}

void PrintInfoText(const CDvAviFile& file, const TapeFacts& tape) {
  const QEL_MEDIA_INFO& info = file.Info();
  const QEL_VIDEO_INFO& v = file.Video();
  std::printf("file        %s\n", file.Path().c_str());
  // Dividing by 1000.0 keeps the milliseconds: 12500 ms becomes 12.5 s, where an integer division
  // would give 12.
  std::printf("duration    %s (%u ms)\n", FormatTime(info.durationMs / 1000.0).c_str(), info.durationMs);
  std::printf("bit rate    %s\n", BitRateText(info.bitRate).c_str());
  std::printf("video       DV %s, %u x %u, %s, %s, %s\n", SystemName(v).c_str(), v.videoParam1, v.videoParam2,
              AspectName(v).c_str(), ChromaName(v).c_str(), BitRateText(v.bitRate).c_str());
  std::printf("frame rate  %s frames/s (%u/%u)\n", FramesPerSecondText(v).c_str(), v.frameRate, v.frameScale);
  std::printf("frames      %lld of %u bytes\n", static_cast<long long>(v.frameCount), file.StoredFrameSize());
  std::printf("container   %s\n", ContainerText(file.Recording().kind).c_str());
  std::printf("index       %s\n", IndexTypeName(file.IndexType()).c_str());
  const std::string timecode = TimecodeText(tape.first), recorded = RecordingTimeText(tape.first);
  // The joined string is a temporary that lives until the printf call has ended, so its c_str() is
  // still valid while it is printed. The next line relies on the same.
  std::printf("time code   %s\n", timecode.empty() ? "none" : (timecode + " (first frame)").c_str());
  std::printf("recorded    %s\n", recorded.empty() ? "unknown" : (recorded + " (first frame)").c_str());
  if (tape.recordings >= 0) {
    std::printf("recordings  %lld\n", static_cast<long long>(tape.recordings));
    int n = 0;
    for (const Recording& rec : tape.story->Recordings()) {
      // The number shown starts at 1, while the frame numbers start at 0 and include the last
      // frame.
      std::printf("  %-3d frames %lld-%lld, sound %s\n", ++n, static_cast<long long>(rec.firstFrame),
                  static_cast<long long>(rec.lastFrame), RecordingSoundText(rec.sound, tape.framesPerSecond).c_str());
    }
  }
  if (info.audioStreams.empty()) std::printf("audio       none\n");
  for (size_t i = 0; i < info.audioStreams.size(); ++i) {
    const QEL_AUDIO_INFO* a = info.audioStreams[i];
    if (!a) continue;
    std::printf("audio %-5zu %u channel%s, %u Hz, %u bits, %s, %lld samples (%s), stream id %u\n", i, a->channels,
                a->channels == 1 ? "" : "s", a->sampleRate, a->bitsPerSample, BitRateText(a->bitRate).c_str(),
                static_cast<long long>(a->sampleCount), FormatTime(a->durationMs / 1000.0).c_str(), a->streamId);
  }
}

}  // namespace

// Text is printed file by file under a heading. JSON for a single file is a bare object, printed
// inside the callback, and for several files one array, collected in `all` and printed after the
// loop.
int RunInfo(const InfoOptions& options) {
  CEachFile each(options.files);
  // Several files' JSON is one array, a failed file's entry its error.
  Json all = Json::array();
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& name = options.files[i];
    if (!options.json) PrintFileHeading(each, i);
    // The file is opened inside the callback so that a failure to open or read it is held against
    // this file alone, and the loop goes on to the next one.
    const bool done = each.Run(name, [&] {
      CDvAviFile file(name);
      const TapeFacts tape = ReadTapeFacts(file, options.recordings, options.progress);
      if (!options.json) {
        PrintInfoText(file, tape);
      } else if (each.Several()) {
        all.push_back(InfoJson(file, tape));
      } else {
        // The replace handler swaps bytes that are not valid UTF-8, as a file name may hold, for a
        // replacement character; with the default handler dump would throw on them.
        std::printf("%s\n", InfoJson(file, tape).dump(2, ' ', false, Json::error_handler_t::replace).c_str());
      }
      return 0;
    });
    if (!done && options.json) all.push_back({{"file", name}, {"error", each.LastError()}});
  }
  if (options.json && each.Several()) {
    std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  }
  std::fflush(stdout);
  return each.Finish();
}

CommandSetup AddInfoCommand(CLI::App& app) {
  // The options are shared because the parser fills them through references after this function
  // has returned. The copy held by the returned lambda keeps them alive until the command runs.
  auto info = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info", "media information: duration, bit rate, frame rate, system, frames, "
                                                  "container, index, audio streams");
  AddFiles(command, info->files);
  command->add_flag("--json", info->json, "print JSON for scripts");
  command->add_flag("--recordings", info->recordings, "count the recordings (reads every frame)");
  AddProgress(command, info->progress);
  return {command, [info] { return RunInfo(*info); }};
}

}  // namespace qel::dvavi
