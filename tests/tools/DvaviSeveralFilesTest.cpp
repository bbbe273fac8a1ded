// Several input files for info, frames, scenes, report and sheet: each
// file's output is what it gives alone (under a heading in text, an entry
// of one JSON array, a file of its own in the folder -o names); a file that
// fails is named, the files after it are done all the same, and the status
// says that one failed.
#include "DvaviRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

namespace qel::test::dvavi {
namespace {

using Json = nlohmann::json;

// Text as printed, with Windows' text-mode line ends made plain.
std::string Lines(std::string text) {
  // Each search resumes at the erased position, which now holds the line feed. A carriage return
  // without a line feed after it stays.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder. m_missing
// names a file there that is never created, which makes it the input that must fail.
class DvaviSeveralFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ntsc = DataPath("ntsc-411-48k.dv");
    m_missing = PathText(m_dir.File("missing.avi"));
  }

  // Parsing without exceptions gives a discarded value for bad JSON, so the is_array checks fail
  // with the printed output instead of the test ending in an exception.
  static Json Parsed(const ProgramRun& run) { return Json::parse(run.out, nullptr, false); }

  qel::test::TempDir m_dir{"dvavi-several"};
  std::string m_sample = SamplePath();
  std::string m_ntsc, m_missing;
};

// The expected text is put together from runs on one file at a time, so the test holds no copy of
// dvavi's output and stays valid when the format of a command changes.
TEST_F(DvaviSeveralFiles, TextGivesEachFileUnderItsHeading) {
  struct Case {
    std::vector<std::string> command;  // before the files
    std::vector<std::string> after;    // after them
  } cases[] = {
      {{"info"}, {}},
      {{"frames"}, {"--end", "3"}},
      {{"scenes"}, {"--no-progress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    std::vector<std::string> args = c.command;
    // The missing file stands in the middle, so the output of m_ntsc shows that the run went on
    // after the failure.
    args.insert(args.end(), {m_sample, m_missing, m_ntsc});
    args.insert(args.end(), c.after.begin(), c.after.end());
    const ProgramRun all = RunProgram(args);
    std::string expected;
    for (const std::string& file : {m_sample, m_missing, m_ntsc}) {
      std::vector<std::string> one = c.command;
      one.push_back(file);
      one.insert(one.end(), c.after.begin(), c.after.end());
      // An empty line separates the parts but does not precede the first heading. The missing file
      // adds its heading too, followed by whatever its run alone prints to standard output.
      expected += (expected.empty() ? "" : "\n") + std::string("==> ") + file + " <==\n" + Lines(RunProgram(one).out);
    }
    EXPECT_EQ(expected, Lines(all.out));
    // Status 1 means that some file failed, although the other two were done; refused arguments
    // give 2, as the last test checks.
    EXPECT_EQ(1, all.status);
    EXPECT_NE(std::string::npos, all.err.find("dvavi: " + m_missing + ": cannot open the file")) << all.err;
    EXPECT_NE(std::string::npos, Lines(all.err).find("dvavi: 1 of 3 files failed: " + m_missing + "\n")) << all.err;
  }
}

// Entries follow the order of the arguments, and a failed file keeps its place in the array, here
// index 1 between two good ones.
TEST_F(DvaviSeveralFiles, JsonIsOneArrayOfWhatEachFileGivesAlone) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> after;
  } cases[] = {
      {{"info", "--json"}, {}},
      {{"scenes", "--json"}, {"--no-progress"}},
      {{"report", "--json"}, {"--no-scenes", "--no-progress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {m_ntsc, m_missing, m_sample});
    args.insert(args.end(), c.after.begin(), c.after.end());
    const ProgramRun all = RunProgram(args);
    EXPECT_EQ(1, all.status);
    const Json entries = Parsed(all);
    ASSERT_TRUE(entries.is_array()) << all.out;
    ASSERT_EQ(3u, entries.size());
    // Only the good files are compared with a run alone; the failed one is checked by its fields
    // below.
    for (size_t i : {size_t{0}, size_t{2}}) {
      std::vector<std::string> one = c.command;
      one.push_back(i == 0 ? m_ntsc : m_sample);
      one.insert(one.end(), c.after.begin(), c.after.end());
      EXPECT_EQ(Parsed(RunProgram(one)), entries[i]);
    }
    // value() returns the empty string when the key is absent, so a missing field fails the
    // comparison rather than throwing.
    EXPECT_EQ(m_missing, entries[1].value("file", ""));
    EXPECT_NE(std::string::npos, entries[1].value("error", "").find("cannot open the file")) << entries[1];
  }
}

// For frames, an entry wraps the array that a run on one file prints: the file's name under "file"
// and the rows under "frames". The range applies to each file separately, so both lists start at
// its frame 2.
TEST_F(DvaviSeveralFiles, FramesListEachFilesRowsAsItsOwn) {
  const ProgramRun json = RunProgram({"frames", "--json", m_sample, m_ntsc, m_missing, "--start", "2", "--end", "4"});
  EXPECT_EQ(1, json.status);
  const Json entries = Parsed(json);
  ASSERT_TRUE(entries.is_array()) << json.out;
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(m_sample, entries[0].value("file", ""));
  EXPECT_EQ(Parsed(RunProgram({"frames", "--json", m_sample, "--start", "2", "--end", "4"})), entries[0]["frames"]);
  EXPECT_EQ(Parsed(RunProgram({"frames", "--json", m_ntsc, "--start", "2", "--end", "4"})), entries[1]["frames"]);
  EXPECT_EQ(m_missing, entries[2].value("file", ""));
  EXPECT_TRUE(entries[2].contains("error"));

  // CSV: one header, each row with its file first.
  const ProgramRun csv = RunProgram({"frames", "--csv", m_sample, m_ntsc, "--end", "1"});
  // No missing file in this run, so status 0 is expected.
  ASSERT_EQ(0, csv.status) << csv.err;
  const std::string sample = Lines(RunProgram({"frames", "--csv", m_sample, "--end", "1"}).out);
  const std::string ntsc = Lines(RunProgram({"frames", "--csv", m_ntsc, "--end", "1"}).out);
  // Turns the CSV of one file into its part of the joint one: "h\n1,2\n3,4\n" for file F becomes
  // "F,1,2\nF,3,4\n". Each row must end in a line feed, because the next one is looked for after
  // it.
  const auto rows = [](const std::string& file, const std::string& text) {
    std::string out;
    size_t at = text.find('\n') + 1;  // past the header
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      out += file + "," + text.substr(at, end - at + 1);
      at = end + 1;
    }
    return out;
  };
  // The header is taken from the sample's run and extended by the file column; the header of the
  // second file must not appear again.
  EXPECT_EQ("file," + sample.substr(0, sample.find('\n') + 1) + rows(m_sample, sample) + rows(m_ntsc, ntsc), Lines(csv.out));
}

// The test does not create the folder, so dvavi has to. Each output takes the stem of its input
// and the extension of the command's format, as in ntsc-411-48k.dv to ntsc-411-48k.png.
TEST_F(DvaviSeveralFiles, ReportsSheetsAndAnalysesGoIntoTheFolderOneEach) {
  const std::string folder = PathText(m_dir.File("out"));
  struct Case {
    const char* command;
    const char* extension;
    std::vector<std::string> options;
  } cases[] = {
      {"sheet", ".png", {"--no-progress"}},
      {"report", ".html", {"--no-scenes", "--no-progress"}},
      {"frames", ".xml", {"--xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> args = {c.command, m_sample, m_missing, m_ntsc, "-o", folder};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("1 of 3 files failed: " + m_missing)) << run.err;
    // Comparing the whole set also shows that the missing file left nothing behind, neither an
    // empty output nor a partial one.
    EXPECT_EQ((std::set<std::string>{std::string("sample") + c.extension, std::string("ntsc-411-48k") + c.extension}),
              ListedNames(folder));
    for (const std::string& file : {m_sample, m_ntsc}) {
      // Written beside the folder and not into it, under one name that the second file overwrites.
      const std::string alone = PathText(m_dir.File(std::string("alone") + c.extension));
      std::vector<std::string> one = {c.command, file, "-o", alone};
      one.insert(one.end(), c.options.begin(), c.options.end());
      ASSERT_EQ(0, RunProgram(one).status);
      const std::string stem = std::filesystem::u8path(file).stem().u8string();
      // Byte for byte, so an output may not depend on the path it is written to or on the time of
      // the run.
      EXPECT_TRUE(qel::test::ReadBytes(alone) == qel::test::ReadBytes(m_dir.File("out") / (stem + c.extension)));
    }
    // The next case lists the same folder and would otherwise find this one's files in it.
    std::filesystem::remove_all(folder);
  }
}

// Each case is an error in the arguments: status 2, nothing on standard output and a message that
// names the reason.
TEST_F(DvaviSeveralFiles, WhatSeveralFilesCannotDoIsRefusedBeforeAnyWork) {
  const std::string folder = PathText(m_dir.File("out"));
  const std::string copy = PathText(m_dir.File("sample.avi"));
  // The copy has the same stem as the sample but lies in another folder, so both reports would
  // become sample.html in the output folder.
  std::filesystem::copy_file(m_sample, copy);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"report", m_sample, copy, "-o", folder, "--no-progress"}, "would both be written to"},
      {{"sheet", m_sample, m_ntsc, "-o", "-", "--no-progress"}, "standard output takes one: give a folder"},
      {{"frames", "--xml", m_sample, m_ntsc}, "--xml of several files writes one document each: give -o FOLDER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  // Checked after all cases: the first one names this folder, and the refusal must come before it
  // is created.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace qel::test::dvavi
