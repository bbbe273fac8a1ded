// The file sink: a temporary file beside the target that becomes the target
// only when complete, never an input, and nothing left behind on failure
// (a real full disk too, where a small tmpfs can be mounted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "WriterTestFiles.h"
#include "avi/write/CAviFileSink.h"
#include "support/TempFile.h"

namespace qel::test::writer {
namespace {

using qel::avi::writer::CAviFileSink;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::PcmStreamFormat;
using qel::avi::writer::WriterResult;

// Writes through CAviFileSink into temporary folders and checks what the folder holds while a sink
// is open, after Complete, and after a sink is destroyed without it. MakeSink hides the conversion
// to wide paths and returns null when the sink can't be created. Most checks compare the folder's
// sorted file names, so a forgotten temporary file shows up as an extra entry. Sinks are often
// given a scope of their own because cleanup happens when they are destroyed.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The paths in keep are inputs that the target must not coincide with. The reason for a refusal
// reaches the caller only if why is given.
std::unique_ptr<CAviFileSink> MakeSink(const std::filesystem::path& target,
                                       const std::vector<std::filesystem::path>& keep = {},
                                       CAviFileSink::OpenResult* why = nullptr) {
  std::vector<std::wstring> kept;
  for (const auto& k : keep) kept.push_back(qel::test::Wide(k));
  CAviFileSink::OpenResult result;
  uint32_t error = 0;
  auto sink = CAviFileSink::Create(qel::test::Wide(target), kept, &result, &error);
  if (why) *why = result;
  return sink;
}

TEST(AviFileSinkTest, TheTargetAppearsWholeOnlyWhenComplete) {
  qel::test::TempDir dir("qel-sink");
  const auto target = dir.File("clip.avi");
  ASSERT_TRUE(qel::test::WriteBytes(target, {'o', 'l', 'd'}));
  std::vector<uint8_t> bytes(5u << 20);  // more than the sink gathers before writing
  // The first term repeats every 256 bytes; the second changes every 4 KiB, so a block written one
  // page too early or too late is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  {
    auto sink = MakeSink(target);
    ASSERT_TRUE(sink);
    ASSERT_TRUE(sink->Append(bytes.data(), 100));
    // The split at 100 leaves a small piece gathered when the large one arrives, so their order is
    // tested too.
    ASSERT_TRUE(sink->Append(bytes.data() + 100, bytes.size() - 100));
    const uint8_t patch[4] = {1, 2, 3, 4};
    // One patch falls near the start and one on the last four bytes, so data appended early and
    // data appended last must both be open to change.
    ASSERT_TRUE(sink->Overwrite(10, patch, 4));
    ASSERT_TRUE(sink->Overwrite(bytes.size() - 4, patch, 4));
    std::copy(patch, patch + 4, bytes.begin() + 10);
    std::copy(patch, patch + 4, bytes.end() - 4);
    EXPECT_EQ(bytes.size(), sink->Size());
    // Starts two bytes before the end and needs four, so it reaches two bytes too far.
    EXPECT_FALSE(sink->Overwrite(bytes.size() - 2, patch, 4));  // beyond what was appended
    // Until then the old file stands, and the new one is beside it.
    EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), qel::test::ReadBytes(target));
    EXPECT_EQ((std::vector<std::string>{"clip.avi", "clip.avi.part"}), Names(dir.Path()));
  }
  // The failed overwrite stopped that sink: it deleted its file.
  EXPECT_EQ((std::vector<std::string>{"clip.avi"}), Names(dir.Path()));

  auto sink = MakeSink(target);
  ASSERT_TRUE(sink);
  ASSERT_TRUE(sink->Append(bytes.data(), bytes.size()));
  // Writes bytes that are already there, so the expected content stays the same while a patch
  // still precedes Complete.
  ASSERT_TRUE(sink->Overwrite(10, bytes.data() + 10, 4));
  ASSERT_TRUE(sink->Complete());
  EXPECT_EQ((std::vector<std::string>{"clip.avi"}), Names(dir.Path()));
  // Compared as a plain condition, so that a mismatch doesn't print megabytes of bytes.
  EXPECT_TRUE(qel::test::ReadBytes(target) == bytes);
}

TEST(AviFileSinkTest, AnAbandonedSinkLeavesNothing) {
  qel::test::TempDir dir("qel-sink");
  {
    auto sink = MakeSink(dir.File("clip.avi"));
    ASSERT_TRUE(sink);
    const std::vector<uint8_t> bytes(1000, 7);
    ASSERT_TRUE(sink->Append(bytes.data(), bytes.size()));
  }
  EXPECT_TRUE(Names(dir.Path()).empty());
}

// Both sinks are alive at once, so the second can't take the first one's temporary name or the two
// would write into one file.
TEST(AviFileSinkTest, TwoWritersOfOneTargetUseTwoTemporaryFiles) {
  qel::test::TempDir dir("qel-sink");
  auto first = MakeSink(dir.File("clip.avi"));
  auto second = MakeSink(dir.File("clip.avi"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->TemporaryPath(), second->TemporaryPath());
}

// The same file is reached by its own path, by a path with an extra "." and by a hard link. The
// link has a different name altogether, so comparing path text wouldn't be enough to recognise the
// input.
TEST(AviFileSinkTest, AnInputIsNeverTheTargetUnderAnyName) {
  qel::test::TempDir dir("qel-sink");
  const auto input = dir.File("tape.avi");
  const std::vector<uint8_t> original(3000, 0x5A);
  ASSERT_TRUE(qel::test::WriteBytes(input, original));
  std::vector<std::filesystem::path> names = {input, dir.Path() / "." / "tape.avi"};
  std::error_code ec;
  std::filesystem::create_hard_link(input, dir.File("link.avi"), ec);
  // Not every file system can make hard links; without one this name is left out, and the count at
  // the end expects one file instead of two.
  if (!ec) names.push_back(dir.File("link.avi"));
  for (const auto& target : names) {
    SCOPED_TRACE(target.string());
    CAviFileSink::OpenResult why = CAviFileSink::OpenResult::Ok;
    EXPECT_FALSE(MakeSink(target, {input}, &why));
    EXPECT_EQ(CAviFileSink::OpenResult::TargetIsInput, why);
  }
  EXPECT_TRUE(qel::test::ReadBytes(input) == original);
  // Counts the whole folder, so a temporary file left by a refused sink would fail it as well.
  EXPECT_EQ(ec ? 1u : 2u, Names(dir.Path()).size());
}

TEST(AviFileSinkTest, NoFolderNoSink) {
  qel::test::TempDir dir("qel-sink");
  CAviFileSink::OpenResult why = CAviFileSink::OpenResult::Ok;
  EXPECT_FALSE(MakeSink(dir.Path() / "missing" / "clip.avi", {}, &why));
  EXPECT_EQ(CAviFileSink::OpenResult::CannotCreate, why);
}

// A real full disk: a 1 MiB tmpfs takes a few frames and then refuses. Needs
// root and Linux; elsewhere the failing sinks of the writer's tests stand in.
TEST(AviFileSinkTest, FullDiskIsAnErrorWithNothingLeftBehind) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a small file system to fill";
#else
  qel::test::TempDir dir("qel-sink-full");
  const std::string mount = dir.Path().string();
  if (std::system(("mount -t tmpfs -o size=1m qel-full '" + mount + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  TestContent content;
  // More than the 1 MiB that the mounted file system can hold, so writing has to fail on the way.
  content.frames = 12;  // 1.7 MB
  content.audio = {PcmStreamFormat{}};
  DvAviWriterSettings settings;
  settings.audio = content.audio;
  uint32_t error = 0;
  {
    auto sink = MakeSink(dir.File("clip.avi"));
    ASSERT_TRUE(sink);
    EXPECT_EQ(WriterResult::WriteFailed, WriteContent(content, settings, *sink));
    // Taken while the sink still exists; the end of the scope destroys it, which also closes its
    // file before the unmount.
    error = sink->LastError();
  }
  // Listed before the unmount, since the contents of a tmpfs vanish with it and the folder would
  // look empty in any case.
  const std::vector<std::string> left = Names(dir.Path());
  std::system(("umount '" + mount + "'").c_str());
  EXPECT_EQ(112u, error);  // ERROR_DISK_FULL
  EXPECT_TRUE(left.empty());
#endif
}

}  // namespace
}  // namespace qel::test::writer
