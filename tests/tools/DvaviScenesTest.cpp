// dvavi scenes: the cuts of the sample and of the fixture are found, over
// the whole file and over ranges, as text and as JSON.
#include "DvaviRunner.h"

#include "console/Console.h"
#include "library/DvAviFile.h"
#include "library/SceneDetection.h"

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace qel::test::dvavi {
namespace {

using Json = nlohmann::json;

std::vector<int64_t> SceneFrames(const Json& scenes) {
  std::vector<int64_t> frames;
  for (const Json& s : scenes.at("scenes")) frames.push_back(s.at("frame").get<int64_t>());
  return frames;
}

TEST(DvaviScenes, FindsTheCutsOfTheSampleAndTheFixture) {
  qel::test::TempDir dir("dvavi-scenes");
  const std::string ntsc = MakeType1Avi(dir, "ntsc-scenes.dv", qel::test::DvSystem::System525_60, false);
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::vector<int64_t> expected;
  } cases[] = {
      {SamplePath(), {}, {0, 15, 30, 45}},
      {SamplePath(), {"--start", "20", "--end", "50"}, {20, 30, 45}},
      {SamplePath(), {"--from", "0.5", "--to", "1.5"}, {12, 15, 30}},
      {SamplePath(), {"--sensitivity", "0"}, {0}},
      // Picture cuts at 4, 8, 12; at 16 the recording time jumps an hour.
      {ntsc, {}, {0, 4, 8, 12, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + (c.options.empty() ? "" : c.options[0]));
    std::vector<std::string> args = {"scenes", "--json", c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(0, run.status) << run.err;
    const Json scenes = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(scenes.is_discarded()) << run.out;
    EXPECT_EQ("done", scenes.value("outcome", ""));
    EXPECT_EQ(c.expected, SceneFrames(scenes));
    // Progress only on a terminal: here standard error is a file.
    EXPECT_EQ("", run.err);
  }
}

TEST(DvaviScenes, TextListsFrameAndTimeOfEachScene) {
  const ProgramRun run = RunProgram({"scenes", SamplePath()});
  ASSERT_EQ(0, run.status) << run.err;
  std::string text = run.out;
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // Windows text mode
  EXPECT_EQ("       0  00:00.000\n      15  00:00.600\n      30  00:01.200\n      45  00:01.800\n", text);
}

TEST(DvaviScenes, ProgressWhenAskedGoesToStandardErrorOnly) {
  const ProgramRun run = RunProgram({"scenes", "--json", "--progress", SamplePath()});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("100.0%")) << run.err;
  EXPECT_FALSE(Json::parse(run.out, nullptr, false).is_discarded());
}

// Ctrl-C during the wait becomes StopSceneDetect, and the run ends with the
// library's "stopped" and no list. The interrupt is raised before the scan
// starts, so the stop comes before the first frame. The flag stays set for
// the rest of the process: the test runs in a child process of its own.
TEST(DvaviScenes, InterruptStopsTheScanThroughTheLibrary) {
#if defined(_WIN32)
  GTEST_SKIP() << "Ctrl-C arrives through the console on Windows";
#else
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        qel::dvavi::CatchInterrupts();
        std::raise(SIGINT);
        qel::dvavi::CDvAviFile file(SamplePath());
        qel::dvavi::SceneRequest request;
        request.endFrame = file.FrameCount() - 1;
        const qel::dvavi::SceneOutcome outcome = qel::dvavi::DetectScenes(file, request);
        std::exit(outcome.outcome == SCENE_STOPPED && outcome.sceneStarts.empty() ? 0 : 10 + int(outcome.outcome));
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace qel::test::dvavi
