// dvavi audio: the WAV header is right and its samples are GetAudio's, for
// the whole file and for ranges in samples and in seconds, type 1 and type 2.
#include "DvaviRunner.h"

#include "library/DvAviFile.h"

#include <gtest/gtest.h>

namespace qel::test::dvavi {
namespace {

// Holds what ReadWav took from a file: data is the bytes after the header, and the other fields
// stay 0 when the file is too short to have one.
struct Wav {
  uint32_t channels = 0, sampleRate = 0;
  std::vector<uint8_t> data;
};

// Checks the canonical 44-byte header of 16-bit PCM and returns its parts.
Wav ReadWav(const std::filesystem::path& path) {
  const std::vector<uint8_t> b = qel::test::ReadBytes(path);
  Wav wav;
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void; the check that
  // follows is what keeps a short file from being read past its end.
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return wav;
  EXPECT_EQ("RIFF", std::string(b.begin(), b.begin() + 4));
  // The RIFF size leaves out its own 8 bytes of tag and length. With 115200 stereo samples the
  // file has 460844 bytes and this field holds 460836.
  EXPECT_EQ(b.size() - 8, Le32(b, 4));
  EXPECT_EQ("WAVEfmt ", std::string(b.begin() + 8, b.begin() + 16));
  EXPECT_EQ(16u, Le32(b, 16));
  EXPECT_EQ(1u, Le16(b, 20));  // PCM
  wav.channels = Le16(b, 22);
  wav.sampleRate = Le32(b, 24);
  // Bytes per second and bytes per sample frame follow from the two fields just read: 48000 Hz
  // stereo gives 192000 and 4.
  EXPECT_EQ(wav.sampleRate * wav.channels * 2, Le32(b, 28));
  EXPECT_EQ(wav.channels * 2, Le16(b, 32));
  EXPECT_EQ(16u, Le16(b, 34));
  EXPECT_EQ("data", std::string(b.begin() + 36, b.begin() + 40));
  // The data chunk must run to the end of the file, so a chunk written after the samples fails
  // here.
  EXPECT_EQ(b.size() - 44, Le32(b, 40));
  wav.data.assign(b.begin() + 44, b.end());
  return wav;
}

// What GetAudio gives for the range, asked for in one call.
std::vector<uint8_t> LibraryAudio(const std::string& file, int64_t start, uint32_t count, uint32_t channels) {
  qel::dvavi::CDvAviFile avi(file);
  std::vector<uint8_t> pcm(static_cast<size_t>(count) * channels * 2);
  // Goes in as the room in bytes and comes back as the size delivered, which the resize below cuts
  // the buffer to; the minimum keeps a larger answer from growing it with zeros.
  uint32_t size = static_cast<uint32_t>(pcm.size());
  const uint32_t result = avi.Decoder().GetAudio(start, &count, pcm.data(), &size, channels, 0, 1);
  EXPECT_EQ(0u, result) << std::hex << result;
  pcm.resize(std::min<size_t>(size, pcm.size()));
  return pcm;
}

// Each case gives the command's range options and the same range in samples, which goes to
// LibraryAudio. Seconds are turned by the 48000 Hz rate: 0.6 to 1.2 is sample 28800 up to 57600,
// so 28800 samples. The whole sample file holds 115200, so a start of 100000 leaves 15200 of the
// 50000 asked for.
TEST(DvaviAudio, WavOfTheWholeSampleAndOfRangesIsGetAudios) {
  qel::test::TempDir dir("dvavi-wav");
  struct Case {
    std::vector<std::string> range;
    int64_t start;
    uint32_t count, channels;
  } cases[] = {
      {{}, 0, 115200, 2},
      {{"--start", "1000", "--count", "5000"}, 1000, 5000, 2},
      {{"--from", "0.6", "--to", "1.2", "--channels", "1"}, 28800, 28800, 1},
      {{"--start", "100000", "--count", "50000"}, 100000, 15200, 2},  // cut at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const auto out = dir.File("sound.wav");
    std::vector<std::string> args = {"audio", SamplePath(), "-o", PathText(out)};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.out);
    const Wav wav = ReadWav(out);
    EXPECT_EQ(c.channels, wav.channels);
    EXPECT_EQ(48000u, wav.sampleRate);
    // Checked apart from the content, so that a wrong length shows as two numbers; the comparison
    // after it reports no more than that the bytes differ.
    EXPECT_EQ(static_cast<size_t>(c.count) * c.channels * 2, wav.data.size());
    EXPECT_TRUE(wav.data == LibraryAudio(SamplePath(), c.start, c.count, c.channels));
  }
}

// The samples of the separate stream, as ffmpeg reads them.
TEST(DvaviAudio, WavOfTheSampleIsWhatFfmpegReads) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-wavff");
  const auto ours = dir.File("ours.wav"), theirs = dir.File("theirs.s16le");
  ASSERT_EQ(0, RunProgram({"audio", SamplePath(), "-o", PathText(ours)}).status);
  // s16le is bare samples with no header, so it is compared with the WAV's data and not with the
  // whole file.
  ASSERT_TRUE(RunFfmpeg("-i \"" + SamplePath() + "\" -map 0:a -f s16le \"" + PathText(theirs) + "\""));
  EXPECT_TRUE(ReadWav(ours).data == qel::test::ReadBytes(theirs));
}

// Audio inside the DV frames: the stated count is nominal (1601 a frame at
// 525/60), the frames hold 1600 or 1602; the whole file is every sample.
TEST(DvaviAudio, WavOfType1AudioHoldsEverySampleOfTheFrames) {
  qel::test::TempDir dir("dvavi-wav1");
  for (const char* name : {"ntsc-411-48k", "pal-411-169-44k1"}) {
    SCOPED_TRACE(name);
    // The fixture's first letter chooses the DV system here and the expected rate below, so a name
    // added to the list must keep to that.
    const bool ntsc = name[0] == 'n';
    const std::string avi = MakeType1Avi(dir, std::string(name) + ".dv",
                                         ntsc ? qel::test::DvSystem::System525_60 : qel::test::DvSystem::System625_50, false);
    const auto out = dir.File("sound.wav");
    const ProgramRun run = RunProgram({"audio", avi, "-o", PathText(out)});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    const Wav wav = ReadWav(out);
    EXPECT_EQ(ntsc ? 48000u : 44100u, wav.sampleRate);
    EXPECT_TRUE(wav.data == qel::test::ReadBytes(DataPath(std::string(name) + ".s16le")));
  }
}

// --as-recorded: every sample the frames hold, in their own counts and
// rate, as ffmpeg extracts them from intact frames: the Digital8 footage's
// unlocked 32 kHz 12-bit sound (1068 samples a frame), and 16-bit sound.
TEST(DvaviAudio, AsRecordedIsWhatFfmpegExtracts) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-asrec");
  struct Case {
    std::string file;
    uint32_t rate;
    // Text that must appear somewhere in the error output. The counts follow from rate and frames:
    // three 625/50 frames at 32000 Hz hold 3 * 1280 = 3840 samples, ten 525/60 frames at 48000 Hz
    // hold 10 * 1601.6 = 16016.
    const char* note;
  } cases[] = {
      {DataPath("footage/sony_good_quality.dv"), 32000, "as recorded: 5339 samples of 32000 Hz 12-bit from frames 0-4"},
      {DataPath("ntsc-411-48k.dv"), 48000, "as recorded: 16016 samples of 48000 Hz 16-bit from frames 0-9"},
      {DataPath("pal-420-32k.dv"), 32000, "as recorded: 3840 samples of 32000 Hz 16-bit from frames 0-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto ours = dir.File("ours.wav"), theirs = dir.File("theirs.s16le");
    const ProgramRun run = RunProgram({"audio", c.file, "--as-recorded", "-o", PathText(ours)});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.note)) << run.err;
    ASSERT_TRUE(RunFfmpeg("-i \"" + c.file + "\" -map 0:a:0 -f s16le \"" + PathText(theirs) + "\""));
    const Wav wav = ReadWav(ours);
    EXPECT_EQ(c.rate, wav.sampleRate);
    EXPECT_EQ(2u, wav.channels);
    EXPECT_TRUE(wav.data == qel::test::ReadBytes(theirs));
  }
}

// A tape whose sound changes format: the first format's stretch and a note
// where it changes; --recording N the samples of that recording alone.
TEST(DvaviAudio, AsRecordedStopsWhereTheFormatChangesOrWritesTheRecordingAsked) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  qel::test::TempDir dir("dvavi-asrec2");
  const std::vector<uint8_t> sony = qel::test::ReadBytes(DataPath("footage/sony_good_quality.dv"));
  const std::vector<uint8_t> ntsc48 = qel::test::ReadBytes(DataPath("ntsc-411-48k.dv"));
  // Raw DV is frames end to end with no file header, so joining the bytes makes a valid tape. It
  // has three recordings: five frames of 32 kHz sound, ten of 48 kHz from frame 5 on, then the
  // first five again.
  std::vector<uint8_t> tape = sony;
  tape.insert(tape.end(), ntsc48.begin(), ntsc48.end());
  tape.insert(tape.end(), sony.begin(), sony.end());
  const auto mixed = dir.File("mixed.dv");
  ASSERT_TRUE(qel::test::WriteBytes(mixed, tape));

  const auto first = dir.File("first.wav"), second = dir.File("second.wav"), theirs = dir.File("theirs.s16le");
  const ProgramRun run = RunProgram({"audio", PathText(mixed), "--as-recorded", "-o", PathText(first)});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the sound changes to 48000 Hz 16-bit at frame 5")) << run.err;
  ASSERT_TRUE(RunFfmpeg("-i \"" + DataPath("footage/sony_good_quality.dv") + "\" -map 0:a:0 -f s16le \"" +
                        PathText(theirs) + "\""));
  // Equal to the first footage alone: the third recording has the same format again, yet its
  // samples must not be appended.
  EXPECT_TRUE(ReadWav(first).data == qel::test::ReadBytes(theirs));

  // Recordings count from 1, so 2 is the 48 kHz stretch in the middle.
  const ProgramRun two =
      RunProgram({"audio", PathText(mixed), "--as-recorded", "--recording", "2", "-o", PathText(second)});
  ASSERT_EQ(0, two.status) << two.err;
  // Replaces the first recording's samples in the same file. From here on theirs holds the 48 kHz
  // reference, which the split loop below also compares with.
  ASSERT_TRUE(RunFfmpeg("-i \"" + DataPath("ntsc-411-48k.dv") + "\" -map 0:a:0 -f s16le \"" + PathText(theirs) +
                        "\""));
  const Wav wav = ReadWav(second);
  EXPECT_EQ(48000u, wav.sampleRate);
  EXPECT_TRUE(wav.data == qel::test::ReadBytes(theirs));

  // split to type 2: the 48 kHz recording's part carries it as delivered
  // (converted to the stream's 32 kHz, sounding), or as recorded.
  for (const bool asRecorded : {false, true}) {
    SCOPED_TRACE(asRecorded ? "as recorded" : "delivered");
    // A folder for each pass, so the count of three names below is not raised by the other pass's
    // parts.
    const auto parts = dir.File(asRecorded ? "recorded" : "delivered");
    std::vector<std::string> args = {"split", PathText(mixed), "-o", PathText(parts), "--format", "avi2",
                                     "--no-progress"};
    if (asRecorded) args.push_back("--as-recorded");
    const ProgramRun split = RunProgram(args);
    ASSERT_EQ(0, split.status) << split.err;
    const std::set<std::string> names = ListedNames(parts);
    ASSERT_EQ(3u, names.size());
    // The set is sorted by name, so its second entry is taken as the middle recording; this relies
    // on part names sorting in tape order, and on the count checked just before.
    const auto part = parts / *std::next(names.begin());
    const auto sound = dir.File("part.wav");
    ASSERT_EQ(0, RunProgram({"audio", PathText(part), "-o", PathText(sound)}).status);
    const Wav got = ReadWav(sound);
    if (asRecorded) {
      EXPECT_EQ(48000u, got.sampleRate);
      EXPECT_TRUE(got.data == qel::test::ReadBytes(theirs));
    } else {
      EXPECT_EQ(32000u, got.sampleRate);
      // 16016 samples at 48 kHz become about 10677 at 32 kHz. Dividing by 4 turns bytes into
      // 16-bit stereo samples, and the margin of 2 allows for rounding in the conversion.
      EXPECT_NEAR(16016.0 * 2 / 3, got.data.size() / 4.0, 2.0);
      // The length alone would also fit a silent stretch, so at least one byte must differ from
      // zero.
      EXPECT_NE(got.data, std::vector<uint8_t>(got.data.size(), 0)) << "the other recording sounds";
    }
  }
  const ProgramRun whole =
      RunProgram({"rewrap", PathText(mixed), "-o", PathText(dir.File("whole.avi")), "--format", "avi2", "--as-recorded"});
  // A whole tape of mixed formats cannot go into one clip as recorded. That ends with status 1,
  // whereas the two option errors below end with 2.
  EXPECT_EQ(1, whole.status);
  EXPECT_NE(std::string::npos, whole.err.find("a clip as recorded holds one format")) << whole.err;

  // The tape has three recordings, so a fourth is refused.
  EXPECT_EQ(2, RunProgram({"audio", PathText(mixed), "--as-recorded", "--recording", "4", "-o", PathText(second)})
                   .status);
  // Without --as-recorded, --recording is refused even though recording 2 exists.
  EXPECT_EQ(2, RunProgram({"audio", PathText(mixed), "--recording", "2", "-o", PathText(second)}).status);
}

}  // namespace
}  // namespace qel::test::dvavi
