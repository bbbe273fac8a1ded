// Opening a raw DV stream: framing frames back to back, crossing bytes that
// hold no frame (fake frame starts every 560 bytes, a long run of zeros),
// beside a plain pass over the same bytes; and a second recording of an
// opened stream, as the scene scan makes, beside framing the file again.
//
// The framing runs on streams in memory (the fixture's frames); the second
// recording on a file of them in a temporary folder, read from the page
// cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DvBenchStream.h"
#include "rawdv/RawDvStream.h"
#include "recording/ByteSource.h"
#include "recording/OpenRecording.h"
#include "support/TempFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFrames = 1000;  // 625/50: 144 MB, 40 s

Bytes g_frames, g_fakeStarts, g_zeroRun;
std::unique_ptr<qel::test::TempDir> g_dir;
std::wstring g_file;

bool Prepare() {
  const DvBenchStream pal = LoadDvBenchStream(QEL_BENCH_DATA_DIR "/pal-420-48k.dv");
  if (pal.frames == 0) return false;
  for (uint32_t i = 0; i < kFrames; ++i) {
    g_frames.insert(g_frames.end(), pal.Frame(i % pal.frames), pal.Frame(i % pal.frames) + pal.frameSize);
  }
  // The six first block IDs of a frame, then a block of zeros: a frame
  // start every 560 bytes that no frame follows.
  Bytes fake(560, 0);
  const uint8_t ids[6][3] = {{0x1F, 0x07, 0}, {0x3F, 0x07, 0}, {0x3F, 0x07, 1},
                             {0x5F, 0x07, 0}, {0x5F, 0x07, 1}, {0x5F, 0x07, 2}};
  for (int b = 0; b < 6; ++b) std::memcpy(fake.data() + 80 * b, ids[b], 3);
  while (g_fakeStarts.size() < (32u << 20)) g_fakeStarts.insert(g_fakeStarts.end(), fake.begin(), fake.end());
  // One frame, 64 MiB of zeros, one frame.
  g_zeroRun.assign(pal.Frame(0), pal.Frame(0) + pal.frameSize);
  g_zeroRun.resize(g_zeroRun.size() + (64u << 20), 0);
  g_zeroRun.insert(g_zeroRun.end(), pal.Frame(1), pal.Frame(1) + pal.frameSize);

  g_dir = std::make_unique<qel::test::TempDir>("qel-rawdv-open-bench");
  const auto path = g_dir->File("stream.dv");
  if (!qel::test::WriteBytes(path, g_frames)) return false;
  g_file = qel::test::Wide(path);
  return true;
}

void Frame(benchmark::State& state, const Bytes& bytes) {
  qel::rawdv::RAW_DV_LAYOUT layout;
  for (auto _ : state) {
    qel::recording::CMemorySource source(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(qel::rawdv::ProbeRawDv(source, &layout));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["frames"] = layout.frameCount;
}

void BM_FrameBackToBack(benchmark::State& state) { Frame(state, g_frames); }
void BM_FrameFakeStarts(benchmark::State& state) { Frame(state, g_fakeStarts); }
void BM_FrameZeroRun(benchmark::State& state) { Frame(state, g_zeroRun); }

// The least a search does: every byte looked at once.
void BM_PlainPass(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t seen = 0;
    for (uint8_t b : g_zeroRun) seen += (b >> 5) == 0;
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_zeroRun.size()));
}

void BM_OpenFramedAgain(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<qel::recording::IStoredRecording> r;
    if (qel::recording::OpenRecording(g_file.c_str(), &r) != qel::recording::RecordingOpen::Opened) {
      state.SkipWithError("open failed");
    }
  }
}

void BM_OpenSharingTheFraming(benchmark::State& state) {
  std::unique_ptr<qel::recording::IStoredRecording> first;
  if (qel::recording::OpenRecording(g_file.c_str(), &first) != qel::recording::RecordingOpen::Opened) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<qel::recording::IStoredRecording> r;
    if (qel::recording::OpenRecordingAgain(g_file.c_str(), *first, &r) != qel::recording::RecordingOpen::Opened) {
      state.SkipWithError("open failed");
    }
  }
}

BENCHMARK(BM_FrameBackToBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFakeStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameZeroRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFramedAgain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSharingTheFraming)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) {
    std::fprintf(stderr, "rawdv_open_bench: cannot load the fixture or write the stream\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
