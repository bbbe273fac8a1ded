// Picture decoding speed of QelDvEngine: DecodeVideo to planar, 24-bit BGR
// and the DC picture, and GetFrameDifference, in frames per second over all
// frames of a raw DV file (frames back to back).
//
// The file: QEL_BENCH_DV (default tests/data/pal-420-48k.dv); its system is
// taken from its first frame. bench/codec-vs-ffmpeg.sh runs this beside
// ffmpeg on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DvVideoDecoder.h"
#include "workers/WorkerPool.h"
#include "QelDvEngine.h"

namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  uint32_t frameSize = 0;
  uint32_t frames = 0;
  const uint8_t* Frame(uint32_t i) const { return bytes.data() + size_t{frameSize} * i; }
};

const Stream& TheStream() {
  static const Stream s = [] {
    Stream st;
    const char* env = std::getenv("QEL_BENCH_DV");
    const std::string path = env ? env : std::string(QEL_BENCH_DATA_DIR) + "/pal-420-48k.dv";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      uint8_t buf[1 << 16];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) st.bytes.insert(st.bytes.end(), buf, buf + n);
      std::fclose(f);
    }
    // DSF, header byte 3 b7: 625/50 frames are 144000 bytes.
    st.frameSize = st.bytes.size() > 3 && (st.bytes[3] & 0x80) ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
    st.frames = static_cast<uint32_t>(st.bytes.size() / st.frameSize);
    return st;
  }();
  return s;
}

void DecodeFrames(benchmark::State& state, uint32_t format, uint32_t flags) {
  const Stream& s = TheStream();
  if (s.frames == 0) {
    state.SkipWithError("no DV file (set QEL_BENCH_DV)");
    return;
  }
  std::vector<uint8_t> out(DvVideoPictureSize(format, flags, s.frameSize == DVENGINE_FRAME_SIZE_625));
  // The helpers a codec instance keeps for DVVIDEO_FLAG_THREADS.
  qel::dvengine::WorkerPool workers;
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t size = static_cast<uint32_t>(out.size());
    const uint32_t r =
        qel::dvengine::DecodeDvVideo(s.Frame(i), s.frameSize, out.data(), &size, format, flags, &workers);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    if (++i == s.frames) i = 0;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodePlanar(benchmark::State& state) { DecodeFrames(state, DVVIDEO_FORMAT_PLANAR, 0); }
void BM_DecodeBgr24(benchmark::State& state) { DecodeFrames(state, DVVIDEO_FORMAT_BGR24, 0); }
void BM_DecodeDcPicture(benchmark::State& state) { DecodeFrames(state, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_DC_PICTURE); }

// Several threads decoding frames at once on no shared state: the
// throughput a host gets from N decoding threads.
void BM_DecodePlanarThreads(benchmark::State& state) { DecodeFrames(state, DVVIDEO_FORMAT_PLANAR, 0); }

// One frame at a time, each on several threads (DVVIDEO_FLAG_THREADS).
void BM_DecodePlanarFrameThreads(benchmark::State& state) {
  DecodeFrames(state, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_THREADS);
}
void BM_DecodeBgr24FrameThreads(benchmark::State& state) {
  DecodeFrames(state, DVVIDEO_FORMAT_BGR24, DVVIDEO_FLAG_THREADS);
}

void BM_FrameDifference(benchmark::State& state) {
  const Stream& s = TheStream();
  IQelDvEngine* engine = CreateQelDvEngine();
  if (s.frames < 2 || engine == nullptr) {
    state.SkipWithError("no DV file or no engine");
    if (engine) engine->Release();
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t difference = 0;
    const uint32_t next = i + 1 == s.frames ? 0 : i + 1;
    const uint32_t r =
        engine->GetFrameDifference(s.frameSize == DVENGINE_FRAME_SIZE_625, s.Frame(i), s.Frame(next), &difference);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(difference);
    i = next;
  }
  engine->Release();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DecodePlanar)->UseRealTime();
BENCHMARK(BM_DecodeBgr24)->UseRealTime();
BENCHMARK(BM_DecodeDcPicture)->UseRealTime();
BENCHMARK(BM_FrameDifference)->UseRealTime();
BENCHMARK(BM_DecodePlanarThreads)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK(BM_DecodePlanarFrameThreads)->UseRealTime();
BENCHMARK(BM_DecodeBgr24FrameThreads)->UseRealTime();

BENCHMARK_MAIN();
