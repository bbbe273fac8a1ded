// Writes the seed corpus of avi_fuzz: small DV AVI files of every layout the
// reader knows, made by the test AVI builder. Frames are zero but for their
// tag, and most files are cut short after the first frame's header (their
// indexes placed before the frames), so the corpus stays small. Beside them,
// raw DV streams with the faults their framing meets: frames whose first
// DIF blocks carry their IDs and the rest zero.
//
// Usage: make_avi_seeds OUTPUT-FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/AviBuilder.h"

using namespace qel::test;

namespace {

struct Seed {
  const char* name;
  AviLayout layout;
  bool cutAfterFirstFrameHeader;
};

AviLayout Base(AviKind kind, DvSystem system) {
  AviLayout l;
  l.kind = kind;
  l.system = system;
  l.frameData = [system](uint32_t frame) { return MakeSparseFrame(frame, DvFrameSize(system)); };
  return l;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  {  // Whole files: reads that succeed.
    AviLayout l = Base(AviKind::Type1, DvSystem::System525_60);
    l.frameCount = 1;
    seeds.push_back({"type1-ntsc-idx1", l, false});
  }
  {
    AviLayout l = Base(AviKind::Type2, DvSystem::System525_60);
    l.frameCount = 3;
    l.zeroSizeFrames = {1, 2};
    l.audioChunkSizes = {1601, 0, 3, 2};
    l.writeOpenDml = true;
    l.framesPerRiff = 1;
    l.flagDeltaFrames = true;
    seeds.push_back({"type2-ntsc-opendml-3riff", l, false});
  }
  // Cut files: the indexes come before the frames.
  {
    AviLayout l = Base(AviKind::Type2, DvSystem::System625_50);
    l.idx1BeforeMovi = true;
    l.idx1Offsets = Idx1Offsets::Absolute;
    l.audioChunkBeforeFrame = true;
    l.audioChunkSizes = {64, 7, 0, 33};
    seeds.push_back({"type2-pal-idx1-absolute", l, true});
  }
  {
    AviLayout l = Base(AviKind::Type2, DvSystem::System625_50);
    l.writeOpenDml = true;
    l.writeIdx1 = false;
    l.stdIndexAtMoviStart = true;
    l.fieldIndex = true;
    l.superIndexSlots = 4;
    l.zeroSuperEntriesBefore = {0};
    l.audioChunkBeforeFrame = true;
    l.audioChunkSizes = {40, 4, 12, 8};
    seeds.push_back({"type2-pal-opendml-field", l, true});
  }
  {
    AviLayout l = Base(AviKind::Type2, DvSystem::System525_60);
    l.textStreamsBefore = 1;
    l.textStreamsAfter = 1;
    l.textStreamIndx = true;
    l.audioStreamFirst = true;
    l.idx1BeforeMovi = true;
    l.idx1Offsets = Idx1Offsets::Absolute;
    l.audioFormat.formatTag = 0xFFFE;
    l.audioFormat.strfSize = 40;
    l.audioFormat.cbSize = 22;
    l.audioChunkBeforeFrame = true;
    l.audioChunkSizes = {16, 16, 16};
    seeds.push_back({"type2-ntsc-text-extensible", l, true});
  }
  {
    AviLayout l = Base(AviKind::Type1, DvSystem::System625_50);
    l.writeOpenDml = true;
    l.stdIndexAtMoviStart = true;
    l.framesPerRiff = 2;
    l.avihTotalFrames = 0;
    l.inHdrlLast = {MakeInfoList(), MakeJunk(5)};
    l.afterHdrl = {MakeJunk(3)};
    l.videoHandler = 0;
    l.avihWidth = 0;
    l.avihHeight = 0;
    seeds.push_back({"type1-pal-opendml-lists", l, true});
  }
  // Without an index: the movie data is walked.
  {
    AviLayout l = Base(AviKind::Type2, DvSystem::System625_50);
    l.writeIdx1 = false;
    l.sizesUnwritten = true;
    l.frameCount = 1;
    l.audioChunkSizes = {16};
    l.inMoviFirst = {MakeJunk(5)};
    l.garbageBeforeFrames = {{0, 6}};
    seeds.push_back({"type2-pal-walked-unfinished", l, false});
  }
  {
    AviLayout l = Base(AviKind::Type1, DvSystem::System525_60);
    l.writeOpenDml = true;
    l.framesPerRiff = 1;
    l.frameCount = 2;
    seeds.push_back({"type1-ntsc-opendml-2riff", l, false});
  }
  return seeds;
}

// A frame of `size` bytes, zero but for the block IDs of sequence 0's first
// six blocks (header with its DSF bit, two subcode, three VAUX).
std::vector<uint8_t> DifFrame(uint32_t size) {
  std::vector<uint8_t> f(size, 0);
  const uint8_t ids[6][2] = {{0x1F, 0}, {0x3F, 0}, {0x3F, 1}, {0x5F, 0}, {0x5F, 1}, {0x5F, 2}};
  for (int b = 0; b < 6; ++b) {
    f[b * 80] = ids[b][0];
    f[b * 80 + 1] = 0x07;
    f[b * 80 + 2] = ids[b][1];
  }
  f[3] = size == DvFrameSize(DvSystem::System625_50) ? 0xBF : 0x3F;
  return f;
}

struct RawSeed {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<RawSeed> RawSeeds() {
  const uint32_t pal = DvFrameSize(DvSystem::System625_50), ntsc = DvFrameSize(DvSystem::System525_60);
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  std::vector<uint8_t> cut = DifFrame(pal);
  cut.resize(pal - 40000);  // a dropout inside the frame
  std::vector<uint8_t> head = DifFrame(ntsc);
  head.resize(500);  // a frame's first blocks, after the last frame
  std::vector<uint8_t> flipped = DifFrame(ntsc);
  flipped[3] ^= 0x80;
  return {
      {"raw-mixed-625-525", join({DifFrame(pal), DifFrame(ntsc), DifFrame(ntsc)})},
      {"raw-dropout", join({DifFrame(pal), cut, DifFrame(pal)})},
      {"raw-inserted", join({DifFrame(ntsc), std::vector<uint8_t>(80, 0x5A), DifFrame(ntsc)})},
      {"raw-flipped-dsf", join({flipped, DifFrame(ntsc)})},
      {"raw-trailing", join({DifFrame(ntsc), head})},
  };
}

bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_avi_seeds: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_avi_seeds OUTPUT-FOLDER\n");
    return 2;
  }
  for (Seed& seed : Seeds()) {
    AviBuildInfo info;
    std::vector<uint8_t> bytes = AviBuilder(seed.layout).Build(&info);
    if (seed.cutAfterFirstFrameHeader) bytes.resize(static_cast<size_t>(info.framePositions[0] + 16));
    if (!WriteSeed(std::string(argv[1]) + "/" + seed.name + ".avi", bytes)) return 1;
  }
  for (const RawSeed& seed : RawSeeds()) {
    if (!WriteSeed(std::string(argv[1]) + "/" + seed.name + ".dv", seed.bytes)) return 1;
  }
  return 0;
}
