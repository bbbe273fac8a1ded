// dvavi package and dvavi verify, end to end: packages of a built tape
// (recordings, damage, two sound formats) and of a four-channel recording,
// in QuickTime and Matroska, read back by the readers archives use (ffmpeg
// and ffprobe, GStreamer's demuxers, mediainfo) and held against what the
// library delivers; the fixity lists against ffmpeg's own framemd5; verify
// against one changed byte. The Windows build has no packages and says so.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include "library/AudioPlacement.h"
#include "library/DvAviFile.h"
#include "support/DvAudioWriter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qel::test::dvavi {
namespace {

#if DVAVI_HAVE_PACKAGES

// Standard output of a shell command (no metacharacters from outside the
// test in it); "" when it cannot run.
std::string CommandOutput(const std::string& command) {
  std::string out;
  // The redirection binds to the last program of a pipeline only, so in "ffprobe ... | cut | tr"
  // ffprobe's own messages still reach the test's error output.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // Appending by count rather than as a C string keeps NUL bytes in the output. A count of 0 ends
  // the loop at the end of the output and on a read error alike.
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The exit status is dropped, so a command that failed can only be told by what it printed or by
  // the files it should have written.
  pclose(pipe);
  return out;
}

// Single quotes keep blanks and shell characters in a path literal. The path itself must hold no
// single quote, which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The bytes are taken as they are, with no line-end conversion, so comparing two texts read this
// way compares the files exactly.
std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The samples of a WAV file dvavi wrote (its data chunk).
std::vector<uint8_t> WavData(const std::string& path) {
  const std::vector<uint8_t> wav = qel::test::ReadBytes(path);
  // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE". The condition asks for a
  // whole 8-byte chunk header, so the reads of the name and the size stay inside the file.
  for (size_t pos = 12; pos + 8 <= wav.size();) {
    const uint32_t size = Le32(wav, pos + 4);
    if (std::string(wav.begin() + static_cast<std::ptrdiff_t>(pos), wav.begin() + static_cast<std::ptrdiff_t>(pos) + 4) == "data") {
      // The end is clipped to the file's size, so a data chunk whose header claims more than is
      // there yields the bytes present instead of reading past them.
      return std::vector<uint8_t>(wav.begin() + static_cast<std::ptrdiff_t>(pos) + 8,
                                  wav.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(wav.size(), pos + 8 + size)));
    }
    // RIFF chunks start at even offsets: after a chunk of 5 bytes the next one is 8 + 5 + 1 = 14
    // bytes on, though the size field says 5.
    pos += 8 + size + (size & 1);
  }
  // No data chunk gives an empty vector. A comparison of two empty sounds would pass, which is why
  // tests check that the sound is not empty before they compare it.
  return {};
}

// The tape: the built transfer of TapeFile.h (recordings at 0, 10, 20 and
// 30, damaged frames 5, 6, 25 and 33, 48 kHz 16-bit sound) and after it the
// five frames of a Digital8 recording of 2024 (32 kHz 12-bit sound): five
// recordings and two sound formats.
constexpr uint32_t kTapeWithFootageFrames = kTapeFrames + 5;

// Returns an empty path when a data file does not have the expected size; SetUp then fails each
// test instead of letting it run on a wrong tape.
std::string MakeTapeWithFootage(const qel::test::TempDir& dir) {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  const std::vector<uint8_t> good = qel::test::ReadBytes(DataPath("footage/sony_good_quality.dv"));
  // The lambda below cuts frames out by offset without checks of its own, so the exact sizes, 20
  // and 5 frames, are settled here.
  if (scenes.size() != 20u * DVENGINE_FRAME_SIZE_525 || good.size() != 5u * DVENGINE_FRAME_SIZE_525) return {};
  // Both recordings are captured by copy, so the callback does not depend on the locals of this
  // function. Frames below kTapeFrames come from TapeFrame, the others from the footage counted
  // from its own start: tape frame kTapeFrames + 2 is footage frame 2.
  return MakeAvi525(dir, "tape.avi", kTapeWithFootageFrames, [scenes, good](uint32_t i) {
    if (i < kTapeFrames) return TapeFrame(scenes, i);
    const size_t at = size_t{DVENGINE_FRAME_SIZE_525} * (i - kTapeFrames);
    return std::vector<uint8_t>(good.begin() + static_cast<std::ptrdiff_t>(at),
                                good.begin() + static_cast<std::ptrdiff_t>(at + DVENGINE_FRAME_SIZE_525));
  });
}

// The footage's frames with four channels of 12-bit sound, each its own
// ramp, so the library serves two stereo streams.
std::string MakeFourChannel(const qel::test::TempDir& dir) {
  const std::vector<uint8_t> good = qel::test::ReadBytes(DataPath("footage/sony_good_quality.dv"));
  // As for the tape, the size check guards the offsets in the lambda, and the empty path is caught
  // by SetUp.
  if (good.size() != 5u * DVENGINE_FRAME_SIZE_525) return {};
  return MakeAvi525(dir, "four.avi", 5, [good](uint32_t i) {
    const size_t at = size_t{DVENGINE_FRAME_SIZE_525} * i;
    std::vector<uint8_t> frame(good.begin() + static_cast<std::ptrdiff_t>(at),
                               good.begin() + static_cast<std::ptrdiff_t>(at + DVENGINE_FRAME_SIZE_525));
    // 32000 Hz over a frame of 1001/30000 s is 1067.7 samples, hence 1068 whole ones in a frame of
    // unlocked sound.
    qel::test::DvAudioFrameFormat format;
    format.is625_50 = false;
    format.sampleRate = 32000;
    format.samples = 1068;
    format.locked = false;
    std::vector<uint16_t> ch[4];
    for (uint32_t c = 0; c < 4; ++c) {
      // The product is taken before the mask, so each ramp runs on from frame to frame and wraps
      // at 2048. Channel 0 steps by 3 and channel 3 by 12; the first sample of frame 1 in channel
      // 0 is 1068 * 3 = 3204, masked to 1156. The different slopes make swapped channels or a
      // sound track in the wrong place show up in a byte comparison.
      for (uint32_t n = 0; n < format.samples; ++n) ch[c].push_back(static_cast<uint16_t>((i * 1068 + n) * (c + 1) * 3 & 0x7FF));
    }
    qel::test::WriteDvAudio12(frame.data(), format, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data());
    return frame;
  });
}

// The stored frames of the file through the library, in a row.
std::vector<uint8_t> StoredFrames(const std::string& path, int64_t first, int64_t end) {
  const qel::test::TempDir dir("dvavi-package-raw");
  const std::string raw = PathText(dir.File("raw.dv"));
  // Rewrapping to raw DV drops the container, so frame n starts at n times the frame size and a
  // range can be cut out by arithmetic alone.
  const ProgramRun run = RunProgram({"rewrap", path, "-o", raw, "--format", "dv", "--no-progress"});
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and so cannot be used in a
  // function that returns one. The failure is recorded and the code goes on.
  EXPECT_EQ(0, run.status) << run.err;
  std::vector<uint8_t> all = qel::test::ReadBytes(raw);
  const size_t size = DVENGINE_FRAME_SIZE_525;
  // Only the end is checked against the file; the caller must pass 0 <= first <= end. A file that
  // is too short gives an empty vector rather than part of the range.
  if (all.size() < size_t(end) * size) return {};
  return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(size * first),
                              all.begin() + static_cast<std::ptrdiff_t>(size * end));
}

// Audio stream `stream` of the file as dvavi audio delivers it.
std::vector<uint8_t> DeliveredSound(const std::string& path, int stream) {
  const qel::test::TempDir dir("dvavi-package-wav");
  const std::string wav = PathText(dir.File("sound.wav"));
  // This goes through the program's own audio command, so a package is compared with the sound a
  // user would get from the same file.
  const ProgramRun run = RunProgram({"audio", path, "-o", wav, "--stream", std::to_string(stream)});
  EXPECT_EQ(0, run.status) << run.err;
  return WavData(wav);
}

// Shares two built recordings among all its tests, as building and reading them back takes several
// program runs. The static members are filled once before the first test and must not be changed
// by a test; each test writes its packages into the same folder, under names that may be used
// again and are then replaced.
class DvaviPackage : public ::testing::Test {
 protected:
  // Runs once, ahead of the first SetUp, so it makes no check of its own: a file that could not be
  // built leaves an empty path, and SetUp reports it for each test.
  static void SetUpTestSuite() {
    s_dir = new qel::test::TempDir("dvavi-package");
    s_tape = MakeTapeWithFootage(*s_dir);
    s_four = MakeFourChannel(*s_dir);
    if (!s_tape.empty()) s_tapeFrames = StoredFrames(s_tape, 0, kTapeWithFootageFrames);
  }
  // Frames [first, end) of the tape, stored bytes.
  static std::vector<uint8_t> TapeFrames(int64_t first, int64_t end) {
    // Works on the copy read in SetUpTestSuite and relies on SetUp having checked its size; the
    // range must lie within the 45 frames.
    const size_t size = DVENGINE_FRAME_SIZE_525;
    return std::vector<uint8_t>(s_tapeFrames.begin() + static_cast<std::ptrdiff_t>(size * first),
                                s_tapeFrames.begin() + static_cast<std::ptrdiff_t>(size * end));
  }
  // Frees the folder object after the last test. The static paths still name files in it and are
  // of no use from then on.
  static void TearDownTestSuite() { delete s_dir; }
  // A skip or a failed ASSERT here keeps gtest from running the test body, so the tests may take
  // ffmpeg and both inputs for granted.
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_FALSE(s_tape.empty());
    ASSERT_FALSE(s_four.empty());
    // The exact size is what allows TapeFrames to cut any range of the tape without checking it.
    ASSERT_EQ(size_t{DVENGINE_FRAME_SIZE_525} * kTapeWithFootageFrames, s_tapeFrames.size());
  }
  // Packages the file; the package's path.
  static std::string Package(const std::string& input, const std::string& name, std::vector<std::string> more = {}) {
    // With no --format among the further options, the extension of the name decides the container,
    // which is why callers append "mov" or "mkv" to it.
    const std::string out = PathText(s_dir->File(name));
    std::vector<std::string> args = {"package", input, "-o", out, "--no-progress"};
    args.insert(args.end(), more.begin(), more.end());
    const ProgramRun run = RunProgram(args);
    // A failed run is recorded but the path is still returned, so the caller's next checks may
    // fail as well; the first message is the one to read.
    EXPECT_EQ(0, run.status) << run.err;
    return out;
  }
  // gtest makes a new fixture object for each test, so only static members can carry the inputs
  // from one test to the next.
  static qel::test::TempDir* s_dir;
  static std::string s_tape, s_four;
  static std::vector<uint8_t> s_tapeFrames;
};
qel::test::TempDir* DvaviPackage::s_dir = nullptr;
std::string DvaviPackage::s_tape, DvaviPackage::s_four;
std::vector<uint8_t> DvaviPackage::s_tapeFrames;

// Each entry serves as the file extension that picks the container and as the label in traces; a
// further kind would also need its demuxer in the GStreamer check.
const char* const kKinds[] = {"mov", "mkv"};

// Compares what independent readers take out of a package with the frames and sound taken from the
// input, for one sound track and for two. Expected bytes are made once per input and held against
// both containers.
TEST_F(DvaviPackage, ReadersGetTheFramesAndSoundByteForByte) {
  struct Case {
    std::string input;
    int64_t frames;
    int tracks;
  } cases[] = {{s_tape, kTapeWithFootageFrames, 1}, {s_four, 5, 2}};
  for (const Case& c : cases) {
    // The tape's frames were already read for the suite; only the four-channel file has to be
    // rewrapped here.
    const std::vector<uint8_t> frames = c.input == s_tape ? s_tapeFrames : StoredFrames(c.input, 0, c.frames);
    ASSERT_FALSE(frames.empty());
    std::vector<std::vector<uint8_t>> delivered;
    for (int t = 0; t < c.tracks; ++t) delivered.push_back(DeliveredSound(c.input, t));
    for (const char* kind : kKinds) {
      SCOPED_TRACE(c.input + " as " + kind);
      const std::string out = Package(c.input, std::string("read.") + kind);
      const std::string video = PathText(s_dir->File("video.dv"));
      // With -c copy ffmpeg hands over the packets without decoding them, so equality means the
      // stored DV bytes are unchanged, not merely that the picture looks the same.
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:v -c copy -f rawvideo " + Quoted(video)));
      EXPECT_TRUE(qel::test::ReadBytes(video) == frames) << "ffmpeg's video track";
      // ffprobe prints "audio" on a line for each sound stream; cut keeps the first letter and tr
      // joins the lines, so two tracks give "aa". This catches a track too many, which the loop
      // below would not notice.
      EXPECT_EQ(std::string(static_cast<size_t>(c.tracks), 'a'),
                CommandOutput("ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 " +
                              Quoted(out) + " | cut -c1 | tr -d '\\n'"));
      for (int t = 0; t < c.tracks; ++t) {
        ASSERT_FALSE(delivered[static_cast<size_t>(t)].empty());
        const std::string pcm = PathText(s_dir->File("sound.pcm"));
        // s16le output has no header, so the file can be compared directly with the data chunk of
        // the WAV file.
        ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:a:" + std::to_string(t) + " -c copy -f s16le " + Quoted(pcm)));
        EXPECT_TRUE(qel::test::ReadBytes(pcm) == delivered[static_cast<size_t>(t)]) << "ffmpeg's sound track " << t;
      }
      // GStreamer's demuxers, the video and the first sound track.
      const std::string demux = std::string(kind) == "mov" ? "qtdemux" : "matroskademux";
      const std::string gstVideo = PathText(s_dir->File("gst.dv")), gstSound = PathText(s_dir->File("gst.pcm"));
      // CommandOutput does not tell whether GStreamer failed. Without removing the files first, a
      // failed run could be compared with the output of the run before it and pass.
      std::remove(gstVideo.c_str());
      std::remove(gstSound.c_str());
      // Each branch has its own queue and so its own thread. Without them the demuxer could block
      // on one file sink while the other still waits for its first data, and the pipeline would
      // never start.
      CommandOutput("gst-launch-1.0 -q filesrc location=" + Quoted(out) + " ! " + demux + " name=d d.video_0 ! queue ! filesink location=" +
                    Quoted(gstVideo) + " d.audio_0 ! queue ! filesink location=" + Quoted(gstSound));
      EXPECT_TRUE(qel::test::ReadBytes(gstVideo) == frames) << demux << "'s video";
      EXPECT_TRUE(qel::test::ReadBytes(gstSound) == delivered[0]) << demux << "'s sound";
      const ProgramRun verified = RunProgram({"verify", out});
      EXPECT_EQ(0, verified.status) << verified.err;
    }
  }
}

// Compares the whole text, header lines included, so a list must match ffmpeg's format as well as
// its checksums. The four-channel file is used so that the sound list has to cover two tracks.
TEST_F(DvaviPackage, FixityListsAreWhatFfmpegPrints) {
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    const std::string out = Package(s_four, std::string("fixity.") + kind);
    const std::string listed = PathText(s_dir->File("ffmpeg.framemd5"));
    ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:v -c copy -f framemd5 " + Quoted(listed)));
    EXPECT_EQ(ReadText(listed), ReadText(out + ".framemd5"));
    // ffmpeg's list goes to the same file as the video list before it, so the video comparison has
    // to be done by now. Mapping 0:a takes in all sound tracks.
    ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:a -c copy -f framemd5 " + Quoted(listed)));
    EXPECT_EQ(ReadText(listed), ReadText(out + ".sound.framemd5"));
  }
}


using Json = nlohmann::json;

// Parsing with exceptions turned off gives a discarded value for output that is not JSON,
// including none at all, and that is reported with the path.
Json Probe(const std::string& path) {
  const Json j = Json::parse(CommandOutput("ffprobe -v error -of json -show_chapters -show_format -show_streams " +
                                           Quoted(path)), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << path;
  return j;
}

// A tag of a ffprobe object, whatever the case of its key (Matroska's tags
// come back in capitals).
std::string Tag(const Json& object, const std::string& key) {
  // A missing tag comes back as an empty string, so the caller's comparison fails with a readable
  // message instead of a JSON exception.
  if (!object.contains("tags")) return {};
  for (auto it = object["tags"].begin(); it != object["tags"].end(); ++it) {
    std::string k = it.key();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold. Only the object's keys are lowered, so `key` must be given in lower
    // case.
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k == key) return it.value().get<std::string>();
  }
  return {};
}

// ffprobe writes times as JSON strings such as "0.333667", not as numbers, so the text is taken
// out first and then converted.
double Seconds(const Json& value) { return std::stod(value.get<std::string>()); }

// A chapter expected in a package. Frames count from the package's first frame, not the tape's,
// and endFrame is the first frame after the chapter.
struct ChapterWant {
  int64_t firstFrame, endFrame;
  const char* title;
};

void ExpectChapters(const Json& probe, const std::vector<ChapterWant>& want) {
  const Json& chapters = probe["chapters"];
  // The counts must agree before the loop indexes both lists. This ASSERT leaves only this helper;
  // the calling test goes on with its other checks.
  ASSERT_EQ(want.size(), chapters.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("chapter " + std::to_string(i));
    EXPECT_EQ(want[i].title, Tag(chapters[i], "title"));
    // QuickTime keeps chapter times to the millisecond.
    EXPECT_NEAR(want[i].firstFrame * 1001.0 / 30000, Seconds(chapters[i]["start_time"]), 0.0015);
    // Frame 10 lies at 10 * 1001 / 30000 = 0.333667 s, and rounding to a millisecond moves it by
    // less than 0.001. A frame lasts 0.0334 s, so the tolerance of 0.0015 still catches a chapter
    // that is one frame off.
    EXPECT_NEAR(want[i].endFrame * 1001.0 / 30000, Seconds(chapters[i]["end_time"]), 0.0015);
  }
}

TEST_F(DvaviPackage, TimeCodeChaptersAndTapeFactsAreWhatReadersShow) {
  // The codes in a title need not span as many numbers as the chapter has frames: the fourth
  // covers ten frames, yet runs from 00:10:00:10 to 00:10:00:29. The second and third share a date
  // and differ by the jump in time code. The semicolon in the last marks drop-frame time code.
  const std::vector<ChapterWant> chapters = {
      {0, 10, "2024-05-17 10:20:30, 01:00:00:00-01:00:00:09"},
      {10, 20, "2024-05-17 11:20:30, 01:00:00:10-01:00:00:19"},
      {20, 30, "2024-05-17 11:20:30, 00:10:00:00-00:10:00:09"},
      {30, 40, "2024-05-17 11:20:30, 00:10:00:10-00:10:00:29"},
      {40, 45, "2024-07-08 19:55:58, 00:00:02;17-00:00:02;21"},
  };
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    const bool mov = std::string(kind) == "mov";
    const std::string out = Package(s_tape, std::string("facts.") + kind);
    const Json probe = Probe(out);
    ExpectChapters(probe, chapters);
    const Json& format = probe["format"];
    EXPECT_EQ("525/60", Tag(format, "dv_system"));
    EXPECT_EQ("48000 Hz 16-bit 2 ch unlocked; 32000 Hz 12-bit 2 ch unlocked", Tag(format, "dv_audio"));
    // Five recordings but three dates: the second, third and fourth all carry 11:20:30, which is
    // listed once.
    EXPECT_EQ("2024-05-17 10:20:30; 2024-05-17 11:20:30; 2024-07-08 19:55:58", Tag(format, "dv_recording_dates"));
    bool timecodeTrack = false;
    for (const Json& stream : probe["streams"]) {
      if (stream["codec_type"] == "video") {
        EXPECT_EQ("dvvideo", stream["codec_name"]);
        // The tag is a four-character code, so the blank at the end of "dvc " is part of it.
        EXPECT_EQ(mov ? "dvc " : "dvsd", stream["codec_tag_string"]);
        // The two ratios must agree with the 720x480 picture: 8/9 * 720/480 = 4/3.
        EXPECT_EQ("8:9", stream["sample_aspect_ratio"]);
        EXPECT_EQ("4:3", stream["display_aspect_ratio"]);
        EXPECT_EQ("01:00:00:00", Tag(stream, "timecode"));
      }
      // value() with a default is used because a stream need not have this key, and operator[] on
      // a const object requires that it exists.
      if (stream.value("codec_tag_string", "") == "tmcd") {
        timecodeTrack = true;
        EXPECT_EQ("01:00:00:00", Tag(stream, "timecode"));
      }
    }
    // Checks both ways: the track has to be there in QuickTime and must be absent in Matroska,
    // where the time code is only a tag of the video stream.
    EXPECT_EQ(mov, timecodeTrack) << "QuickTime's time-code track";
    // mediainfo reads the package's own time code, not the frames'.
    const std::string info = CommandOutput("mediainfo --Output=JSON " + Quoted(out));
    const Json media = Json::parse(info, nullptr, false);
    ASSERT_FALSE(media.is_discarded()) << info.substr(0, 500);
    // Without this flag a report that lists no video track would pass, as the checks in the loop
    // would not run at all.
    bool video = false;
    for (const Json& track : media["media"]["track"]) {
      if (track.value("@type", "") != "Video") continue;
      video = true;
      EXPECT_EQ("DV", track.value("Format", ""));
      EXPECT_EQ("720", track.value("Width", ""));
      // mediainfo's JSON gives numbers as strings. 45 is the tape's 40 frames and the 5 of the
      // footage.
      EXPECT_EQ("45", track.value("FrameCount", ""));
    }
    EXPECT_TRUE(video) << info.substr(0, 2000);
  }
}

// The sample entry QuickTime readers choose a DV decoder by, and the pixel
// shape, for each system and chroma layout; the fixity lists at each sound
// rate (a Matroska reader rounds 1024 samples of 44.1 kHz down to 23 ms).
TEST_F(DvaviPackage, EachSystemGetsItsSampleEntryPixelShapeAndFixity) {
  // Each pixel shape follows from the picture shape: 16/15 * 720/576 = 4/3 and 64/45 * 720/576 =
  // 16/9 for 625 lines, 32/27 * 720/480 = 16/9 for 525. The last case takes tape frames 38 and 39
  // only: they give 16:9, while the whole tape is packaged as 4:3.
  const struct {
    std::string input;
    std::vector<std::string> range;
    const char* tag;
    const char* sar;
    const char* dar;
  } cases[] = {{DataPath("pal-420-48k.dv"), {}, "dvcp", "16:15", "4:3"},
               {DataPath("pal-411-169-44k1.dv"), {}, "dvpp", "64:45", "16:9"},
               {DataPath("pal-420-32k.dv"), {}, "dvcp", "16:15", "4:3"},
               {s_tape, {"--start", "38", "--end", "39"}, "dvc ", "32:27", "16:9"}};
  for (const auto& c : cases) {
    for (const char* kind : kKinds) {
      SCOPED_TRACE(c.input + " " + (c.range.empty() ? "" : c.range[1]) + " as " + kind);
      const std::string out = Package(c.input, std::string("system.") + kind, c.range);
      const Json probe = Probe(out);
      for (const Json& stream : probe["streams"]) {
        if (stream["codec_type"] != "video") continue;
        // The sample entry is a QuickTime matter, so only the mov is held to it; the shapes and
        // the lists are checked for both containers.
        if (std::string(kind) == "mov") {
          EXPECT_EQ(c.tag, stream["codec_tag_string"]);
        }
        EXPECT_EQ(c.sar, stream["sample_aspect_ratio"]);
        EXPECT_EQ(c.dar, stream["display_aspect_ratio"]);
      }
      const std::string listed = PathText(s_dir->File("system.framemd5"));
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:v -c copy -f framemd5 " + Quoted(listed)));
      EXPECT_EQ(ReadText(listed), ReadText(out + ".framemd5"));
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:a -c copy -f framemd5 " + Quoted(listed)));
      EXPECT_EQ(ReadText(listed), ReadText(out + ".sound.framemd5"));
      EXPECT_EQ(0, RunProgram({"verify", out}).status);
    }
  }
}

// Cuts tape frames 12 to 27 out of the middle of two recordings and expects the same package
// whichever way the range is given.
TEST_F(DvaviPackage, ARangeKeepsItsFramesSoundTimeCodeAndCutRecordings) {
  qel::dvavi::CDvAviFile file(s_tape);
  qel::dvavi::CAudioPlacement place(file, *file.Info().audioStreams[0]);
  // The expected sound is cut at the sample positions the library itself assigns to the two
  // frames, so the test does not repeat the rule for how samples fall to frames.
  const int64_t from = place.StartOf(12), to = place.StartOf(28);
  const std::vector<uint8_t> sound = DeliveredSound(s_tape, 0);
  // StartOf counts samples, and one stereo sample of 16 bits takes 4 bytes, hence the factor here
  // and in the next line. The check keeps that cut within the sound.
  ASSERT_LE(static_cast<size_t>(to) * 4, sound.size());
  const std::vector<uint8_t> wanted(sound.begin() + from * 4, sound.begin() + to * 4);
  const std::vector<uint8_t> frames = TapeFrames(12, 28);
  // By frame numbers (the end included), and by time codes (the end excluded).
  const std::vector<std::string> ranges[] = {{"--start", "12", "--end", "27"},
                                             {"--from", "01:00:00:12", "--to", "00:10:00:08"}};
  // Both ranges mean the same 16 frames: 00:10:00:00 is tape frame 20, so the excluded end
  // 00:10:00:08 is frame 28, just after the included frame 27.
  for (const std::vector<std::string>& range : ranges) {
    for (const char* kind : kKinds) {
      SCOPED_TRACE(range[1] + " as " + kind);
      const std::string out = Package(s_tape, std::string("range.") + kind, range);
      const std::string video = PathText(s_dir->File("range.dv")), pcm = PathText(s_dir->File("range.pcm"));
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:v -c copy -f rawvideo " + Quoted(video)));
      EXPECT_TRUE(qel::test::ReadBytes(video) == frames);
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:a -c copy -f s16le " + Quoted(pcm)));
      EXPECT_TRUE(qel::test::ReadBytes(pcm) == wanted);
      const Json probe = Probe(out);
      // Chapter times start again at 0 in the package: tape frames 12 to 19 become 0 to 8 and
      // frames 20 to 27 become 8 to 16. The titles name only the time codes that were kept.
      ExpectChapters(probe, {{0, 8, "2024-05-17 11:20:30, 01:00:00:12-01:00:00:19"},
                             {8, 16, "2024-05-17 11:20:30, 00:10:00:00-00:10:00:07"}});
      for (const Json& stream : probe["streams"]) {
        if (stream["codec_type"] == "video") {
          // The package starts at the time code of tape frame 12, not at the tape's own
          // 01:00:00:00.
          EXPECT_EQ("01:00:00:12", Tag(stream, "timecode"));
        }
      }
      EXPECT_EQ(0, RunProgram({"verify", out}).status);
    }
  }
}

TEST_F(DvaviPackage, ByRecordingWritesAPackageOfEachRecording) {
  const std::filesystem::path folder = s_dir->File("recordings");
  // Here -o names a folder, which has no extension to choose the container by, so --format does
  // it.
  const ProgramRun run =
      RunProgram({"package", s_tape, "-o", PathText(folder), "--by", "recording", "--format", "mkv", "--no-progress"});
  ASSERT_EQ(0, run.status) << run.err;
  const struct {
    const char* name;
    int64_t first, end;
  } parts[] = {{"recording-001_2024-05-17_10-20-30.mkv", 0, 10},
               {"recording-002_2024-05-17_11-20-30.mkv", 10, 20},
               {"recording-003_2024-05-17_11-20-30.mkv", 20, 30},
               {"recording-004_2024-05-17_11-20-30.mkv", 30, 40},
               {"recording-005_2024-07-08_19-55-58.mkv", 40, 45}};
  // Collects the three files expected per recording. Comparing the full set with the folder at the
  // end also catches files that should not be there, such as a sixth package or a temporary file.
  std::set<std::string> names;
  for (const auto& part : parts) {
    SCOPED_TRACE(part.name);
    names.insert(part.name);
    names.insert(std::string(part.name) + ".framemd5");
    names.insert(std::string(part.name) + ".sound.framemd5");
    const std::string out = PathText(folder / part.name);
    const std::string video = PathText(s_dir->File("part.dv"));
    ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:v -c copy -f rawvideo " + Quoted(video)));
    EXPECT_TRUE(qel::test::ReadBytes(video) == TapeFrames(part.first, part.end));
    // A package cut at the borders of a recording holds that one recording and so a single
    // chapter.
    EXPECT_EQ(1u, Probe(out)["chapters"].size());
    EXPECT_EQ(0, RunProgram({"verify", out}).status);
  }
  EXPECT_EQ(names, ListedNames(folder));
}

// The sound of stream `stream` as dvavi audio --as-recorded writes it, with
// the further options given.
std::vector<uint8_t> RecordedSound(const std::string& path, int stream, std::vector<std::string> more = {}) {
  const qel::test::TempDir dir("dvavi-package-recorded");
  const std::string wav = PathText(dir.File("recorded.wav"));
  std::vector<std::string> args = {"audio", path, "-o", wav, "--as-recorded", "--stream", std::to_string(stream)};
  // Further options such as "--recording 5" narrow the sound to what a single package should hold.
  args.insert(args.end(), more.begin(), more.end());
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(0, run.status) << run.err;
  return WavData(wav);
}

TEST_F(DvaviPackage, AsRecordedTheTracksHoldTheFramesOwnSound) {
  // The four-channel recording's two pairs; the tape, whose sound changes
  // from 48 kHz 16-bit to 32 kHz 12-bit at frame 40, where its track ends
  // (as audio --as-recorded's file does), and per recording, where each
  // package keeps its own format.
  const std::string folder = PathText(s_dir->File("recorded"));
  // For a whole file `package` is a bare name in the suite's folder and `options` is empty; for a
  // split it is the full path of the one part to check. `audioOptions` select the same recording
  // from the audio command.
  const struct {
    std::string input;
    std::string package;
    std::vector<std::string> options;
    int tracks;
    std::vector<std::string> audioOptions;
    const char* note;
  } cases[] = {
      {s_four, "four-recorded.mkv", {}, 2, {}, ""},
      {s_tape, "tape-recorded.mov", {}, 1, {}, "changes from 48000 Hz 16-bit to 32000 Hz 12-bit at frame 40"},
      {s_tape, folder + "/recording-001_2024-05-17_10-20-30.mkv", {"--by", "recording", "--format", "mkv"}, 1,
       {"--recording", "1"}, ""},
      {s_tape, folder + "/recording-005_2024-07-08_19-55-58.mkv", {"--by", "recording", "--format", "mkv"}, 1,
       {"--recording", "5"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    // The options are given only in the split cases, so their presence tells which meaning
    // `package` and -o have.
    const bool byRecording = !c.options.empty();
    const std::string out = byRecording ? c.package : PathText(s_dir->File(c.package));
    // A split writes all the recordings into the folder in each of its two cases; only the part
    // named by the case is then checked.
    std::vector<std::string> args = {"package", c.input, "-o", byRecording ? folder : out, "--as-recorded",
                                     "--no-progress"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    // An empty note is found at position 0 of any text, so this line only tests the case that
    // expects a message about the change of format.
    EXPECT_NE(std::string::npos, run.err.find(c.note)) << run.err;
    for (int t = 0; t < c.tracks; ++t) {
      const std::string pcm = PathText(s_dir->File("recorded.pcm"));
      ASSERT_TRUE(RunFfmpeg("-i " + Quoted(out) + " -map 0:a:" + std::to_string(t) + " -c copy -f s16le " + Quoted(pcm)));
      // The audio command run with --as-recorded is the reference, so the package and the WAV file
      // must also end at the same sample.
      const std::vector<uint8_t> recorded = RecordedSound(c.input, t, c.audioOptions);
      ASSERT_FALSE(recorded.empty());
      EXPECT_TRUE(qel::test::ReadBytes(pcm) == recorded) << "track " << t;
    }
    EXPECT_EQ(0, RunProgram({"verify", out}).status);
  }
  // The tape's delivered sound runs on over the frames of the other format:
  // the comparison above tells the two apart.
  EXPECT_FALSE(RecordedSound(s_tape, 0) == DeliveredSound(s_tape, 0));
}

// The bytes of the package where `piece` lies in it, changed by one.
bool ChangeOneByteOf(const std::string& package, const std::vector<uint8_t>& piece, size_t offset) {
  std::vector<uint8_t> bytes = qel::test::ReadBytes(package);
  // Takes the first place where the piece occurs, so it must be long or distinct enough not to
  // match elsewhere, and must lie unbroken in the package. `offset` counts from the start of the
  // piece and must be below its size.
  const auto at = std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end());
  if (at == bytes.end()) return false;
  // Flipping one bit always changes the byte and leaves the file's size and structure alone, so
  // verify can only notice it by the content.
  at[static_cast<std::ptrdiff_t>(offset)] ^= 0x01;
  return qel::test::WriteBytes(package, bytes);
}

TEST_F(DvaviPackage, VerifyNamesTheFirstPacketThatDiffers) {
  const std::vector<uint8_t> frame7 = TapeFrames(7, 8);
  const std::vector<uint8_t> sound = DeliveredSound(s_tape, 0);
  // Guards the cut below: the fourth packet covers bytes 12288 to 16383 of the sound, 1024 samples
  // of 4 bytes.
  ASSERT_GE(sound.size(), 5u * 4096);
  // The fourth sound packet: 1024 stereo samples.
  const std::vector<uint8_t> packet3(sound.begin() + 3 * 4096, sound.begin() + 4 * 4096);
  const struct {
    const char* what;
    const std::vector<uint8_t>* piece;
    size_t offset;
    const char* named;
  } cases[] = {{"a byte of a video block", &frame7, 60000, "frame 7 differs"},
               {"a byte of the first DIF block", &frame7, 3, "frame 7 differs"},
               {"a byte of sound", &packet3, 100, "sound track 0 differs at its packet of time"}};
  for (const char* kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.what);
      // Packaging anew for each case undoes the byte changed by the case before. The verify that
      // follows proves the package good first, so the later failure can only come from the changed
      // byte.
      const std::string out = Package(s_tape, std::string("changed.") + kind);
      ASSERT_EQ(0, RunProgram({"verify", out}).status);
      ASSERT_TRUE(ChangeOneByteOf(out, *c.piece, c.offset));
      const ProgramRun verified = RunProgram({"verify", out});
      EXPECT_EQ(1, verified.status);
      EXPECT_NE(std::string::npos, verified.err.find(c.named)) << verified.err;
    }
  }
}

TEST_F(DvaviPackage, AFixityListThatIsMissingOrCutShort) {
  const std::string out = Package(s_four, "lists.mov");
  std::string list = ReadText(out + ".framemd5");
  // Each frame's line begins with "0,", the number of the video stream. The + 1 keeps the line
  // break before it, so the list stays well formed and is merely one frame short: the recording
  // has frames 0 to 4, and verify has to name frame 4.
  list.resize(list.rfind("\n0,") + 1);  // the last frame's line gone
  ASSERT_TRUE(qel::test::WriteBytes(out + ".framemd5", std::vector<uint8_t>(list.begin(), list.end())));
  ProgramRun run = RunProgram({"verify", out});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("frame 4 is past the end of the list")) << run.err;
  // Both lists go while the package stays, so the message must come from the missing list and not
  // from the media.
  std::remove((out + ".sound.framemd5").c_str());
  std::remove((out + ".framemd5").c_str());
  run = RunProgram({"verify", out});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("cannot read the fixity list")) << run.err;
}

#if !defined(_WIN32)
// A full disk (the child's file-size limit fails its writes) in the header,
// among the frames and in the index written at the end: a failure with its
// message and status, and no file left, for both containers (a Matroska
// package's bytes are written on a thread of their own).
TEST_F(DvaviPackage, AFullDiskFailsThePackageAndLeavesNoFile) {
  for (const char* kind : {"mov", "mkv"}) {
    // A complete package is made first because the last limit is derived from its size.
    const std::string whole = Package(s_tape, std::string("whole.") + kind);
    const uint64_t size = std::filesystem::file_size(whole);
    // A folder of its own, holding nothing but what the child writes, lets is_empty stand for "no
    // file left", temporary files included.
    const qel::test::TempDir dir("dvavi-package-full");
    const std::string out = PathText(dir.File(std::string("full.") + kind));
    // The limits rise so that the write fails at different stages: near the start, twice among the
    // 45 frames, and 200 bytes before the end. The uint64_t{} forms give all elements one type,
    // which the braced list needs in order to be deduced.
    for (const uint64_t limit : {uint64_t{8} << 10, uint64_t{1} << 20, uint64_t{3} << 20, size - 200}) {
      SCOPED_TRACE(std::string(kind) + " limit " + std::to_string(limit));
      CProgramChild child({"package", s_tape, "-o", out, "--no-progress"}, limit);
      ASSERT_TRUE(child.Started());
      const ProgramRun run = child.Wait();
      EXPECT_EQ(1, run.status);
      EXPECT_NE(std::string::npos, run.err.find(out + ": cannot write the file: the disk is full (nothing was kept)"))
          << run.err;
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "files left";
    }
  }
}
#endif

// The notes of a file whose index is gone are told once, not again for
// each thread that opens the file for itself (the sound's, the tape
// story's).
TEST_F(DvaviPackage, IndexNotesOfACutFileAreToldOnce) {
  const std::vector<uint8_t> sample = qel::test::ReadBytes(SamplePath());
  const std::string cut = PathText(s_dir->File("cut.avi"));
  // Keeps the first half of the sample. An AVI index comes after the movie data, so it is lost
  // with the second half and the frames have to be found by reading.
  ASSERT_TRUE(qel::test::WriteBytes(cut, std::vector<uint8_t>(sample.begin(), sample.begin() + sample.size() / 2)));
  const ProgramRun run = RunProgram({"package", cut, "-o", PathText(s_dir->File("cut.mov")), "--no-progress"});
  ASSERT_EQ(0, run.status) << run.err;
  for (const char* note : {"note: no index: frames found by reading the movie data", "note: the file is cut short"}) {
    const size_t at = run.err.find(note);
    EXPECT_NE(std::string::npos, at) << run.err;
    // Searches again from just past the first hit. When the note is missing, at + 1 wraps to 0 and
    // this search finds nothing either, so only the check above fails.
    EXPECT_EQ(std::string::npos, run.err.find(note, at + 1)) << run.err;
  }
}

TEST_F(DvaviPackage, ANameOfNoPackageKindIsAWrongCommandLine) {
  const ProgramRun run = RunProgram({"package", s_four, "-o", PathText(s_dir->File("x.mp4"))});
  // Status 2 marks a wrong command line, as opposed to 1 for a command that was understood and
  // failed. The last check makes sure nothing was created before the name was refused.
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.err.find(".mov or .mkv")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(s_dir->File("x.mp4")));
}

#else

TEST(DvaviPackageBuild, TheCommandsSayTheyAreNotInThisBuild) {
  // The element type is written out because nested braces alone would not let the loop deduce it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"package", SamplePath(), "-o", "x.mov"},
                                               std::vector<std::string>{"verify", "x.mov"}}) {
    const ProgramRun run = RunProgram(args);
    // Status 1 and not 2: the command is recognised and reported as absent, rather than treated as
    // a mistyped command line.
    EXPECT_EQ(1, run.status) << args[0];
    EXPECT_NE(std::string::npos, run.err.find("command is not in this build")) << run.err;
  }
}

#endif  // DVAVI_HAVE_PACKAGES

}  // namespace
}  // namespace qel::test::dvavi
