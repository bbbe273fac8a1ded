// dvavi split and the parts already in its folder: they are never written
// over without --force (the refusal names them, and nothing is written);
// raw DV is split into raw DV parts; the end says where the parts went.
#include "DvaviRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace qel::test::dvavi {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Listed(const fs::path& dir) { return ListedNames(dir); }

const std::vector<uint8_t>& Old() {
  static const std::vector<uint8_t> old = {'o', 'l', 'd'};
  return old;
}

// A second split into the same folder wrote over the first's parts without
// a word.
TEST(DvaviSplitParts, PartsThatExistAreRefusedByNameUnlessForced) {
  qel::test::TempDir dir("dvavi-split-parts");
  const std::string input = DataPath("ntsc-scenes.dv");
  const fs::path parts = dir.File("parts");
  const ProgramRun first = RunProgram({"split", input, "-o", PathText(parts), "--no-progress"});
  ASSERT_EQ(0, first.status) << first.err;
  const std::set<std::string> names = Listed(parts);
  ASSERT_EQ(5u, names.size());
  const std::string second = *std::next(names.begin()), fourth = *std::next(names.begin(), 3);

  struct Case {
    const char* what;
    std::set<std::string> kept;  // the parts left in the folder before the run
  } cases[] = {
      {"every part there", names},
      {"two of them", {second, fourth}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : names) {
      if (c.kept.count(name)) ASSERT_TRUE(qel::test::WriteBytes(parts / name, Old()));
      else fs::remove(parts / name);
    }
    const ProgramRun run = RunProgram({"split", input, "-o", PathText(parts), "--no-progress"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    for (const std::string& name : c.kept) EXPECT_NE(std::string::npos, run.err.find(name)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("--force")) << run.err;
    // Nothing written: not the missing parts, not over the old ones.
    EXPECT_EQ(c.kept, Listed(parts));
    for (const std::string& name : c.kept) EXPECT_TRUE(qel::test::ReadBytes(parts / name) == Old()) << name;

    const ProgramRun forced = RunProgram({"split", input, "-o", PathText(parts), "--force", "--no-progress"});
    ASSERT_EQ(0, forced.status) << forced.err;
    EXPECT_EQ(first.out, forced.out);
    EXPECT_EQ(names, Listed(parts));
    for (const std::string& name : c.kept) EXPECT_FALSE(qel::test::ReadBytes(parts / name) == Old()) << name;
  }
}

// `split` of raw DV wrote .avi parts though its help says "the input's
// kind". The parts are raw DV, the input's frames back to back.
TEST(DvaviSplitParts, RawDvIsSplitIntoRawDvAndTheEndSaysWhere) {
  qel::test::TempDir dir("dvavi-split-parts");
  const std::string input = DataPath("ntsc-scenes.dv");
  const fs::path parts = dir.File("parts");
  const ProgramRun run = RunProgram({"split", input, "-o", PathText(parts), "--no-progress"});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<uint8_t> joined;
  const std::set<std::string> names = Listed(parts);
  for (const std::string& name : names) {
    EXPECT_EQ(".dv", fs::path(name).extension().u8string()) << name;
    const std::vector<uint8_t> part = qel::test::ReadBytes(parts / name);
    joined.insert(joined.end(), part.begin(), part.end());
    // Every part on a line of its own, with its path (the folder as given,
    // then "/").
    EXPECT_NE(std::string::npos, run.out.find(PathText(parts) + "/" + name + "\t")) << run.out;
  }
  EXPECT_TRUE(joined == qel::test::ReadBytes(input));
  const std::string end = "5 parts written: " + PathText(parts) + "/" + *names.begin() + " to " + PathText(parts) +
                          "/" + *names.rbegin();
  EXPECT_NE(std::string::npos, run.err.find(end)) << run.err;

  // --format still decides.
  const fs::path avi = dir.File("avi");
  ASSERT_EQ(0, RunProgram({"split", input, "-o", PathText(avi), "--format", "avi1", "--no-progress"}).status);
  for (const std::string& name : Listed(avi)) EXPECT_EQ(".avi", fs::path(name).extension().u8string()) << name;
}

}  // namespace
}  // namespace qel::test::dvavi
