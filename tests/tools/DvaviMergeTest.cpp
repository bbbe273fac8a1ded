// dvavi merge end to end: three damaged transfers of one built tape, in
// three containers, merged into one. The tape: 30 frames of 525/60 DV (the
// frames of ntsc-scenes.dv and of the Digital8 footage) with their own time
// codes. Each transfer holds some of it, damaged where the test says; the
// merged tape must hold every block some transfer holds intact as recorded,
// and only the blocks damaged in every transfer may stay damaged.
#include "DvaviRunner.h"
#include "TapeFile.h"
#include "dvengine/DvPackEditor.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qel::test::dvavi {
namespace {

using qel::test::dv::Block;
using qel::test::dv::VideoBlock;
using Frame = std::vector<uint8_t>;

constexpr uint32_t kSize = DVENGINE_FRAME_SIZE_525;
constexpr uint32_t kMergeTapeFrames = 30;

// Frame i of the tape as recorded.
std::vector<Frame> BuildTape() {
  const std::vector<uint8_t> scenes = qel::test::ReadBytes(DataPath("ntsc-scenes.dv"));
  const std::vector<uint8_t> footage = qel::test::ReadBytes(DataPath("footage/sony_good_quality.dv"));
  std::vector<Frame> tape;
  if (scenes.size() != 20u * kSize || footage.size() != 5u * kSize) return tape;
  for (uint32_t i = 0; i < kMergeTapeFrames; ++i) {
    const bool fromFootage = i >= 20 && i < 25;
    const std::vector<uint8_t>& src = fromFootage ? footage : scenes;
    const uint32_t at = fromFootage ? i - 20 : i % 20;
    Frame f(src.begin() + size_t{kSize} * at, src.begin() + size_t{kSize} * (at + 1));
    SetTapeTimecode(f, 2, 0, static_cast<int>(i));
    tape.push_back(std::move(f));
  }
  return tape;
}

// Video block b of sequence seq flagged by the deck (STA 0111) and its data garbled.
void FlagAndGarble(Frame& f, uint32_t seq, uint32_t b, std::mt19937& random, uint8_t sta = 0x70) {
  uint8_t* block = VideoBlock(f, seq, b);
  block[3] = static_cast<uint8_t>(sta | (block[3] & 0x0F));
  for (int i = 4; i < 80; ++i) block[i] = static_cast<uint8_t>(random());
}
// Codes of (run 0, amplitude 1) in every area and no end: the codec finds
// them undecodable, and no header shows it.
void GarbleUnflaggedUndecodable(Frame& f, uint32_t seq, uint32_t b) {
  uint8_t* mb = VideoBlock(f, seq, b);
  for (const uint32_t start : {4u, 18u, 32u, 46u, 60u, 70u}) {
    mb[start + 1] &= 0xF0;
    std::memset(mb + start + 2, 0, (start < 60 ? 14 : 10) - 2);
  }
}
void ErrorCodeAudio(Frame& f, uint32_t seq, uint32_t a, int slots) {
  uint8_t* block = Block(f, seq, 6 + 16 * a);
  for (int s = 0; s < slots; ++s) block[8 + 2 * s] = 0x80, block[9 + 2 * s] = 0x00;
}
// Subcode lost in a dropout: both subcode blocks of every sequence zeroed,
// so the frame has no time code.
void LoseSubcode(Frame& f) {
  for (uint32_t seq = 0; seq < 10; ++seq) std::memset(Block(f, seq, 1), 0, 160);
}

// The blocks damaged in every transfer: frame 22, video blocks 0..19 of sequence 5.
bool DamagedEverywhere(uint32_t frame, uint32_t block) {
  if (frame != 22 || block / 150 != 5) return false;
  const uint32_t p = block % 150;
  return p >= 7 && p < 7 + 20 + 1 && p != 22;  // video blocks 0..19 (place 22 is audio block 1)
}

struct Transfers {
  std::vector<Frame> tape;
  std::vector<Frame> a, b, c;  // as each transfer holds them, in its order
  std::vector<uint32_t> aFrames, bFrames, cFrames;  // which tape frame each holds
};

// A: every frame (type-1 AVI). B: starts late, at frame 5, and repeats
// frame 20 (type-2 AVI with its own PCM stream). C: drops frames 12 and 13
// (raw DV).
Transfers BuildTransfers() {
  Transfers t;
  t.tape = BuildTape();
  if (t.tape.empty()) return t;
  std::mt19937 random(26);
  for (uint32_t i = 0; i < kMergeTapeFrames; ++i) {
    t.aFrames.push_back(i);
    if (i >= 5) t.bFrames.push_back(i);
    if (i == 20) t.bFrames.push_back(i);
    if (i != 12 && i != 13) t.cFrames.push_back(i);
  }
  for (uint32_t i : t.aFrames) t.a.push_back(t.tape[i]);
  for (uint32_t i : t.bFrames) t.b.push_back(t.tape[i]);
  for (uint32_t i : t.cFrames) t.c.push_back(t.tape[i]);
  auto inA = [&](uint32_t i) -> Frame& { return t.a[i]; };
  auto inB = [&](uint32_t i) -> Frame& { return t.b[i <= 20 ? i - 5 : i - 4]; };
  auto inC = [&](uint32_t i) -> Frame& { return t.c[i < 12 ? i : i - 2]; };

  // Frame 1 (held by A and C only): C garbled without a flag, and still the
  // best copy (A has two flagged blocks): the blocks whose codes decode win.
  GarbleUnflaggedUndecodable(inC(1), 4, 77);
  GarbleUnflaggedUndecodable(inC(1), 7, 20);
  FlagAndGarble(inA(1), 9, 100, random);
  FlagAndGarble(inA(1), 9, 101, random);
  // Frame 3: 30 blocks the deck flagged in A.
  for (uint32_t b = 10; b < 40; ++b) FlagAndGarble(inA(3), 2, b, random);
  // Frame 4: error-coded sound in C.
  ErrorCodeAudio(inC(4), 6, 2, 12);
  // Frame 5: A and C flagged the same five blocks; B lost one audio block's sound.
  for (uint32_t b = 0; b < 5; ++b) FlagAndGarble(inA(5), 0, b, random), FlagAndGarble(inC(5), 0, b, random);
  ErrorCodeAudio(inB(5), 7, 3, 36);
  // Frames 8 and 9: A lost their subcode (no time code): placed by their neighbours.
  LoseSubcode(inA(8));
  LoseSubcode(inA(9));
  // Frame 10: B garbled without a flag, and still the best copy (A and C
  // have flagged blocks elsewhere); A and C outvote it.
  for (uint32_t b = 0; b < 3; ++b) FlagAndGarble(inA(10), 8, b, random), FlagAndGarble(inC(10), 9, b, random);
  for (uint32_t b = 0; b < 10; ++b)
    for (int i = 4; i < 80; ++i) VideoBlock(inB(10), 3, b)[i] = static_cast<uint8_t>(random());
  // Frame 11: C lost its subcode, next to C's dropped frames 12 and 13 (a
  // cut lies between 11 and 12): placed by its picture.
  LoseSubcode(inC(11));
  // Frame 16: a dropout in A: a sequence's sound error-coded, ten video blocks zeroed.
  for (uint32_t a = 0; a < 9; ++a) ErrorCodeAudio(inA(16), 1, a, 36);
  for (uint32_t b = 50; b < 60; ++b) std::memset(VideoBlock(inA(16), 1, b), 0, 80);
  // Frame 18: each transfer lost other blocks; no copy is whole.
  for (uint32_t b = 0; b < 10; ++b) {
    FlagAndGarble(inA(18), 0, b, random);
    FlagAndGarble(inB(18), 1, b, random, 0xF0);
    std::memset(VideoBlock(inC(18), 2, b), 0, 80);
  }
  // Frame 22 (footage): the same 20 blocks damaged in all three.
  for (uint32_t b = 0; b < 20; ++b) {
    FlagAndGarble(inA(22), 5, b, random);
    FlagAndGarble(inB(22), 5, b, random, 0xF0);
    std::memset(VideoBlock(inC(22), 5, b), 0, 80);
  }
  return t;
}

std::string WriteType2(const qel::test::TempDir& dir, const std::string& name, const std::vector<Frame>& frames) {
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type2;
  layout.system = qel::test::DvSystem::System525_60;
  layout.frameCount = static_cast<uint32_t>(frames.size());
  layout.frameData = [frames](uint32_t i) { return frames[i]; };
  const std::filesystem::path path = dir.File(name);
  if (!qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(path))) return std::string();
  return PathText(path);
}

std::string WriteRaw(const qel::test::TempDir& dir, const std::string& name, const std::vector<Frame>& frames) {
  std::vector<uint8_t> bytes;
  for (const Frame& f : frames) bytes.insert(bytes.end(), f.begin(), f.end());
  const std::filesystem::path path = dir.File(name);
  return qel::test::WriteBytes(path, bytes) ? PathText(path) : std::string();
}

std::vector<std::vector<std::string>> ReadCsv(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

class DvaviMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    t = BuildTransfers();
    ASSERT_EQ(kMergeTapeFrames, t.tape.size());
    a = MakeAvi525(dir, "a.avi", static_cast<uint32_t>(t.a.size()), [this](uint32_t i) { return t.a[i]; });
    b = WriteType2(dir, "b.avi", t.b);
    c = WriteRaw(dir, "c.dv", t.c);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  }

  qel::test::TempDir dir{"dvavi-merge"};
  Transfers t;
  std::string a, b, c;
};

TEST_F(DvaviMerge, EveryBlockHeldIntactSomewhereComesOutAsRecorded) {
  const std::string out = PathText(dir.File("merged.dv")), map = PathText(dir.File("map.csv"));
  const ProgramRun run = RunProgram({"merge", a, b, c, "-o", out, "--json", "--map", map, "--no-progress"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<uint8_t> merged = qel::test::ReadBytes(dir.File("merged.dv"));
  ASSERT_EQ(size_t{kSize} * kMergeTapeFrames, merged.size());
  uint32_t stillDamaged = 0;
  for (uint32_t f = 0; f < kMergeTapeFrames; ++f) {
    for (uint32_t blk = 0; blk < kSize / 80; ++blk) {
      const uint8_t* got = merged.data() + size_t{kSize} * f + 80 * blk;
      const uint8_t* recorded = t.tape[f].data() + 80 * blk;
      if (DamagedEverywhere(f, blk)) {
        ++stillDamaged;
        // One of the damaged copies; the deck-flagged ones before the lost one.
        EXPECT_NE(0, std::memcmp(got, recorded, 80));
        EXPECT_NE(0, got[3] >> 4) << "frame " << f << " block " << blk;
        continue;
      }
      ASSERT_EQ(0, std::memcmp(got, recorded, 80)) << "frame " << f << " block " << blk;
    }
  }
  EXPECT_EQ(20u, stillDamaged);

  const nlohmann::json s = nlohmann::json::parse(run.out);
  EXPECT_EQ(30, s["framesOut"]);
  EXPECT_EQ(20, s["blocksStillDamaged"]);
  EXPECT_EQ(1, s["framesStillDamaged"]);
  // Blocks taken from other copies than the frame's best: frame 1's two,
  // frame 5's one audio block, frame 10's ten and frame 18's ten.
  EXPECT_EQ(23, s["blocksReplaced"]);
  EXPECT_EQ(0, s["framesTakenWhole"]);
  EXPECT_EQ(1, s["repeatsLeftOut"]);
  ASSERT_EQ(3u, s["inputs"].size());
  const int held[3] = {30, 25, 28}, read[3] = {30, 26, 28};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(held[i], s["inputs"][i]["framesHeld"]) << "input " << i;
    EXPECT_EQ(read[i], s["inputs"][i]["framesRead"]) << "input " << i;
    EXPECT_GT(s["inputs"][i]["framesUsed"], 0) << "input " << i;
  }

  // The map: a line per frame, the transfers of each DIF sequence.
  const auto rows = ReadCsv(dir.File("map.csv"));
  ASSERT_EQ(31u, rows.size());
  ASSERT_EQ(16u, rows[0].size());
  EXPECT_EQ("copies", rows[0][3]);
  EXPECT_EQ("seq0", rows[0][4]);
  struct Row {
    uint32_t frame;
    const char* timecode;
    const char* copies;
    std::vector<const char*> sequences;
    const char* replaced;
    const char* damaged;
  };
  const std::vector<Row> expected = {
      {0, "02:00:00:00", "1+3", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, "0", "0"},
      {1, "02:00:00:01", "1+3", {"3", "3", "3", "3", "1+3", "3", "3", "1+3", "3", "3"}, "2", "0"},
      {3, "02:00:00:03", "1+3", {"3", "3", "3", "3", "3", "3", "3", "3", "3", "3"}, "0", "0"},
      {5, "02:00:00:05", "1+2+3", {"2", "2", "2", "2", "2", "2", "2", "1+2", "2", "2"}, "1", "0"},
      {10, "02:00:00:10", "1+2+3", {"2", "2", "2", "1+2", "2", "2", "2", "2", "2", "2"}, "10", "0"},
      {11, "02:00:00:11", "1+2+3", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, "0", "0"},
      {12, "02:00:00:12", "1+2", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, "0", "0"},
      {16, "02:00:00:16", "1+2+3", {"2", "2", "2", "2", "2", "2", "2", "2", "2", "2"}, "0", "0"},
      {18, "02:00:00:18", "1+2+3", {"1+2", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, "10", "0"},
      {22, "02:00:00:22", "1+2+3", {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}, "0", "20"},
  };
  for (const Row& r : expected) {
    SCOPED_TRACE(r.frame);
    const std::vector<std::string>& row = rows[r.frame + 1];
    ASSERT_EQ(16u, row.size());
    EXPECT_EQ(std::to_string(r.frame), row[0]);
    EXPECT_EQ(r.timecode, row[1]);
    EXPECT_EQ(r.copies, row[3]);
    for (size_t s = 0; s < 10; ++s) EXPECT_EQ(r.sequences[s], row[4 + s]) << "sequence " << s;
    EXPECT_EQ(r.replaced, row[14]);
    EXPECT_EQ(r.damaged, row[15]);
  }
}

TEST_F(DvaviMerge, EveryContainerGivesTheSameFramesWhateverTheOrder) {
  const std::string dv = PathText(dir.File("merged.dv"));
  ASSERT_EQ(0, RunProgram({"merge", c, a, b, "-o", dv, "--no-progress"}).status);
  const std::vector<uint8_t> expected = qel::test::ReadBytes(dir.File("merged.dv"));
  ASSERT_EQ(size_t{kSize} * kMergeTapeFrames, expected.size());
  for (const char* format : {"avi1", "avi2"}) {
    SCOPED_TRACE(format);
    const std::string avi = PathText(dir.File(std::string("merged-") + format + ".avi"));
    const ProgramRun run = RunProgram({"merge", b, c, a, "-o", avi, "--format", format, "--no-progress"});
    ASSERT_EQ(0, run.status) << run.err;
    const std::string back = PathText(dir.File(std::string("back-") + format + ".dv"));
    ASSERT_EQ(0, RunProgram({"rewrap", avi, "-o", back, "--format", "dv", "--no-progress"}).status);
    // Copies agree on every block but the damaged ones, where the order of
    // the transfers picks among equally damaged copies.
    const std::vector<uint8_t> got = qel::test::ReadBytes(dir.File(std::string("back-") + format + ".dv"));
    ASSERT_EQ(expected.size(), got.size());
    for (uint32_t f = 0; f < kMergeTapeFrames; ++f) {
      for (uint32_t blk = 0; blk < kSize / 80; ++blk) {
        if (DamagedEverywhere(f, blk)) continue;
        ASSERT_EQ(0, std::memcmp(&got[size_t{kSize} * f + 80 * blk], &expected[size_t{kSize} * f + 80 * blk], 80))
            << "frame " << f << " block " << blk;
      }
    }
  }
  // The type-2 file carries the merged frames' sound in a PCM stream of its own.
  const ProgramRun info = RunProgram({"info", PathText(dir.File("merged-avi2.avi")), "--json"});
  ASSERT_EQ(0, info.status);
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ("avi2", j["container"]);
  ASSERT_EQ(1u, j["audio"].size());
  EXPECT_EQ(48000, j["audio"][0]["sampleRate"]);
  EXPECT_GT(j["audio"][0]["sampleCount"].get<int64_t>(), 25 * 1600);
}

TEST_F(DvaviMerge, RefusesWhatCannotBeMerged) {
  const std::string out = PathText(dir.File("x.dv"));
  EXPECT_EQ(2, RunProgram({"merge", a, "-o", out}).status);
  EXPECT_EQ(2, RunProgram({"merge", a, b, "-o", "-"}).status);
  const ProgramRun self = RunProgram({"merge", a, b, "-o", a});
  EXPECT_NE(0, self.status);
  EXPECT_EQ(2, RunProgram({"merge", a, b, "-o", out, "--map", out}).status);
  const std::string pal = PathText(dir.File("pal.dv"));
  ASSERT_TRUE(qel::test::WriteBytes(dir.File("pal.dv"), qel::test::ReadBytes(DataPath("pal-420-48k.dv"))));
  const ProgramRun systems = RunProgram({"merge", a, pal, "-o", out});
  EXPECT_EQ(1, systems.status);
  EXPECT_NE(std::string::npos, systems.err.find("one system")) << systems.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.dv")));
}

}  // namespace
}  // namespace qel::test::dvavi
