// dvavi on files whose index is missing, damaged or short: the file opens,
// a note on standard error says how its frames were found, and the sound is
// written to its last sample. A file that is no AVI gets a hint of what it
// is.
#include "DvaviRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qel::test::dvavi {
namespace {

TEST(DvaviIndexNotes, CutCaptureOpensWithANote) {
  qel::test::TempDir dir("dvavi-index-notes");
  const std::vector<uint8_t> sample = qel::test::ReadBytes(SamplePath());
  const std::string cut = PathText(dir.File("cut.avi"));
  ASSERT_TRUE(qel::test::WriteBytes(cut, std::vector<uint8_t>(sample.begin(), sample.begin() + sample.size() / 2)));

  const ProgramRun info = RunProgram({"info", cut, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.err.find("note: no index: frames found by reading the movie data"), std::string::npos) << info.err;
  EXPECT_NE(info.err.find("cut short"), std::string::npos) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["indexType"], "none");
  const int64_t frames = j["video"]["frameCount"];
  EXPECT_GE(frames, 25);  // about half of the sample's 60
  EXPECT_LE(frames, 30);
  // The sound of the frames present, to the last sample, as a WAV file.
  const std::string wav = PathText(dir.File("cut.wav"));
  const ProgramRun audio = RunProgram({"audio", cut, "-o", wav});
  ASSERT_EQ(audio.status, 0) << audio.err;
  const std::vector<uint8_t> written = qel::test::ReadBytes(wav);
  ASSERT_GT(written.size(), 44u);
  EXPECT_EQ((written.size() - 44) / 4, static_cast<size_t>(j["audio"][0]["sampleCount"]));

  // A sound file says nothing.
  const ProgramRun sound = RunProgram({"info", SamplePath()});
  ASSERT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err.find("note:"), std::string::npos) << sound.err;

  // The WAV is no DV file, and dvavi says what it is.
  const ProgramRun notDv = RunProgram({"info", wav});
  EXPECT_EQ(notDv.status, 1);
  EXPECT_NE(notDv.err.find("it is a WAV sound file"), std::string::npos) << notDv.err;
}

}  // namespace
}  // namespace qel::test::dvavi
