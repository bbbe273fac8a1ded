// Opening a two-hour DV AVI: with its OpenDML index (the entries checked,
// the frame count truthful) and without any index (the movie data walked,
// chunk headers only), beside plain reading of the same chunk headers, and
// serving stored frames (one chunk header read each) beside plain reads of
// the same frames.
//
// Files: 180000 PAL frames with one audio chunk each, in 27 RIFF chunks,
// 27 GB of which only the headers and indexes are written (the rest are
// holes), made in QEL_BENCH_AVI_DIR when given (and kept there, so a build
// of another version can open the same files), else in a temporary folder.
// Every measurement reads from the page cache: the first open warms it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "avi/read/CDvAviReader.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrames = 2 * 60 * 60 * 25;  // two hours of 625/50
constexpr uint32_t kFramesPerRiff = 6900;         // about 1 GB a RIFF chunk, as capture tools write

std::unique_ptr<qel::test::TempDir> g_dir;
fs::path g_indexed, g_unindexed;

bool MakeFile(const fs::path& path, bool indexed) {
  if (fs::exists(path)) return true;
  qel::test::AviLayout layout;
  layout.frameCount = kFrames;
  layout.writeOpenDml = indexed;
  layout.framesPerRiff = kFramesPerRiff;
  layout.writeIdx1 = indexed;
  layout.mediaDataAsHoles = true;
  if (!indexed) {  // a capture cut before its index: OpenDML RIFF chunks all the same
    layout.writeOpenDml = true;
    layout.writeIdx1 = false;
  }
  const bool written = qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(path));
  if (written && !indexed) {
    // Take the super indexes away, as if the file's index was never written:
    // their "indx" chunks become JUNK.
    std::FILE* f = std::fopen(path.string().c_str(), "r+b");
    if (!f) return false;
    std::vector<char> head(1 << 16);
    const size_t n = std::fread(head.data(), 1, head.size(), f);
    for (size_t i = 0; i + 4 <= n; ++i)
      if (std::string(head.data() + i, 4) == "indx") {
        std::fseek(f, static_cast<long>(i), SEEK_SET);
        std::fwrite("JUNK", 1, 4, f);
      }
    std::fclose(f);
  }
  return written;
}

bool Prepare() {
  fs::path dir;
  if (const char* given = std::getenv("QEL_BENCH_AVI_DIR")) {
    dir = given;
  } else {
    g_dir = std::make_unique<qel::test::TempDir>("qel-avi-open-bench");
    dir = g_dir->File("");
  }
  g_indexed = dir / "two-hours-opendml.avi";
  g_unindexed = dir / "two-hours-no-index.avi";
  return MakeFile(g_indexed, true) && MakeFile(g_unindexed, false);
}

void Open(benchmark::State& state, const fs::path& path) {
  const std::wstring wide = qel::test::Wide(path);
  uint32_t frames = 0;
  for (auto _ : state) {
    CDvAviReader reader;
    if (!reader.Open(wide.c_str())) state.SkipWithError("open failed");
    frames = reader.GetFrameCount();
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = frames;
}

void BM_OpenWithIndex(benchmark::State& state) { Open(state, g_indexed); }
void BM_OpenWithoutIndex(benchmark::State& state) { Open(state, g_unindexed); }

// The least any reader must do to find the chunks without an index: every
// chunk header of the movie data read with one positioned read, the RIFF
// and list headers stepped over.
void BM_PlainHeaderReads(benchmark::State& state) {
  uint64_t chunks = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(g_unindexed.string().c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot read");
      break;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);  // one read per header, like a positioned read
    chunks = 0;
    uint64_t p = 12;
    uint8_t h[12];
    for (;;) {
      if (fseeko(f, static_cast<off_t>(p), SEEK_SET) != 0 || std::fread(h, 1, 12, f) < 8) break;
      const uint32_t size = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
      const bool list = std::string(reinterpret_cast<char*>(h), 4) == "LIST" ||
                        std::string(reinterpret_cast<char*>(h), 4) == "RIFF";
      if (list && (std::string(reinterpret_cast<char*>(h) + 8, 4) == "movi" ||
                   std::string(reinterpret_cast<char*>(h) + 8, 4) == "AVIX")) {
        p += 12;  // into the list
        continue;
      }
      ++chunks;
      p += 8 + size + (size & 1u);
    }
    std::fclose(f);
    benchmark::DoNotOptimize(chunks);
  }
  state.counters["chunks"] = static_cast<double>(chunks);
}

// Stored frames served spread over the file, each after its chunk header
// is checked, beside the same frames read plainly at their positions.
void BM_ServeFrames(benchmark::State& state) {
  CDvAviReader reader;
  const std::wstring wide = qel::test::Wide(g_indexed);
  if (!reader.Open(wide.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<uint8_t> frame(reader.GetFrameSize());
  uint32_t f = 0;
  for (auto _ : state) {
    if (!reader.ReadFrameChunk(f, frame.data())) state.SkipWithError("read failed");
    f = (f + 7919) % reader.GetFrameCount();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainFrameReads(benchmark::State& state) {
  CDvAviReader reader;
  const std::wstring wide = qel::test::Wide(g_indexed);
  if (!reader.Open(wide.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  std::FILE* file = std::fopen(g_indexed.string().c_str(), "rb");
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<uint8_t> frame(reader.GetFrameSize());
  uint32_t f = 0;
  for (auto _ : state) {
    const uint64_t at = reader.GetStructure().GetVideoIndex().GetPosition(f);
    if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(frame.data(), 1, frame.size(), file) != frame.size())
      state.SkipWithError("read failed");
    f = (f + 7919) % reader.GetFrameCount();
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OpenWithIndex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenWithoutIndex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainHeaderReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServeFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFrameReads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) {
    std::fprintf(stderr, "avi_open_bench: cannot write the two-hour files\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
