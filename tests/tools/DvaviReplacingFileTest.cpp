// CReplacingFile, the one way dvavi writes a file: the target changes only
// when the file is complete, never when it is one of the inputs, and no
// temporary file is left or multiplied.
#include "console/Failure.h"
#include "console/ReplacingFile.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qel::dvavi {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string Text(const fs::path& path) {
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> Listed(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().u8string());
  return names;
}

std::string Utf8(const fs::path& path) { return path.u8string(); }

// The message of the Failure the constructor throws, "" when none.
std::string RefusalOf(const fs::path& target, const std::vector<std::string>& inputs) {
  try {
    CReplacingFile file(Utf8(target), inputs);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

TEST(ReplacingFile, TheTargetChangesOnlyWhenTheFileIsComplete) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path target = dir.File("out.wav");
  ASSERT_TRUE(qel::test::WriteBytes(target, Bytes("old")));
  {
    CReplacingFile file(Utf8(target), {});
    ASSERT_TRUE(file.Append("new bytes", 9));
    ASSERT_TRUE(file.Overwrite(0, "N", 1));
    EXPECT_EQ(9u, file.Size());
    EXPECT_EQ("old", Text(target));
    EXPECT_EQ((std::set<std::string>{"out.wav", "out.wav.dvavi-part"}), Listed(dir.Path()));
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
  }
  EXPECT_EQ("New bytes", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.wav"}, Listed(dir.Path()));

  // Dropped before Commit: the old file stays, the temporary one goes.
  {
    CReplacingFile file(Utf8(target), {});
    ASSERT_TRUE(file.Append("unfinished", 10));
  }
  EXPECT_EQ("New bytes", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.wav"}, Listed(dir.Path()));

  // A write past the end is refused, and the file with it.
  CReplacingFile file(Utf8(target), {});
  ASSERT_TRUE(file.Append("abc", 3));
  EXPECT_FALSE(file.Overwrite(2, "xy", 2));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ("New bytes", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.wav"}, Listed(dir.Path()));
}

// A killed run (SIGKILL, a power cut) leaves its temporary file; the next
// run removed nothing and wrote NAME.part1 beside it. Now it is taken again.
TEST(ReplacingFile, TheStaleTemporaryOfAKilledRunIsRemovedNotMultiplied) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path target = dir.File("out.avi");
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("out.avi.dvavi-part"), std::vector<uint8_t>(100000, 7)));
  {
    CReplacingFile file(Utf8(target), {});
    EXPECT_EQ(std::set<std::string>{"out.avi.dvavi-part"}, Listed(dir.Path()));
    ASSERT_TRUE(file.Append("fresh", 5));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ("fresh", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.avi"}, Listed(dir.Path()));
}

// Two runs writing one target at once: the second never takes over the
// first one's temporary file.
TEST(ReplacingFile, TheTemporaryOfARunStillWritingIsLeftAlone) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path target = dir.File("out.avi");
  CReplacingFile first(Utf8(target), {});
  ASSERT_TRUE(first.Append("first", 5));
  {
    CReplacingFile second(Utf8(target), {});
    EXPECT_EQ((std::set<std::string>{"out.avi.dvavi-part", "out.avi.dvavi-part2"}), Listed(dir.Path()));
    ASSERT_TRUE(second.Append("second", 6));
    ASSERT_TRUE(second.Commit());
  }
  EXPECT_EQ("second", Text(target));
  ASSERT_TRUE(first.Commit()) << first.ErrorText();
  EXPECT_EQ("first", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.avi"}, Listed(dir.Path()));
}

TEST(ReplacingFile, AnInputUnderAnyNameIsRefused) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path input = dir.File("tape.avi");
  ASSERT_TRUE(qel::test::WriteBytes(input, Bytes("the recording")));
  std::vector<fs::path> names = {input, dir.Path() / "." / "tape.avi", dir.File("hard.avi")};
  fs::create_hard_link(input, dir.File("hard.avi"));
#if !defined(_WIN32)
  fs::create_symlink(input, dir.File("link.avi"));
  names.push_back(dir.File("link.avi"));
#endif
  for (const fs::path& name : names) {
    SCOPED_TRACE(Utf8(name));
    EXPECT_NE(std::string::npos, RefusalOf(name, {Utf8(input)}).find("that is the input file"));
    EXPECT_TRUE(IsSameFile(Utf8(name), Utf8(input)));
  }
  EXPECT_EQ("the recording", Text(input));
  EXPECT_FALSE(IsSameFile(Utf8(dir.File("other.avi")), Utf8(input)));
  EXPECT_EQ("", RefusalOf(dir.File("other.avi"), {Utf8(input)}));
  EXPECT_NE(std::string::npos, RefusalOf(dir.Path(), {Utf8(input)}).find("cannot create the file: it is a folder"));
}

#if !defined(_WIN32)
// A link planted under the temporary name is never written through: it is
// removed as no file of ours, and the file it leads to stays as it was.
TEST(ReplacingFile, ALinkUnderTheTemporaryNameIsNeverWrittenThrough) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path victim = dir.File("victim");
  ASSERT_TRUE(qel::test::WriteBytes(victim, Bytes("keep me")));
  fs::create_symlink(victim, dir.File("out.png.dvavi-part"));
  {
    CReplacingFile file(Utf8(dir.File("out.png")), {});
    ASSERT_TRUE(file.Append("picture", 7));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ("keep me", Text(victim));
  EXPECT_EQ("picture", Text(dir.File("out.png")));
  EXPECT_EQ((std::set<std::string>{"out.png", "victim"}), Listed(dir.Path()));
}

// Writing to a link to a file wrote through it before; it still does, and
// the link stays a link (the file it leads to is replaced beside itself).
TEST(ReplacingFile, ALinkAsTheTargetLeadsTheNewFileToWhereItPoints) {
  qel::test::TempDir dir("dvavi-replace");
  fs::create_directory(dir.File("pictures"));
  const fs::path real = dir.File("pictures") / "latest.png";
  ASSERT_TRUE(qel::test::WriteBytes(real, Bytes("old")));
  fs::create_symlink(real, dir.File("latest.png"));
  {
    CReplacingFile file(Utf8(dir.File("latest.png")), {});
    EXPECT_EQ(std::set<std::string>{"latest.png.dvavi-part"}, [&] {
      std::set<std::string> temporary = Listed(dir.File("pictures"));
      temporary.erase("latest.png");
      return temporary;
    }());
    ASSERT_TRUE(file.Append("new", 3));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("latest.png")));
  EXPECT_EQ("new", Text(real));
  EXPECT_EQ(std::set<std::string>{"latest.png"}, Listed(dir.File("pictures")));
}

// The first interrupt only sets the flag; a second ends the program by its
// signal, and the temporary file goes with it.
TEST(ReplacingFile, ASecondInterruptEndsTheProgramAndDeletesTheTemporaryFile) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path target = dir.File("out.wav");
  ASSERT_TRUE(qel::test::WriteBytes(target, Bytes("old")));
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        CReplacingFile file(Utf8(target), {});
        file.Append("new", 3);
        std::raise(SIGINT);
        if (access((Utf8(target) + ".dvavi-part").c_str(), F_OK) != 0) std::_Exit(3);
        std::raise(SIGINT);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ("old", Text(target));
  EXPECT_EQ(std::set<std::string>{"out.wav"}, Listed(dir.Path()));
}

// A device has nothing to replace: it is written as it stands.
TEST(ReplacingFile, ADeviceIsWrittenDirectly) {
  CReplacingFile file("/dev/null", {});
  ASSERT_TRUE(file.Append("bytes", 5));
  EXPECT_TRUE(file.Commit()) << file.ErrorText();
}
#else
// A read-only file is refused as before, not replaced behind the
// attribute's back.
TEST(ReplacingFile, AReadOnlyFileIsRefused) {
  qel::test::TempDir dir("dvavi-replace");
  const fs::path target = dir.File("locked.png");
  ASSERT_TRUE(qel::test::WriteBytes(target, Bytes("old")));
  fs::permissions(target, fs::perms::owner_read);
  EXPECT_NE(std::string::npos, RefusalOf(target, {}).find("cannot create the file"));
  fs::permissions(target, fs::perms::owner_all);
  EXPECT_EQ("old", Text(target));
}
#endif

}  // namespace
}  // namespace qel::dvavi
