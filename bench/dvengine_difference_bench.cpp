// Frame difference speed of QelDvEngine (GetFrameDifference, the scene
// scan's only codec call): pairs of consecutive frames of the scene fixture
// (525/60, steady shots and cuts) and of a 625/50 fixture, and pairs whose
// recording time jumps (the pack path that ends early), and the plain form
// of the count that processors without SSSE3 take. Figures in frame pairs
// per second; bench/difference-vs-ffmpeg.sh shows them beside ffmpeg's
// scene score on the same file and beside the file's read speed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "DvBenchStream.h"
#include "difference/DvFrameDifference.h"
#include "QelDvEngine.h"
#include "dsp/DvDsp.h"

namespace {

using Stream = DvBenchStream;

Stream Load(const std::string& path, uint32_t frameSize) { return LoadDvBenchStream(path, frameSize); }

const Stream& Scenes() {
  static const Stream s = [] {
    const char* env = std::getenv("QEL_BENCH_DV");  // any 525/60 raw DV file
    return Load(env ? env : std::string(QEL_BENCH_DATA_DIR) + "/ntsc-scenes.dv", DVENGINE_FRAME_SIZE_525);
  }();
  return s;
}
const Stream& Pal() {
  static const Stream s = Load(std::string(QEL_BENCH_DATA_DIR) + "/pal-420-48k.dv", DVENGINE_FRAME_SIZE_625);
  return s;
}

// Frames i and i + 1 in turn, over the whole stream.
void Pairs(benchmark::State& state, const Stream& s, uint32_t is625) {
  IQelDvEngine* engine = CreateQelDvEngine();
  if (s.frames < 2 || !engine) {
    state.SkipWithError("no DV file or no engine");
    if (engine) engine->Release();
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t difference = 0;
    benchmark::DoNotOptimize(engine->GetFrameDifference(is625, s.Frame(i), s.Frame(i + 1), &difference));
    benchmark::DoNotOptimize(difference);
    if (++i + 1 == s.frames) i = 0;
  }
  engine->Release();
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.frameSize);
}

void BM_Difference525Scenes(benchmark::State& state) { Pairs(state, Scenes(), 0); }

// The same pairs counted in the plain form.
void BM_Difference525ScenesPlain(benchmark::State& state) {
  const Stream& s = Scenes();
  if (s.frames < 2) {
    state.SkipWithError("no DV file");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t difference = 0;
    benchmark::DoNotOptimize(qel::dvengine::ComputeFrameDifference(s.Frame(i), s.Frame(i + 1), false,
                                                              qel::dvengine::dsp::KernelsFor(qel::dvengine::dsp::CpuLevel::kPlain), &difference));
    benchmark::DoNotOptimize(difference);
    if (++i + 1 == s.frames) i = 0;
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_Difference625(benchmark::State& state) { Pairs(state, Pal(), 1); }

// The last frame of one recording and the first of the next (frames 15, 16
// of the scene fixture): decided by the recording time packs.
void BM_DifferenceNewRecording(benchmark::State& state) {
  const Stream& s = Scenes();
  IQelDvEngine* engine = CreateQelDvEngine();
  if (s.frames < 17 || !engine) {
    state.SkipWithError("no scene fixture");
    if (engine) engine->Release();
    return;
  }
  for (auto _ : state) {
    uint32_t difference = 0;
    benchmark::DoNotOptimize(engine->GetFrameDifference(0, s.Frame(15), s.Frame(16), &difference));
    benchmark::DoNotOptimize(difference);
  }
  engine->Release();
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Difference525Scenes)->UseRealTime();
BENCHMARK(BM_Difference525ScenesPlain)->UseRealTime();
BENCHMARK(BM_Difference625)->UseRealTime();
BENCHMARK(BM_DifferenceNewRecording)->UseRealTime();

BENCHMARK_MAIN();
