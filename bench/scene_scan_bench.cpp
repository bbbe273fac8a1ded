// The scene scan over a long file, beside ffmpeg's scene-change filter
// (`ffmpeg -vf scdet`) on the same file and beside plain sequential reading
// of the file, all in one run; the ratios are printed at the end.
//
// File: QEL_BENCH_SCENE_FILE (a DV AVI), or a type-1 AVI made in a temporary
// folder from tests/data/ntsc-scenes.dv repeated 1200 times (24000 frames,
// 13 minutes, 2.9 GB in three OpenDML RIFF chunks, a cut every 4 frames):
// long enough that the scan posts a progress message only every other
// frame or so, as on a real tape. The file is read once before the
// measurements, so all three read it from the page cache (the machine needs
// the memory for it). The plain reading runs before and after the scan, and
// the ratio takes the mean of the two, so that a machine whose speed drifts
// during the run does not tilt it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchLongFile.h"
#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "QelWin32.h"
#include "scene/SceneRecorder.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;

struct BenchFile {
  fs::path path;
  int64_t frames = 0;
  uint32_t frameSize = 0;
  uint64_t bytes = 0;
};

std::unique_ptr<qel::test::TempDir> g_dir;
BenchFile g_file;
// Frames per second measured by each benchmark, for the ratios.
double g_scanRate = 0, g_ffmpegRate = 0, g_ffmpegOneThreadRate = 0, g_readRate[2] = {0, 0};

bool MakeLongFile(BenchFile* file) {
  if (const char* given = std::getenv("QEL_BENCH_SCENE_FILE")) {
    file->path = given;
    return true;
  }
  g_dir = std::make_unique<qel::test::TempDir>("qel-scene-bench");
  file->path = g_dir->File("long.avi");
  return WriteRepeatedDvAvi(fs::path(QEL_BENCH_DATA_DIR) / "ntsc-scenes.dv", 1200, file->path);
}

struct DecoderDeleter {
  void operator()(CQelDvAviDecode* d) const { d->Release(); }
};
using DecoderPtr = std::unique_ptr<CQelDvAviDecode, DecoderDeleter>;

DecoderPtr OpenDescribed(const fs::path& path, BenchFile* file) {
  CQelDvAviDecode* d = nullptr;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  if (QelCreateDvAviDecode(&d, qel::test::Wide(path).c_str(), mode) != DVAVI_OK) return nullptr;
  DecoderPtr decoder(d);
  QEL_MEDIA_INFO* info = nullptr;
  if (decoder->GetMediaInfo(&info) != DVAVI_OK || !info) return nullptr;
  file->frames = info->videoStreams[0]->frameCount;
  file->frameSize = DvStoredFrameSize(info->videoStreams[0]->is625_50);
  decoder->ReleaseMediaInfo(info);
  return decoder;
}

void SetRate(benchmark::State& state, double seconds, double* rate) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_file.frames);
  *rate = seconds > 0 ? static_cast<double>(state.iterations()) * static_cast<double>(g_file.frames) / seconds : 0;
  state.counters["frames_per_s"] = *rate;
}

// One whole scan per iteration, at a new sensitivity each time so that no
// request is answered from the cache of the one before.
void BM_SceneScan(benchmark::State& state) {
  BenchFile described;
  DecoderPtr decoder = OpenDescribed(g_file.path, &described);
  if (!decoder) {
    state.SkipWithError("cannot open the file");
    return;
  }
  qel::test::SceneRecorder target;
  size_t runs = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const uint32_t sensitivity = 1 + runs % 9;
    if (decoder->StartSceneDetect(0, g_file.frames - 1, sensitivity, &target, THREAD_PRIORITY_NORMAL) != DVAVI_OK ||
        !target.WaitForEnds(++runs) || target.Outcome() != SCENE_DONE) {
      state.SkipWithError("the scan failed");
      break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    target.Clear();
  }
  state.counters["scenes"] = static_cast<double>(decoder->GetSceneDetectInfo()->sceneList.size());
  SetRate(state, seconds, &g_scanRate);
}

// range(0): 0 before the scan, 1 after it.
void BM_PlainRead(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadWholeFile(g_file.path));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_file.bytes));
  SetRate(state, seconds, &g_readRate[state.range(0)]);
}

// ffmpeg's scene-change detection filter over the same file; threads: 0 is
// ffmpeg's own choice.
void BM_FfmpegScdet(benchmark::State& state) {
  const std::string threads = state.range(0) == 0 ? "" : " -threads " + std::to_string(state.range(0));
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin" + threads + " -i \"" +
                              g_file.path.string() + "\" -an -vf scdet -f null - >/dev/null 2>&1";
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed or is missing");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  SetRate(state, seconds, state.range(0) == 0 ? &g_ffmpegRate : &g_ffmpegOneThreadRate);
}

BENCHMARK(BM_PlainRead)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SceneScan)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();
BENCHMARK(BM_PlainRead)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Half a minute a run on the long file.
BENCHMARK(BM_FfmpegScdet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!MakeLongFile(&g_file)) {
    std::fprintf(stderr, "cannot make or find the file to scan\n");
    return 1;
  }
  {
    BenchFile described;
    if (!OpenDescribed(g_file.path, &described)) {
      std::fprintf(stderr, "cannot open %s\n", g_file.path.string().c_str());
      return 1;
    }
    g_file.frames = described.frames;
    g_file.frameSize = described.frameSize;
  }
  g_file.bytes = ReadWholeFile(g_file.path);  // and into the page cache

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nscene scan over %lld frames (%.0f MB), frames per second:\n", static_cast<long long>(g_file.frames),
              static_cast<double>(g_file.bytes) / 1e6);
  std::printf("  scene scan (one worker thread)  %10.0f\n", g_scanRate);
  if (g_ffmpegRate > 0) {
    std::printf("  ffmpeg -vf scdet                %10.0f   scan / ffmpeg %.1fx\n", g_ffmpegRate, g_scanRate / g_ffmpegRate);
  }
  if (g_ffmpegOneThreadRate > 0) {
    std::printf("  ffmpeg -vf scdet, 1 thread      %10.0f   scan / ffmpeg %.1fx\n", g_ffmpegOneThreadRate,
                g_scanRate / g_ffmpegOneThreadRate);
  }
  if (g_readRate[0] > 0 && g_readRate[1] > 0) {
    const double read = (g_readRate[0] + g_readRate[1]) / 2;
    std::printf("  reading the file (page cache)   %10.0f   scan / read %.2fx   (%.0f before the scan, %.0f after)\n",
                read, g_scanRate / read, g_readRate[0], g_readRate[1]);
  }
  return 0;
}
