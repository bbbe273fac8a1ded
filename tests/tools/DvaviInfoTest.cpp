// dvavi info on the bundled sample and the fixtures: the JSON states what is
// known of each file, and the text form says the same in words.
#include "DvaviRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace qel::test::dvavi {
namespace {

using Json = nlohmann::json;
using qel::test::DvSystem;

// Runs the dvavi program's info command on files and compares what it prints with known facts. A
// table pairs a function that finds or builds a file with the part of the JSON that matters for
// it. One test walks the table, parses each output and passes both objects to a recursive
// comparison that skips keys the row leaves out. The other tests look for fixed phrases in the
// text form, and send accented and Japanese file names through the program and back.
struct InfoCase {
  const char* name;
  std::function<std::string(const qel::test::TempDir&)> makeFile;
  Json expected;  // every key here must be in the output with this value
};

// Keys of `expected` compared one by one (arrays element by element), so a
// failure names the field.
void ExpectSubset(const Json& expected, const Json& actual, const std::string& where) {
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << where;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      // The key has to be there before the next line, since operator[] on a const JSON object has
      // no defined result for an absent key. ASSERT leaves this call only, so the callers still go
      // on to their remaining fields.
      ASSERT_TRUE(actual.contains(it.key())) << where << "." << it.key() << " missing";
      ExpectSubset(it.value(), actual[it.key()], where + "." + it.key());
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << where;
    // Unlike objects, arrays must match in length. That keeps actual[i] in range and gives the
    // empty "audio" list of one row its meaning: no stream may be reported.
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (size_t i = 0; i < expected.size(); ++i) ExpectSubset(expected[i], actual[i], where + "[" + std::to_string(i) + "]");
  } else {
    // JSON numbers compare by value across integer and floating types, so 25 and 25.0 are equal
    // here.
    EXPECT_EQ(expected, actual) << where;
  }
}

std::vector<InfoCase> InfoCases() {
  // The figures follow from the frames. Sample: 60 frames at 25 a second last 2400 ms, 144000
  // bytes * 8 * 25 is 28800000 bit/s, and 48000 * 2.4 is 115200 samples. At 30000/1001, 10 frames
  // last 333.67 ms and the rate is 28771228.77 bit/s; both are expected cut down, not rounded. The
  // type 2 fixture's 1024 samples are far fewer than the 7680 its four frames would span.
  return {
      {"sample", [](const qel::test::TempDir&) { return SamplePath(); },
       Json::parse(R"({"durationMs": 2400, "container": "avi2", "indexType": "idx1",
         "video": {"system": "625/50", "width": 720, "height": 576, "aspect": "4:3", "chroma": "4:2:0",
                   "frameRate": 25, "frameScale": 1, "framesPerSecond": 25.0, "frameCount": 60,
                   "durationMs": 2400, "bitRate": 28800000, "storedFrameBytes": 144000},
         "audio": [{"index": 0, "streamId": 0, "channels": 2, "sampleRate": 48000, "bitsPerSample": 16,
                    "bitRate": 1536000, "sampleCount": 115200, "durationMs": 2400, "channelMask": 3}]})")},
      {"ntsc type 1", [](const qel::test::TempDir& d) { return MakeType1Avi(d, "ntsc-411-48k.dv", DvSystem::System525_60, false); },
       Json::parse(R"({"durationMs": 333, "container": "avi1", "indexType": "idx1",
         "video": {"system": "525/60", "width": 720, "height": 480, "aspect": "4:3", "chroma": "4:1:1",
                   "frameRate": 30000, "frameScale": 1001, "frameCount": 10, "bitRate": 28771228,
                   "storedFrameBytes": 120000},
         "audio": [{"streamId": 0, "channels": 2, "sampleRate": 48000, "bitsPerSample": 16,
                    "sampleCount": 16016, "channelMask": 3}]})")},
      {"dvcpro 16:9 44.1 kHz, OpenDML", [](const qel::test::TempDir& d) { return MakeType1Avi(d, "pal-411-169-44k1.dv", DvSystem::System625_50, true); },
       Json::parse(R"({"container": "avi1", "indexType": "OpenDML",
         "video": {"system": "625/50", "height": 576, "aspect": "16:9", "chroma": "4:1:1", "frameCount": 3},
         "audio": [{"channels": 2, "sampleRate": 44100, "sampleCount": 5292}]})")},
      {"no audio", [](const qel::test::TempDir& d) { return MakeType1Avi(d, "ntsc-noaudio.dv", DvSystem::System525_60, false); },
       Json::parse(R"({"video": {"system": "525/60", "frameCount": 2}, "audio": []})")},
      {"ffmpeg type 2", [](const qel::test::TempDir&) { return DataPath("pal-type2.avi"); },
       Json::parse(R"({"container": "avi2", "video": {"system": "625/50", "frameCount": 4, "durationMs": 160},
         "audio": [{"streamId": 0, "channels": 2, "sampleRate": 48000, "bitsPerSample": 16, "sampleCount": 1024}]})")},
      {"raw DV", [](const qel::test::TempDir&) { return DataPath("pal-420-48k.dv"); },
       Json::parse(R"({"container": "dv", "indexType": "none", "video": {"system": "625/50", "frameCount": 6}})")},
  };
}

TEST(DvaviInfo, JsonStatesWhatIsKnownOfEachFixture) {
  qel::test::TempDir dir("dvavi-info");
  for (const InfoCase& c : InfoCases()) {
    SCOPED_TRACE(c.name);
    const std::string file = c.makeFile(dir);
    ASSERT_FALSE(file.empty());
    const ProgramRun run = RunProgram({"info", "--json", file});
    ASSERT_EQ(0, run.status) << run.err;
    // Exit status 0 is not enough: a note on standard error also fails the case.
    EXPECT_EQ("", run.err);
    // With exceptions off, malformed output yields a discarded value, so the next check can print
    // the text received.
    const Json info = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.out;
    EXPECT_EQ(file, info.value("file", ""));
    ExpectSubset(c.expected, info, "info");
  }
}

TEST(DvaviInfo, TextNamesSystemFramesIndexAndEveryAudioStream) {
  const ProgramRun run = RunProgram({"info", SamplePath()});
  ASSERT_EQ(0, run.status) << run.err;
  for (const char* words : {"625/50", "720 x 576", "25 frames/s (25/1)", "60 of 144000 bytes", "idx1", "AVI type 2",
                            "audio 0", "48000 Hz", "115200 samples", "00:02.400"}) {
    EXPECT_NE(std::string::npos, run.out.find(words)) << words << " in\n" << run.out;
  }
  EXPECT_EQ("", run.err);
  const ProgramRun raw = RunProgram({"info", DataPath("pal-420-48k.dv")});
  ASSERT_EQ(0, raw.status) << raw.err;
  // The run of spaces is part of the match, so a change of column width fails here.
  EXPECT_NE(std::string::npos, raw.out.find("container   raw DV stream")) << raw.out;
}

// Names outside ASCII reach the library intact: as UTF-8 on POSIX, through
// the wide command line on Windows.
TEST(DvaviInfo, FileNamesOutsideAsciiWork) {
  qel::test::TempDir dir("dvavi-names");
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the "a" of "ance" is one.
  const std::filesystem::path avi = dir.Path() / std::filesystem::u8path("s\xC3\xA9" "ance \xE6\x97\xA5.avi");
  const std::filesystem::path png = dir.Path() / std::filesystem::u8path("bild-\xC3\xBC.png");
  ASSERT_TRUE(qel::test::WriteBytes(avi, qel::test::ReadBytes(DataPath("pal-type2.avi"))));
  const ProgramRun info = RunProgram({"info", "--json", PathText(avi)});
  ASSERT_EQ(0, info.status) << info.err;
  EXPECT_EQ(PathText(avi), Json::parse(info.out).value("file", ""));
  const ProgramRun frame = RunProgram({"frame", PathText(avi), "1", "-o", PathText(png)});
  ASSERT_EQ(0, frame.status) << frame.err;
  // Reading the PNG back through the same path shows that the output name survived too, not only
  // the input name.
  EXPECT_EQ(576, DecodePng(qel::test::ReadBytes(png)).height);
}

}  // namespace
}  // namespace qel::test::dvavi
