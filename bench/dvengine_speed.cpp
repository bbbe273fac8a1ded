// dvengine_speed - the codec's speed and its pictures as a host sees them,
// through CreateQelDvEngine alone, so that the same source built natively
// and for Windows (run under Wine) measures either build of the codec. Needs
// no benchmark library, which the cross build lacks. Linked with the codec's
// static library (the objects of QelDvEngine.dll), so that it can name the
// level of vector kernels taken.
//
//   dvengine_speed FILE.dv MEASURE [SECONDS]
//     MEASURE: planar, bgr24, dc (the DC picture, planar), difference
//     (GetFrameDifference of each frame and the next: the scene scan's
//     per-frame work) or audio (DecodeAudio of the first stream). Decodes
//     the frames in turn, starting over at the end, for at least SECONDS
//     (default 0.3) of the thread's processor time, and gives the rate in
//     that time; prints "MEASURE FRAMES_PER_SECOND LEVEL",
//     LEVEL the kernels' (plain, sse2, ssse3, avx2; QEL_DVENGINE_CPU caps it).
//   dvengine_speed --hash FILE.dv
//     One line per picture format and size (and the audio): the format,
//     the frames decoded and a 64-bit FNV-1a hash of all their bytes with
//     the results, for comparing builds bit for bit.
//
// Raw DV files only (frames back to back); the system is taken from the
// first frame. The thread's processor time, not wall time, so that other
// work on the same core does not count; it still slows the caches: run it
// pinned (taskset) on a quiet core, and take the best of several runs.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "QelDvEngine.h"
#include "dsp/DvDsp.h"

namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  uint32_t frameSize = 0;
  uint32_t frames = 0;
  bool is625 = false;
  const uint8_t* Frame(uint32_t i) const { return bytes.data() + size_t{frameSize} * i; }
};

bool Load(const char* path, Stream* s) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s->bytes.insert(s->bytes.end(), buf, buf + n);
  std::fclose(f);
  // DSF, header byte 3 b7: 625/50 frames are 144000 bytes.
  s->is625 = s->bytes.size() > 3 && (s->bytes[3] & 0x80) != 0;
  s->frameSize = DvStoredFrameSize(s->is625);
  s->frames = static_cast<uint32_t>(s->bytes.size() / s->frameSize);
  return s->frames >= 1;
}

struct Engine {
  IQelDvEngine* e = CreateQelDvEngine();
  ~Engine() {
    if (e != nullptr) e->Release();
  }
};

// The first frame's first audio stream (channels, rate); false without one.
bool FirstAudio(IQelDvEngine* e, const Stream& s, DV_AUDIO_INFO* audio) {
  DV_FRAME_INFO info;
  if (e->GetFrameInfo(s.Frame(0), &info) != DVENGINE_OK || info.audioStreamCount == 0) return false;
  *audio = info.audio[0];
  return true;
}

// Work on frame i; its result folded into a value that the caller keeps, so
// that nothing is optimised away.
class Work {
 public:
  Work(IQelDvEngine* e, const Stream& s, uint32_t format, uint32_t flags) : m_e(e), m_s(s), m_format(format), m_flags(flags) {
    m_out.resize(format == 0 ? 4 * 2000 * 2 : DvVideoPictureSize(format, flags, s.is625));
  }
  bool SetAudio() { return FirstAudio(m_e, m_s, &m_audio); }
  uint32_t Picture(uint32_t i) {
    uint32_t frameSize = m_s.frameSize, size = static_cast<uint32_t>(m_out.size()), format = m_format;
    return m_e->DecodeVideo(m_s.Frame(i), m_out.data(), &frameSize, &size, &format, m_flags) ^ m_out[i % m_out.size()];
  }
  uint32_t Difference(uint32_t i) {
    uint32_t difference = 0;
    const uint32_t next = i + 1 == m_s.frames ? 0 : i + 1;
    return m_e->GetFrameDifference(m_s.is625 ? 1 : 0, m_s.Frame(i), m_s.Frame(next), &difference) ^ difference;
  }
  uint32_t Audio(uint32_t i, uint32_t* count) {
    *count = static_cast<uint32_t>(m_out.size() / 2 / m_audio.channels);
    return m_e->DecodeAudio(m_s.Frame(i), reinterpret_cast<int16_t*>(m_out.data()), count, m_s.is625 ? 1 : 0, 0,
                            m_audio.channels, m_audio.sampleRate);
  }
  const std::vector<uint8_t>& Out() const { return m_out; }

 private:
  IQelDvEngine* m_e;
  const Stream& m_s;
  uint32_t m_format, m_flags;
  DV_AUDIO_INFO m_audio{};
  std::vector<uint8_t> m_out;
};

// The calling thread's processor time in seconds: the measure counts the
// work alone, not the turns of whatever else the machine runs on the same
// core meanwhile (a shared machine's wall time swings with its load).
double ThreadSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) { return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) * 1e-7; };
  return seconds(kernel) + seconds(user);
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

int Measure(const Stream& s, const std::string& measure, double seconds) {
  Engine engine;
  if (engine.e == nullptr) return 2;
  const bool picture = measure == "planar" || measure == "bgr24" || measure == "dc";
  const uint32_t format = measure == "bgr24" ? uint32_t{DVVIDEO_FORMAT_BGR24} : picture ? uint32_t{DVVIDEO_FORMAT_PLANAR} : 0u;
  Work work(engine.e, s, format, measure == "dc" ? uint32_t{DVVIDEO_FLAG_DC_PICTURE} : 0u);
  if (!picture && measure != "difference" && !(measure == "audio" && work.SetAudio())) {
    std::fprintf(stderr, "unknown measure %s, or no audio in the file\n", measure.c_str());
    return 2;
  }
  uint32_t keep = 0, i = 0;
  auto run = [&](uint32_t items) {
    for (uint32_t n = 0; n < items; ++n) {
      uint32_t count = 0;
      keep += picture ? work.Picture(i) : measure == "difference" ? work.Difference(i) : work.Audio(i, &count) + count;
      if (++i == s.frames) i = 0;
    }
  };
  // Items per read of the thread's clock: about 10 ms of work (by the wall
  // clock, which is cheap to read), so that reading it costs nothing.
  using Clock = std::chrono::steady_clock;
  uint32_t batch = 0;
  for (const Clock::time_point t0 = Clock::now(); Clock::now() - t0 < std::chrono::milliseconds(10); batch += 16) run(16);
  // Wine counts a thread's time in ticks of 10 ms: the measure starts and
  // ends where the clock moves on, one item at a time, so that it spans
  // whole ticks.
  auto untilTick = [&](double from) {
    uint64_t items = 0;
    double t;
    while ((t = ThreadSeconds()) == from) {
      run(1);
      ++items;
    }
    return std::pair<double, uint64_t>{t, items};
  };
  const double start = untilTick(ThreadSeconds()).first;
  uint64_t done = 0;
  double now;
  do {
    run(batch);
    done += batch;
    now = ThreadSeconds();
  } while (now - start < seconds);
  const std::pair<double, uint64_t> end = untilTick(now);
  done += end.second;
  const double elapsed = end.first - start;
  std::printf("%s %.1f %s\n", measure.c_str(), static_cast<double>(done) / elapsed,
              qel::dvengine::dsp::CpuLevelName(qel::dvengine::dsp::ActiveKernels().level));
  return keep == 0x12345678u ? 3 : 0;  // never in practice; keeps the work
}

struct Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
  void Add(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Add(b, 4);
  }
};

int HashAll(const Stream& s) {
  Engine engine;
  if (engine.e == nullptr) return 2;
  static const char* const kNames[] = {"", "bgr24", "bgra32", "rgb24", "yuy2", "uyvy", "grey8", "stored", "planar"};
  for (uint32_t flags : {0u, uint32_t{DVVIDEO_FLAG_DC_PICTURE}, uint32_t{DVVIDEO_FLAG_FLIP}}) {
    for (uint32_t format = DVVIDEO_FORMAT_BGR24; format <= DVVIDEO_FORMAT_PLANAR; ++format) {
      if (format == DVVIDEO_FORMAT_STORED || (flags == DVVIDEO_FLAG_FLIP && format == DVVIDEO_FORMAT_PLANAR)) continue;
      Work work(engine.e, s, format, flags);
      Hash hash;
      for (uint32_t i = 0; i < s.frames; ++i) {
        hash.Add(work.Picture(i) ^ work.Out()[i % work.Out().size()]);
        hash.Add(work.Out().data(), work.Out().size());
      }
      std::printf("%-7s %-5s %6u %016" PRIx64 "\n", kNames[format],
                  flags == 0 ? "full" : flags == DVVIDEO_FLAG_FLIP ? "flip" : "dc", s.frames, hash.h);
    }
  }
  Work work(engine.e, s, 0, 0);
  Hash hash;
  if (work.SetAudio()) {
    for (uint32_t i = 0; i < s.frames; ++i) {
      uint32_t count = 0;
      hash.Add(work.Audio(i, &count));
      hash.Add(count);
      hash.Add(work.Out().data(), size_t{count} * 4);
    }
  }
  std::printf("%-7s %-5s %6u %016" PRIx64 "\n", "audio", "-", s.frames, hash.h);
  Work diff(engine.e, s, 0, 0);
  Hash dh;
  for (uint32_t i = 0; i < s.frames; ++i) dh.Add(diff.Difference(i));
  std::printf("%-7s %-5s %6u %016" PRIx64 "\n", "differ", "-", s.frames, dh.h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hash = argc == 3 && std::strcmp(argv[1], "--hash") == 0;
  if (!hash && (argc < 3 || argc > 4)) {
    std::fprintf(stderr, "usage: dvengine_speed FILE.dv planar|bgr24|dc|difference|audio [SECONDS]\n"
                         "       dvengine_speed --hash FILE.dv\n");
    return 2;
  }
  Stream s;
  if (!Load(argv[hash ? 2 : 1], &s)) {
    std::fprintf(stderr, "%s: not readable, or shorter than a frame\n", argv[hash ? 2 : 1]);
    return 2;
  }
  if (hash) return HashAll(s);
  return Measure(s, argv[2], argc == 4 ? std::atof(argv[3]) : 0.3);
}
