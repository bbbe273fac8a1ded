// dvavi split, rewrap and repair end to end: the written files hold the
// source's stored frames byte for byte and its delivered audio sample for
// sample, read back by the library and by ffmpeg; cut points lose and repeat
// nothing; the input is never replaced and a full disk leaves nothing.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include "library/DvAviFile.h"
#include "QelDvEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qel::test::dvavi {
namespace {

std::vector<uint8_t> StoredFrames(const std::string& path, int64_t first = 0, int64_t end = -1) {
  qel::dvavi::CDvAviFile file(path);
  if (end < 0) end = file.FrameCount();
  std::vector<uint8_t> all, frame(file.StoredFrameSize());
  for (int64_t f = first; f < end; ++f) {
    EXPECT_EQ(0u, file.Decoder().GetRawFrame(f, frame.data())) << path << " frame " << f;
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

// Everything GetAudio delivers of stream 0, sample-exact, to its end.
std::vector<uint8_t> DeliveredAudio(const std::string& path) {
  qel::dvavi::CDvAviFile file(path);
  std::vector<uint8_t> all;
  if (file.Info().audioStreams.empty()) return all;
  const QEL_AUDIO_INFO& a = *file.Info().audioStreams[0];
  const uint32_t align = 2u * a.channels;
  std::vector<uint8_t> buffer(size_t{a.sampleRate} * align);
  for (int64_t next = 0;;) {
    uint32_t count = a.sampleRate, size = static_cast<uint32_t>(buffer.size());
    const uint32_t r = file.Decoder().GetAudio(next, &count, buffer.data(), &size, a.channels, a.streamId, 1);
    if (r != 0 && r != DVAVI_W_ENDOFSTREAM && r != DVAVI_W_AUDIOSILENCE) break;
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(buffer.size())) / align;
    all.insert(all.end(), buffer.begin(), buffer.begin() + size_t{n} * align);
    next += n;
    if (r == DVAVI_W_ENDOFSTREAM || n == 0) break;
  }
  return all;
}

std::vector<std::filesystem::path> Listed(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> FfmpegStream(const std::filesystem::path& file, const std::string& map, const std::string& format,
                                  const qel::test::TempDir& dir) {
  const auto out = dir.File("ffmpeg.out");
  if (!RunFfmpeg("-i \"" + PathText(file) + "\" -map " + map + " -c copy -f " + format + " \"" + PathText(out) + "\"")) {
    return {};
  }
  std::vector<uint8_t> bytes = qel::test::ReadBytes(out);
  std::filesystem::remove(out);
  return bytes;
}

struct RewrapCase {
  const char* name;
  const char* source;  // a fixture's .dv wrapped as type 1, or an AVI
  const char* format;
};

TEST(DvaviRewrap, EveryFormatKeepsTheFramesAndTheAudio) {
  qel::test::TempDir dir("dvavi-rewrap");
  const std::string type1 = MakeType1Avi(dir, "ntsc-scenes.dv", qel::test::DvSystem::System525_60, false);
  const std::string type1Odml = MakeType1Avi(dir, "pal-420-48k.dv", qel::test::DvSystem::System625_50, true);
  ASSERT_FALSE(type1.empty() || type1Odml.empty());
  struct Case {
    std::string source, format;
  } cases[] = {{type1, "avi2"}, {type1, "avi1"}, {type1, "dv"}, {type1Odml, "avi2"},
               {SamplePath(), "avi2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " as " + c.format);
    const auto out = dir.File(std::string("rewrapped.") + (c.format == "dv" ? "dv" : "avi"));
    const ProgramRun run = RunProgram({"rewrap", c.source, "-o", PathText(out), "--format", c.format});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.out);
    const std::vector<uint8_t> frames = StoredFrames(c.source);
    if (c.format == "dv") {
      EXPECT_TRUE(qel::test::ReadBytes(out) == frames);
      std::filesystem::remove(out);
      continue;
    }
    EXPECT_TRUE(StoredFrames(PathText(out)) == frames);
    EXPECT_TRUE(DeliveredAudio(PathText(out)) == DeliveredAudio(c.source));
    if (HaveFfmpeg()) {
      EXPECT_TRUE(FfmpegStream(out, "0:v:0", "rawvideo", dir) == frames);
      if (c.format == "avi2") {
        EXPECT_TRUE(FfmpegStream(out, "0:a:0", "s16le", dir) == DeliveredAudio(c.source));
      }
    }
    EXPECT_EQ(3u, Listed(dir.Path()).size()) << "the two inputs and the output, nothing else";
    std::filesystem::remove(out);
  }
}

// The samples [first, end) of the whole delivered audio of stream 0.
std::vector<uint8_t> AudioSlice(const std::vector<uint8_t>& all, const std::string& path, int64_t first, int64_t end) {
  qel::dvavi::CDvAviFile file(path);
  const size_t align = 2u * file.Info().audioStreams[0]->channels;
  const size_t from = static_cast<size_t>(first) * align, to = std::min(all.size(), static_cast<size_t>(end) * align);
  return from < to ? std::vector<uint8_t>(all.begin() + from, all.begin() + to) : std::vector<uint8_t>();
}

// Where the library places the first sample of a frame of stream 0.
int64_t FirstSampleOf(const std::string& path, int64_t frame) {
  qel::dvavi::CDvAviFile file(path);
  return file.FactsOf(frame, file.Info().audioStreams[0]->streamId).firstSample;
}

// A cut holds the source's frames of the range byte for byte and, in a
// type-2 file, the samples the library places in those frames, no more and
// no fewer: cuts laid end to end give the whole file's sound.
TEST(DvaviRewrap, ARangeIsCutLosslessly) {
  qel::test::TempDir dir("dvavi-rewrap-range");
  const std::string type1 = MakeType1Avi(dir, "ntsc-scenes.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_FALSE(type1.empty());
  const std::string sample = SamplePath();
  struct Case {
    std::string source;
    std::vector<std::string> range;
    const char* format;
    int64_t first, end;  // the frames expected, end excluded
  } cases[] = {
      {sample, {"--from", "0.5", "--to", "1.5"}, "avi2", 12, 38},
      {sample, {"--start", "12", "--end", "37"}, "avi2", 12, 38},
      {sample, {"--start", "59"}, "avi2", 59, 60},
      {sample, {"--from", "00:01.000"}, "avi2", 25, 60},
      {type1, {"--from", "00:00.500"}, "avi1", 14, 20},
      {type1, {"--start", "7", "--end", "13"}, "avi2", 7, 14},
      {type1, {"--from", "0:00:00.2", "--to", "0.4"}, "avi1", 5, 12},
      {type1, {"--end", "3"}, "dv", 0, 4},
      {type1, {"--start", "17"}, "avi2", 17, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.range[0] + " " + c.range[1] + " as " + c.format);
    const auto out = dir.File(std::string("cut.") + (std::string(c.format) == "dv" ? "dv" : "avi"));
    std::vector<std::string> args = {"rewrap", c.source, "-o", PathText(out), "--format", c.format, "--no-progress"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(": frames " + std::to_string(c.first) + " to " +
                                              std::to_string(c.end - 1) + " ("))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("), " + std::to_string(c.end - c.first) + " frames")) << run.err;
    const std::vector<uint8_t> frames = StoredFrames(c.source, c.first, c.end);
    if (std::string(c.format) == "dv") {
      EXPECT_TRUE(qel::test::ReadBytes(out) == frames);
      continue;
    }
    EXPECT_TRUE(StoredFrames(PathText(out)) == frames);
    if (HaveFfmpeg()) {
      EXPECT_TRUE(FfmpegStream(out, "0:v:0", "rawvideo", dir) == frames);
    }
    if (std::string(c.format) != "avi2") continue;
    // The cut's sound: the source's from its first frame's first sample to
    // the next frame's after its last, or to the end of the sound at the
    // file's end.
    const std::vector<uint8_t> all = DeliveredAudio(c.source);
    qel::dvavi::CDvAviFile source(c.source);
    const int64_t end = c.end == source.FrameCount() ? INT64_MAX / 8 : FirstSampleOf(c.source, c.end);
    const std::vector<uint8_t> expected = AudioSlice(all, c.source, FirstSampleOf(c.source, c.first), end);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(DeliveredAudio(PathText(out)) == expected);
    if (HaveFfmpeg()) {
      EXPECT_TRUE(FfmpegStream(out, "0:a:0", "s16le", dir) == expected);
    }
  }
  // Two cuts meeting at a frame: their sound laid end to end is the file's.
  const std::string head = PathText(dir.File("head.avi")), tail = PathText(dir.File("tail.avi"));
  ASSERT_EQ(0, RunProgram({"rewrap", type1, "-o", head, "--format", "avi2", "--end", "8"}).status);
  ASSERT_EQ(0, RunProgram({"rewrap", type1, "-o", tail, "--format", "avi2", "--start", "9"}).status);
  std::vector<uint8_t> joined = DeliveredAudio(head);
  const std::vector<uint8_t> rest = DeliveredAudio(tail);
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_TRUE(joined == DeliveredAudio(type1));
}

// The tape's time code picks the cut.
TEST(DvaviRewrap, ARangeByTimeCodeCutsAtThoseFrames) {
  qel::test::TempDir dir("dvavi-rewrap-range");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  const std::string out = PathText(dir.File("cut.dv"));
  const ProgramRun run =
      RunProgram({"rewrap", tape, "-o", out, "--format", "dv", "--from", "01:00:00:05", "--to", "00:10:00:00"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(qel::test::ReadBytes(out) == StoredFrames(tape, 5, 20));
}

// The separate stream of a type-2 file whose frames hold no audio has no
// place in a type-1 file or raw DV: refused, not dropped.
TEST(DvaviRewrap, FramesWithoutAudioOfTheirOwnMakeNoType1File) {
  qel::test::TempDir dir("dvavi-rewrap");
  for (const char* format : {"avi1", "dv"}) {
    const auto out = dir.File("out");
    const ProgramRun run = RunProgram({"rewrap", DataPath("pal-type2.avi"), "-o", PathText(out), "--format", format});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("carry no audio of their own")) << run.err;
    EXPECT_TRUE(Listed(dir.Path()).empty());
  }
}

TEST(DvaviRewrap, TheInputIsNeverReplaced) {
  qel::test::TempDir dir("dvavi-rewrap");
  const std::string type1 = MakeType1Avi(dir, "pal-420-48k.dv", qel::test::DvSystem::System625_50, false);
  const std::vector<uint8_t> before = qel::test::ReadBytes(type1);
  const ProgramRun run = RunProgram({"rewrap", type1, "-o", type1, "--format", "avi1"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("that is the input file")) << run.err;
  EXPECT_TRUE(qel::test::ReadBytes(type1) == before);
  EXPECT_EQ(1u, Listed(dir.Path()).size());
}

// A file system that takes no more than about 1 MB: the program says the
// disk is full, fails, and leaves neither the file nor its temporary one.
TEST(DvaviRewrap, FullDiskIsAnErrorWithNothingLeftBehind) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs ulimit";
#else
  qel::test::TempDir dir("dvavi-full");
  const std::string type1 = MakeType1Avi(dir, "ntsc-scenes.dv", qel::test::DvSystem::System525_60, false);
  const auto out = dir.File("out.avi");
  const std::string command = "bash -c \"trap '' XFSZ; ulimit -f 1000; exec '" + std::string(DVAVI_PROGRAM) +
                              "' rewrap '" + type1 + "' -o '" + PathText(out) + "' --format avi2\" 2>'" +
                              PathText(dir.File("err")) + "'";
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> err = qel::test::ReadBytes(dir.File("err"));
  const std::string text(err.begin(), err.end());
  EXPECT_NE(0, status);
  EXPECT_NE(std::string::npos, text.find("the disk is full")) << text;
  std::filesystem::remove(dir.File("err"));
  EXPECT_EQ(1u, Listed(dir.Path()).size()) << "only the input is left";
#endif
}

#if !defined(_WIN32)
// The frames are written a few behind their reading: a write that fails
// (the disk full at frame 2) is still the failure reported when a frame
// read after it (frame 5, its chunk gone) cannot be read, as it was when
// every frame was written before the next was read; the status is a failed
// write's, and nothing is left behind.
TEST(DvaviRewrap, AFailedWriteIsReportedBeforeALaterUnreadableFrame) {
  qel::test::TempDir dir("dvavi-full");
  const std::string type1 = MakeType1Avi(dir, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_TRUE(RemoveFrameChunk(type1, "ntsc-411-48k.dv", qel::test::DvSystem::System525_60, 5));
  const uint32_t frameSize = qel::test::DvFrameSize(qel::test::DvSystem::System525_60);
  const auto out = dir.File("out.avi");
  for (const char* form : {"avi1", "avi2", "dv"}) {
    SCOPED_TRACE(form);
    // With room for all of it the unreadable frame is the failure.
    const ProgramRun whole = RunProgram({"rewrap", type1, "-o", PathText(out), "--format", form, "--no-progress"});
    EXPECT_EQ(1, whole.status);
    EXPECT_NE(std::string::npos, whole.err.find(": frame 5: cannot read the stored")) << whole.err;

    CProgramChild child({"rewrap", type1, "-o", PathText(out), "--format", form, "--no-progress"},
                        2 * frameSize + frameSize / 2);
    ASSERT_TRUE(child.Started());
    const ProgramRun run = child.Wait();
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find(PathText(out) + ": cannot write the file: the disk is full (nothing was kept)"))
        << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("frame 5")) << run.err;
    EXPECT_EQ(1u, Listed(dir.Path()).size()) << "only the input is left";
  }
}
#endif

TEST(DvaviSplit, PartsByRecordingSceneAndTimeAddUpToTheFile) {
  qel::test::TempDir dir("dvavi-split");
  const std::string type1 = MakeType1Avi(dir, "ntsc-scenes.dv", qel::test::DvSystem::System525_60, false);
  ASSERT_FALSE(type1.empty());
  const std::vector<uint8_t> frames = StoredFrames(type1), audio = DeliveredAudio(type1);
  struct Case {
    std::vector<std::string> how;
    std::vector<int64_t> starts;
  } cases[] = {
      // Each 4-frame segment was encoded on its own, so its time code starts
      // again at 0 (4, 8, 12); at 16 the recording time jumps too.
      {{"--by", "recording"}, {0, 4, 8, 12, 16}},
      {{"--by", "scene"}, {0, 4, 8, 12, 16}},
      {{"--every", "0.2"}, {0, 5, 11, 17}},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"avi1", "avi2"}) {
      SCOPED_TRACE(c.how[1] + " " + format);
      const auto parts = dir.Path() / (c.how[1] + "-" + format);
      std::vector<std::string> args = {"split", type1, "-o", PathText(parts), "--format", format};
      args.insert(args.end(), c.how.begin(), c.how.end());
      const ProgramRun run = RunProgram(args);
      ASSERT_EQ(0, run.status) << run.err;
      const std::vector<std::filesystem::path> files = Listed(parts);
      ASSERT_EQ(c.starts.size(), files.size());
      std::vector<uint8_t> allFrames, allAudio;
      for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().u8string();
        EXPECT_EQ(0u, name.find("part-00" + std::to_string(i + 1) + "_2024-05-17_1")) << name;
        EXPECT_NE(std::string::npos, run.out.find(name));
        const int64_t end = i + 1 < c.starts.size() ? c.starts[i + 1] : 20;
        const std::vector<uint8_t> partFrames = StoredFrames(PathText(files[i]));
        EXPECT_TRUE(partFrames == StoredFrames(type1, c.starts[i], end)) << name;
        allFrames.insert(allFrames.end(), partFrames.begin(), partFrames.end());
        const std::vector<uint8_t> partAudio = DeliveredAudio(PathText(files[i]));
        allAudio.insert(allAudio.end(), partAudio.begin(), partAudio.end());
      }
      EXPECT_TRUE(allFrames == frames);
      EXPECT_EQ(audio.size(), allAudio.size());
      EXPECT_TRUE(allAudio == audio);
    }
  }
  // The type-2 parts hold exactly the audio of their frames: what the
  // type-1 parts' frames deliver.
  const auto one = Listed(dir.Path() / "scene-avi1"), two = Listed(dir.Path() / "scene-avi2");
  ASSERT_EQ(one.size(), two.size());
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_TRUE(DeliveredAudio(PathText(one[i])) == DeliveredAudio(PathText(two[i]))) << i;
  }
}

// A file with what readers stumble over (absolute idx1 offsets, a text
// stream before the video, JUNK and INFO chunks, dropped frames stored as
// empty chunks) is written anew as a plain type-2 file with a fresh index
// and the same frames and audio.
TEST(DvaviRepair, AnOddFileIsWrittenAnewWithTheSameFramesAndAudio) {
  qel::test::TempDir dir("dvavi-repair");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  ASSERT_EQ(6u * DVENGINE_FRAME_SIZE_625, dv.size());
  qel::test::AviLayout layout;
  layout.frameCount = 6;
  layout.frameData = [&dv](uint32_t f) {
    return std::vector<uint8_t>(dv.begin() + f * DVENGINE_FRAME_SIZE_625,
                                dv.begin() + (f + 1) * DVENGINE_FRAME_SIZE_625);
  };
  layout.idx1Offsets = qel::test::Idx1Offsets::Absolute;
  layout.textStreamsBefore = 1;
  layout.afterHdrl = {qel::test::MakeJunk(333), qel::test::MakeInfoList()};
  layout.zeroSizeFrames = {3};
  const auto odd = dir.File("odd.avi");
  ASSERT_TRUE(qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(odd)));
  const auto repaired = dir.File("repaired.avi");
  const ProgramRun run = RunProgram({"repair", PathText(odd), "-o", PathText(repaired)});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("6 frames (index idx1) written to")) << run.err;
  qel::dvavi::CDvAviFile file(PathText(repaired));
  EXPECT_EQ(1, file.IndexType());
  EXPECT_EQ(6, file.FrameCount());
  EXPECT_TRUE(StoredFrames(PathText(repaired)) == StoredFrames(PathText(odd)));
  EXPECT_TRUE(DeliveredAudio(PathText(repaired)) == DeliveredAudio(PathText(odd)));
}

// A file cut off inside its last frame: repaired from the frames that can
// be read, or, where the reader cannot open it, refused with nothing written.
TEST(DvaviRepair, ACutOffFileKeepsTheFramesThatCanBeRead) {
  qel::test::TempDir dir("dvavi-repair");
  const std::vector<uint8_t> dv = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.frameCount = 6;
  layout.frameData = [&dv](uint32_t f) {
    return std::vector<uint8_t>(dv.begin() + f * DVENGINE_FRAME_SIZE_625,
                                dv.begin() + (f + 1) * DVENGINE_FRAME_SIZE_625);
  };
  layout.idx1BeforeMovi = true;  // the index survives the cut and lists six frames
  qel::test::AviBuildInfo info;
  qel::test::AviBuilder(layout).Build(&info);
  layout.truncateAt = info.framePositions[5] + 1000;
  const auto broken = dir.File("broken.avi");
  ASSERT_TRUE(qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(broken)));
  const auto repaired = dir.File("repaired.avi");
  const ProgramRun run = RunProgram({"repair", PathText(broken), "-o", PathText(repaired)});
  if (run.status != 0) {
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("broken.avi: ")) << run.err;
    EXPECT_EQ(1u, Listed(dir.Path()).size());
    return;
  }
  qel::dvavi::CDvAviFile file(PathText(repaired));
  EXPECT_EQ(5, file.FrameCount());
  EXPECT_TRUE(StoredFrames(PathText(repaired)) ==
              std::vector<uint8_t>(dv.begin(), dv.begin() + 5 * DVENGINE_FRAME_SIZE_625));
}

}  // namespace
}  // namespace qel::test::dvavi
