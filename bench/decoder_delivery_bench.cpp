// What a host waits for on the decoder's open, describe and decode path:
// a file's whole audio through GetAudio in frame-sized requests (type 1,
// exact and single-frame; type 2), and GetVideoFrame of every frame beside
// the codec's own DecodeVideo of the same frames held in memory.
//
// Files: QEL_BENCH_TYPE1 (an "iavs" AVI), QEL_BENCH_TYPE1_UNLOCKED (the
// same frames with their sound recorded unlocked: a few samples more a
// period than its total, spread over it) and QEL_BENCH_TYPE2 (a "vids" AVI
// with a PCM stream). `decoder_delivery_bench wrap-type1 IN.dv OUT.avi`
// writes a type-1 file from a raw DV stream, `wrap-type1-unlocked` one whose
// frames' sound is rewritten as an unlocked recording of a tone. bench/delivery-vs-ffmpeg.sh
// makes the files with ffmpeg, runs this and ffmpeg's extraction of the same
// audio, and prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

std::wstring WidePath(const char* path) { return qel::test::Wide(std::filesystem::path(path)); }

// An opened and described decoder, and what the description said.
struct Opened {
  CQelDvAviDecode* decoder = nullptr;
  int64_t frames = 0;
  int64_t samples = 0;
  uint32_t channels = 0;
  uint32_t samplesPerFrame = 0;  // nominal
  uint32_t frameSize = 0;
  bool is625_50 = false;
  ~Opened() {
    if (decoder) decoder->Release();
  }
};

bool Open(const char* env, Opened* o, std::string* error) {
  const char* path = std::getenv(env);
  if (!path) {
    *error = std::string("set ") + env;
    return false;
  }
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  if (QelCreateDvAviDecode(&o->decoder, WidePath(path).c_str(), mode) != DVAVI_OK) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  QEL_MEDIA_INFO* info = nullptr;
  if (o->decoder->GetMediaInfo(&info) != DVAVI_OK || !info) {
    *error = "no media information";
    return false;
  }
  o->frames = info->videoStreams[0]->frameCount;
  o->is625_50 = info->videoStreams[0]->is625_50 != 0;
  o->frameSize = DvStoredFrameSize(o->is625_50);
  if (!info->audioStreams.empty()) {
    o->samples = info->audioStreams[0]->sampleCount;
    o->channels = info->audioStreams[0]->channels;
    o->samplesPerFrame = static_cast<uint32_t>(o->samples / (o->frames ? o->frames : 1));
  }
  o->decoder->ReleaseMediaInfo(info);
  return true;
}

// One request per iteration, front to back and round again: a frame's
// nominal count, and in the single-frame mode room for the largest frame.
// Counters: samples per second and whole files per second.
void Deliver(benchmark::State& state, const char* env, uint32_t sampleAccurate) {
  Opened o;
  std::string error;
  if (!Open(env, &o, &error) || o.samples == 0) {
    state.SkipWithError(error.empty() ? "no audio" : error.c_str());
    return;
  }
  const uint32_t request = o.samplesPerFrame + (sampleAccurate == 1 ? 0u : 64u);
  std::vector<int16_t> pcm(static_cast<size_t>(request) * o.channels);
  int64_t pos = 0;
  int64_t delivered = 0;
  for (auto _ : state) {
    uint32_t count = request;
    uint32_t size = static_cast<uint32_t>(pcm.size() * 2);
    const uint32_t r = o.decoder->GetAudio(pos, &count, pcm.data(), &size, o.channels, 0, sampleAccurate);
    benchmark::DoNotOptimize(r);
    delivered += size / (o.channels * 2);
    pos += size / (o.channels * 2);
    if (size == 0 || pos >= o.samples) pos = 0;
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(delivered) / static_cast<double>(o.samples), benchmark::Counter::kIsRate);
}

// Requests of a frame's nominal count at random places (the same places
// for every file): what a host seeking in the sound waits for.
void DeliverAtRandom(benchmark::State& state, const char* env) {
  Opened o;
  std::string error;
  if (!Open(env, &o, &error) || o.samples == 0) {
    state.SkipWithError(error.empty() ? "no audio" : error.c_str());
    return;
  }
  std::vector<int16_t> pcm(static_cast<size_t>(o.samplesPerFrame) * o.channels);
  std::mt19937_64 random(17);
  int64_t delivered = 0;
  for (auto _ : state) {
    const int64_t pos = static_cast<int64_t>(random() % static_cast<uint64_t>(o.samples - o.samplesPerFrame));
    uint32_t count = o.samplesPerFrame;
    uint32_t size = static_cast<uint32_t>(pcm.size() * 2);
    benchmark::DoNotOptimize(o.decoder->GetAudio(pos, &count, pcm.data(), &size, o.channels, 0, 1));
    delivered += size / (o.channels * 2);
  }
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

void BM_AudioType1Exact(benchmark::State& state) { Deliver(state, "QEL_BENCH_TYPE1", 1); }
void BM_AudioType1ExactUnlocked(benchmark::State& state) { Deliver(state, "QEL_BENCH_TYPE1_UNLOCKED", 1); }
void BM_AudioType1Random(benchmark::State& state) { DeliverAtRandom(state, "QEL_BENCH_TYPE1"); }
void BM_AudioType1RandomUnlocked(benchmark::State& state) { DeliverAtRandom(state, "QEL_BENCH_TYPE1_UNLOCKED"); }
void BM_AudioType1SingleFrame(benchmark::State& state) { Deliver(state, "QEL_BENCH_TYPE1", 0); }
void BM_AudioType2(benchmark::State& state) { Deliver(state, "QEL_BENCH_TYPE2", 0); }

// Both picture benchmarks cycle over the same first frames of the file, so
// that they decode the same pictures.
constexpr int64_t kPictureFrames = 100;

// GetVideoFrame of frame after frame.
void Pictures(benchmark::State& state, uint32_t format) {
  Opened o;
  std::string error;
  if (!Open("QEL_BENCH_TYPE1", &o, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t cycle = o.frames < kPictureFrames ? o.frames : kPictureFrames;
  std::vector<uint8_t> out(720 * 576 * 4);
  int64_t f = 0;
  for (auto _ : state) {
    uint32_t size = static_cast<uint32_t>(out.size());
    uint32_t fmt = format;
    const uint32_t r = o.decoder->GetVideoFrame(f, out.data(), &size, &fmt, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    if (++f == cycle) f = 0;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The codec alone on the same frames, read into memory beforehand.
void CodecPictures(benchmark::State& state, uint32_t format) {
  Opened o;
  std::string error;
  if (!Open("QEL_BENCH_TYPE1", &o, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t held = o.frames < kPictureFrames ? o.frames : kPictureFrames;
  std::vector<uint8_t> frames(static_cast<size_t>(held) * o.frameSize);
  for (int64_t f = 0; f < held; ++f) o.decoder->GetRawFrame(f, frames.data() + f * o.frameSize);
  IQelDvEngine* engine = CreateQelDvEngine();
  std::vector<uint8_t> out(720 * 576 * 4);
  int64_t f = 0;
  for (auto _ : state) {
    uint32_t size = static_cast<uint32_t>(out.size());
    uint32_t frameSize = o.frameSize;
    uint32_t fmt = format;
    const uint32_t r = engine->DecodeVideo(frames.data() + f * o.frameSize, out.data(), &frameSize, &size, &fmt, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    if (++f == held) f = 0;
  }
  engine->Release();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr uint32_t kBgr24 = 1;
constexpr uint32_t kPlanar = 8;
void BM_GetVideoFrameBgr24(benchmark::State& state) { Pictures(state, kBgr24); }
void BM_CodecDecodeBgr24(benchmark::State& state) { CodecPictures(state, kBgr24); }
void BM_GetVideoFramePlanar(benchmark::State& state) { Pictures(state, kPlanar); }
void BM_CodecDecodePlanar(benchmark::State& state) { CodecPictures(state, kPlanar); }
void BM_GetVideoFrameStored(benchmark::State& state) { Pictures(state, 7); }

// Rewrites the sound of a 625/50 48 kHz frame as frame f of an unlocked
// recording of a tone: 1921 samples a frame, 48025 a period of 48000.
bool RecordUnlocked(uint8_t* frame, uint32_t f) {
  constexpr uint32_t kSamples = 1921;
  std::vector<int16_t> left(kSamples), right(kSamples);
  for (uint32_t n = 0; n < kSamples; ++n) {
    const double t = (double(f) * kSamples + n) / 48000.0;
    left[n] = static_cast<int16_t>(16000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * t));
    right[n] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
  }
  qel::test::DvAudioFrameFormat format;
  format.is625_50 = true;
  format.sampleRate = 48000;
  format.samples = kSamples;
  format.locked = false;
  return qel::test::WriteDvAudio16(frame, format, left.data(), right.data());
}

// Writes a type-1 ("iavs") AVI whose frames are those of a raw DV stream,
// with their sound recorded unlocked when asked (625/50 48 kHz frames).
int WrapType1(const char* in, const char* out, bool unlocked) {
  const std::vector<uint8_t> dv = qel::test::ReadBytes(in);
  const uint32_t frameSize =
      dv.size() > 3 && (dv[3] & 0x80) ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;  // DSF: 625/50
  qel::test::AviLayout layout;
  layout.kind = qel::test::AviKind::Type1;
  layout.system =
      frameSize == DVENGINE_FRAME_SIZE_625 ? qel::test::DvSystem::System625_50 : qel::test::DvSystem::System525_60;
  layout.frameCount = static_cast<uint32_t>(dv.size() / frameSize);
  bool recorded = true;
  layout.frameData = [&](uint32_t f) {
    std::vector<uint8_t> frame(dv.begin() + size_t{f} * frameSize, dv.begin() + size_t{f + 1} * frameSize);
    if (unlocked) recorded = recorded && frameSize == DVENGINE_FRAME_SIZE_625 && RecordUnlocked(frame.data(), f);
    return frame;
  };
  const bool ok =
      layout.frameCount > 0 && qel::test::AviBuilder(layout).WriteToFile(WidePath(out), nullptr) && recorded;
  std::fprintf(stderr, ok ? "%u frames written to %s\n" : "cannot write %2$s (%1$u frames)\n", layout.frameCount, out);
  return ok ? 0 : 1;
}

}  // namespace

BENCHMARK(BM_AudioType1Exact)->UseRealTime();
BENCHMARK(BM_AudioType1ExactUnlocked)->UseRealTime();
BENCHMARK(BM_AudioType1Random)->UseRealTime();
BENCHMARK(BM_AudioType1RandomUnlocked)->UseRealTime();
BENCHMARK(BM_AudioType1SingleFrame)->UseRealTime();
BENCHMARK(BM_AudioType2)->UseRealTime();
BENCHMARK(BM_GetVideoFrameBgr24)->UseRealTime();
BENCHMARK(BM_CodecDecodeBgr24)->UseRealTime();
BENCHMARK(BM_GetVideoFramePlanar)->UseRealTime();
BENCHMARK(BM_CodecDecodePlanar)->UseRealTime();
BENCHMARK(BM_GetVideoFrameStored)->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "wrap-type1") == 0) return WrapType1(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "wrap-type1-unlocked") == 0) return WrapType1(argv[2], argv[3], true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
