// dvavi frames --xml: the analysis in the archival tools' schema, on the
// footage and on the built tape (TapeFile.h) as AVI and raw DV: valid
// against the schema, every frame counted in a run, a `frame` element for
// each frame with damage, a break or a recording start, and its counts the
// same as frames --csv gives.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace qel::test::dvavi {
namespace {

// Natively the test command installs xmllint (libxml2-utils, a Linux
// program), so its absence is a failure; under Wine the files are checked
// natively by the same test.
void ExpectValid(const std::string& xmlPath) {
#if defined(_WIN32)
  static_cast<void>(xmlPath);
#else
  static const bool haveXmllint = std::system("xmllint --version >/dev/null 2>&1") == 0;
  ASSERT_TRUE(haveXmllint) << "xmllint (libxml2-utils, scripts/install-deps.sh) is missing";
  const std::string command = "xmllint --noout --schema '" + DataPath("dvrescue/dvrescue.xsd") + "' '" + xmlPath +
                              "' >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << xmlPath << " is not valid against the schema";
#endif
}

// The value of attribute NAME in a start tag, or "" when the tag has none.
std::string Attribute(const std::string& tag, const char* name) {
  const std::string key = std::string(name) + "=\"";
  for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
    if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    const size_t begin = at + key.size();
    const size_t end = tag.find('"', begin);
    if (end == std::string::npos) return std::string();
    return tag.substr(begin, end - begin);
  }
  return std::string();
}

// What the analysis says, read back from its text.
struct Analysis {
  std::vector<int64_t> runCounts;
  std::vector<std::string> runAspects;
  std::map<int64_t, std::string> frameTags;  // frame number: its start tag
  std::map<int64_t, int64_t> staTotal;        // frame number: frame-level sta counts added up
  std::map<int64_t, int64_t> audTotal;
  std::map<int64_t, int64_t> staBySequence;   // the same from the dseq elements
};

Analysis Parse(const std::string& xml) {
  Analysis a;
  std::istringstream lines(xml);
  std::string line;
  int64_t frame = -1;
  bool inDseq = false;
  while (std::getline(lines, line)) {
    if (line.find("<frames ") != std::string::npos) {
      a.runCounts.push_back(std::stoll(Attribute(line, "count")));
      a.runAspects.push_back(Attribute(line, "aspect_ratio"));
    } else if (line.find("<frame ") != std::string::npos) {
      frame = std::stoll(Attribute(line, "n"));
      a.frameTags[frame] = line;
    } else if (line.find("<dseq ") != std::string::npos) {
      inDseq = line.find("/>") == std::string::npos;
    } else if (line.find("</dseq>") != std::string::npos) {
      inDseq = false;
    } else if (line.find("<sta ") != std::string::npos) {
      (inDseq ? a.staBySequence : a.staTotal)[frame] += std::stoll(Attribute(line, "n"));
    } else if (line.find("<aud ") != std::string::npos && !inDseq) {
      a.audTotal[frame] += std::stoll(Attribute(line, "n"));
    }
  }
  return a;
}

struct CsvRow {
  int64_t frame;
  bool dv;
  bool start;
  int64_t flagged, lost, audioErrors;
};

std::vector<CsvRow> Csv(const std::string& file) {
  const ProgramRun run = RunProgram({"frames", "--csv", file});
  EXPECT_EQ(0, run.status) << run.err;
  std::vector<CsvRow> rows;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) f.push_back(cell);
    if (f.size() < 19) continue;
    rows.push_back({std::stoll(f[0]), f[2] == "1", f[5] == "1", std::stoll(f[11]), std::stoll(f[12]),
                    std::stoll(f[15]) + std::stoll(f[18])});
  }
  return rows;
}

// Runs frames --xml -o, validates the file and checks it against frames
// --csv; returns what it says.
Analysis Analyse(const qel::test::TempDir& dir, const std::string& file) {
  const std::string out = PathText(dir.File("analysis.xml"));
  const ProgramRun run = RunProgram({"frames", file, "--xml", "-o", out});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);
  ExpectValid(out);
  const std::vector<uint8_t> bytes = qel::test::ReadBytes(out);
  const Analysis a = Parse(std::string(bytes.begin(), bytes.end()));

  const std::vector<CsvRow> rows = Csv(file);
  int64_t counted = 0;
  for (int64_t c : a.runCounts) counted += c;
  EXPECT_EQ(static_cast<int64_t>(rows.size()), counted);
  for (const CsvRow& r : rows) {
    SCOPED_TRACE(r.frame);
    const bool notable = !r.dv || r.flagged + r.lost > 0 || r.audioErrors > 0 || r.start;
    if (notable) {
      EXPECT_EQ(1u, a.frameTags.count(r.frame));
    }
    const auto sta = a.staTotal.find(r.frame);
    EXPECT_EQ(r.flagged, sta == a.staTotal.end() ? 0 : sta->second);
    const auto bySequence = a.staBySequence.find(r.frame);
    EXPECT_EQ(r.flagged, bySequence == a.staBySequence.end() ? 0 : bySequence->second);
    if (a.audTotal.count(r.frame)) {
      EXPECT_GT(r.audioErrors, 0);
    }
  }
  return a;
}

class DvaviFramesXml : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qel::test::TempDir("dvavi-xml");
    s_tape = MakeTapeAvi(*s_dir);
    const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
    std::vector<uint8_t> raw;
    for (uint32_t i = 0; i < kTapeFrames; ++i) {
      const std::vector<uint8_t> frame = TapeFrame(scenes, i);
      raw.insert(raw.end(), frame.begin(), frame.end());
    }
    s_tapeDv = PathText(s_dir->File("tape.dv"));
    if (!qel::test::WriteBytes(s_dir->File("tape.dv"), raw)) s_tapeDv.clear();
  }
  static void TearDownTestSuite() { delete s_dir; }
  static qel::test::TempDir* s_dir;
  static std::string s_tape, s_tapeDv;
};
qel::test::TempDir* DvaviFramesXml::s_dir = nullptr;
std::string DvaviFramesXml::s_tape, DvaviFramesXml::s_tapeDv;

TEST_F(DvaviFramesXml, TapeAsAviGivesItsEvents) {
  ASSERT_FALSE(s_tape.empty());
  const Analysis a = Analyse(*s_dir, s_tape);
  // The aspect turns 16:9 at frame 38: a run of its own.
  EXPECT_EQ((std::vector<int64_t>{38, 2}), a.runCounts);
  EXPECT_EQ((std::vector<std::string>{"4/3", "16/9"}), a.runAspects);
  std::set<int64_t> frames;
  for (const auto& [n, tag] : a.frameTags) frames.insert(n);
  // Flagged 5, 6; audio 12; the recording time's jump at 10 and the time
  // code's at 20 and 35; lost blocks 25; REC ST 30; no DV 33.
  for (int64_t n : {5, 6, 10, 12, 20, 25, 30, 33, 35}) EXPECT_EQ(1u, frames.count(n)) << n;
  ASSERT_EQ(1u, frames.count(35));
  EXPECT_NE(std::string::npos, a.frameTags.at(10).find("rdt_nc=\"1\""));
  EXPECT_NE(std::string::npos, a.frameTags.at(20).find("tc_nc=\"2\""));
  EXPECT_NE(std::string::npos, a.frameTags.at(35).find("tc_nc=\"1\""));
  EXPECT_NE(std::string::npos, a.frameTags.at(30).find("rec_start=\"1\""));
  EXPECT_EQ(100, a.staTotal.at(5));
  EXPECT_EQ(2, a.audTotal.at(12));  // the two error-coded audio blocks
  EXPECT_EQ(0u, frames.count(2));   // nothing to say of an intact frame
}

// The raw DV stream of the same frames: the frame of zeros is no frame of
// it (its frames are found by their DIF headers), the rest the same.
TEST_F(DvaviFramesXml, TapeAsRawDvGivesItsEvents) {
  ASSERT_FALSE(s_tapeDv.empty());
  const Analysis a = Analyse(*s_dir, s_tapeDv);
  ASSERT_EQ(2u, a.runCounts.size());
  EXPECT_EQ(2, a.runCounts[1]);
  EXPECT_EQ(100, a.staTotal.at(5));
  EXPECT_EQ(2, a.audTotal.at(12));
  EXPECT_NE(std::string::npos, a.frameTags.at(20).find("tc_nc=\"2\""));
}

TEST_F(DvaviFramesXml, FootageValidatesAndMatchesTheCsv) {
  for (const char* name : {"sony_head_clog.dv", "sony_drop_frame.dv", "sony_good_quality.dv"}) {
    SCOPED_TRACE(name);
    const Analysis a = Analyse(*s_dir, DataPath(std::string("footage/") + name));
    if (std::string(name) == "sony_head_clog.dv") {
      EXPECT_EQ(810, a.staTotal.at(0));
    }
    if (std::string(name) == "sony_drop_frame.dv") {
      EXPECT_NE(std::string::npos, a.frameTags.at(0).find("full_conceal_vid=\"1\""));
    }
  }
}

TEST_F(DvaviFramesXml, StandardOutputAndEscapedNames) {
  ASSERT_FALSE(s_tapeDv.empty());
  // A name with characters XML must escape (Windows allows no < > in one).
#if defined(_WIN32)
  const std::filesystem::path odd = s_dir->File("a&b.dv");
  const char* escaped = "a&amp;b.dv\" format=\"DV\"";
#else
  const std::filesystem::path odd = s_dir->File("a&b <c>.dv");
  const char* escaped = "a&amp;b &lt;c&gt;.dv\" format=\"DV\"";
#endif
  ASSERT_TRUE(qel::test::WriteBytes(odd, qel::test::ReadBytes(s_tapeDv)));
  const ProgramRun run = RunProgram({"frames", "--xml", PathText(odd)});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find(escaped)) << run.out.substr(0, 600);
  const ProgramRun dash = RunProgram({"frames", "--xml", "-o", "-", s_tapeDv});
  ASSERT_EQ(0, dash.status) << dash.err;
  EXPECT_NE(std::string::npos, dash.out.find("<frames count=\""));
  const std::string out = PathText(s_dir->File("stdout.xml"));
  ASSERT_TRUE(qel::test::WriteBytes(out, std::vector<uint8_t>(run.out.begin(), run.out.end())));
  ExpectValid(out);
  // -o is for the XML alone; --xml excludes the other forms.
  EXPECT_EQ(2, RunProgram({"frames", "--csv", "-o", out, s_tapeDv}).status);
  EXPECT_EQ(2, RunProgram({"frames", "--xml", "--json", s_tapeDv}).status);
}

}  // namespace
}  // namespace qel::test::dvavi
