// The frames pass of `dvavi frames` and `dvavi report` over a long file:
// every stored frame read through GetRawFrame and described by the codec's
// GetFrameFacts, beside GetRawFrame alone and plain sequential reading of
// the file, and the dvavi program itself (`frames --csv` and `--json` to
// /dev/null, POSIX only); the frames per second and ratios are printed at
// the end.
//
// File: QEL_BENCH_FACTS_FILE (a DV AVI), or a type-1 OpenDML AVI made in a
// temporary folder from tests/data/ntsc-scenes.dv repeated 400 times (8000
// frames, 4.5 minutes, 960 MB). It is read once first, so everything reads
// it from the page cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "BenchLongFile.h"
#include "QelDvEngine.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<qel::test::TempDir> g_dir;
fs::path g_path;
int64_t g_frames = 0;
uint32_t g_frameSize = 0;
double g_readRate = 0, g_rawRate = 0, g_factsRate = 0, g_csvRate = 0, g_jsonRate = 0;

bool MakeLongFile() {
  if (const char* given = std::getenv("QEL_BENCH_FACTS_FILE")) {
    g_path = given;
    return true;
  }
  g_dir = std::make_unique<qel::test::TempDir>("qel-facts-bench");
  g_path = g_dir->File("long.avi");
  return WriteRepeatedDvAvi(fs::path(QEL_BENCH_DATA_DIR) / "ntsc-scenes.dv", 400, g_path);
}

struct DecoderDeleter {
  void operator()(CQelDvAviDecode* d) const { d->Release(); }
};
using DecoderPtr = std::unique_ptr<CQelDvAviDecode, DecoderDeleter>;

DecoderPtr OpenDescribed() {
  CQelDvAviDecode* d = nullptr;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  if (QelCreateDvAviDecode(&d, qel::test::Wide(g_path).c_str(), mode) != DVAVI_OK) return nullptr;
  DecoderPtr decoder(d);
  QEL_MEDIA_INFO* info = nullptr;
  if (decoder->GetMediaInfo(&info) != DVAVI_OK || !info) return nullptr;
  g_frames = info->videoStreams[0]->frameCount;
  g_frameSize = DvStoredFrameSize(info->videoStreams[0]->is625_50);
  decoder->ReleaseMediaInfo(info);
  return decoder;
}

template <typename Pass>
void Measure(benchmark::State& state, double* rate, Pass pass) {
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (!pass()) {
      state.SkipWithError("the pass failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_frames);
  *rate = seconds > 0 ? static_cast<double>(state.iterations()) * static_cast<double>(g_frames) / seconds : 0;
  state.counters["frames_per_s"] = *rate;
}

void BM_PlainRead(benchmark::State& state) {
  Measure(state, &g_readRate, [] { return ReadWholeFile(g_path) > 0; });
}

// range(0): 1 also describes each frame with GetFrameFacts.
void BM_RawFrames(benchmark::State& state) {
  DecoderPtr decoder = OpenDescribed();
  IQelDvEngine* engine = CreateQelDvEngine();
  if (!decoder || !engine) {
    state.SkipWithError("cannot open the file or create the codec");
    return;
  }
  std::vector<uint8_t> frame(g_frameSize);
  const bool facts = state.range(0) == 1;
  uint64_t flagged = 0;
  Measure(state, facts ? &g_factsRate : &g_rawRate, [&] {
    for (int64_t i = 0; i < g_frames; ++i) {
      if (decoder->GetRawFrame(i, frame.data()) != DVAVI_OK) return false;
      if (facts) {
        DV_FRAME_FACTS f;
        if (engine->GetFrameFacts(frame.data(), g_frameSize, &f, sizeof f) != DVENGINE_OK) return false;
        flagged += f.videoBlocksFlagged;
      }
    }
    return true;
  });
  benchmark::DoNotOptimize(flagged);
  engine->Release();
}

#if !defined(_WIN32)
// range(0): 0 CSV, 1 JSON.
void BM_DvaviFrames(benchmark::State& state) {
  const std::string command = std::string("\"") + DVAVI_PROGRAM + "\" frames " + (state.range(0) ? "--json" : "--csv") +
                              " \"" + g_path.string() + "\" >/dev/null";
  Measure(state, state.range(0) ? &g_jsonRate : &g_csvRate, [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_DvaviFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
#endif

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!MakeLongFile() || !OpenDescribed()) {
    std::fprintf(stderr, "cannot make or open the file\n");
    return 1;
  }
  const uint64_t bytes = ReadWholeFile(g_path);  // and into the page cache
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nframe facts over %lld frames (%.0f MB), frames per second:\n", static_cast<long long>(g_frames),
              static_cast<double>(bytes) / 1e6);
  std::printf("  reading the file (page cache)        %10.0f\n", g_readRate);
  std::printf("  GetRawFrame                          %10.0f   / read %.2fx\n", g_rawRate,
              g_readRate > 0 ? g_rawRate / g_readRate : 0.0);
  std::printf("  GetRawFrame + GetFrameFacts          %10.0f   / read %.2fx\n", g_factsRate,
              g_readRate > 0 ? g_factsRate / g_readRate : 0.0);
  if (g_csvRate > 0) {
    std::printf("  dvavi frames --csv (whole program)   %10.0f   / read %.2fx\n", g_csvRate, g_csvRate / g_readRate);
    std::printf("  dvavi frames --json (whole program)  %10.0f   / read %.2fx\n", g_jsonRate, g_jsonRate / g_readRate);
  }
  return 0;
}
