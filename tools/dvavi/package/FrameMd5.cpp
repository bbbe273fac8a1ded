/*
 * Makes and reads framemd5 lists and computes the hashes in them. CMd5Pool spreads the hashing
 * over threads that share one locked queue: Hash queues a batch, and Wait blocks until it and the
 * batches before it are done. CMd5LineOrder merges the streams' lines by time into text, and
 * CMd5ListReader parses one stream's lines back.
 */
#include "package/FrameMd5.h"

#include "console/Failure.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <sstream>

namespace qel::dvavi {
namespace {

// Threads that hash: MD5 runs at some 600 MB/s a core, a third of the
// speed of the copy of the frames it checks.
constexpr size_t kHashThreads = 6;

const char* ChannelLayoutName(uint32_t channels) { return channels == 1 ? "mono" : "stereo"; }

}  // namespace

std::string FrameMd5Header(const std::vector<Md5Stream>& streams) {
  std::string text = "#format: frame checksums\n#version: 2\n#hash: MD5\n#software: " + MuxingLibraryIdent() + "\n";
  char line[128];
  for (size_t i = 0; i < streams.size(); ++i) {
    const Md5Stream& s = streams[i];
    std::snprintf(line, sizeof line, "#tb %zu: %d/%d\n#media_type %zu: %s\n#codec_id %zu: %s\n", i, s.timeBase.num,
                  s.timeBase.den, i, s.video ? "video" : "audio", i, s.codec.c_str());
    text += line;
    if (s.video) {
      std::snprintf(line, sizeof line, "#dimensions %zu: %ux%u\n#sar %zu: %d/%d\n", i, s.width, s.height, i, s.sarNum,
                    s.sarDen);
    } else {
      std::snprintf(line, sizeof line, "#sample_rate %zu: %u\n#channel_layout_name %zu: %s\n", i, s.sampleRate, i,
                    ChannelLayoutName(s.channels));
    }
    text += line;
  }
  return text + "#stream#, dts,        pts, duration,     size, hash\n";
}

std::string FrameMd5LineText(const Md5Line& l) {
  char line[160];
  std::snprintf(line, sizeof line, "%d, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8" PRId64 ", %s\n", l.stream, l.dts,
                l.pts, l.duration, l.size, l.md5.c_str());
  return line;
}

std::string Md5Hex(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  // A context for each call, so several threads can hash at once.
  AVMD5* md5 = av_md5_alloc();
  if (!md5) throw std::bad_alloc();
  av_md5_init(md5);
  av_md5_update(md5, data, size);
  av_md5_final(md5, digest);
  av_free(md5);
  static const char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High half first: the byte 0xA3 gives "a3".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

struct CMd5Pool::Shared {
  struct Job {
    const uint8_t* data;
    size_t size;
    // Points into the caller's vector, which must not be resized or destroyed before the batch is
    // done.
    std::string* hash;
    uint64_t batch;
  };
  // Guards the queue, open, batches and ending; the hashing itself runs without it.
  std::mutex lock;
  std::condition_variable work, done;
  std::deque<Job> jobs;
  // Sorted by number, so begin() is the oldest unfinished batch, which Wait relies on.
  std::map<uint64_t, size_t> open;  // batch -> buffers not yet hashed
  uint64_t batches = 0;
  bool ending = false;
  std::vector<std::thread> threads;

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      work.wait(hold, [this] { return ending || !jobs.empty(); });
      // Checked instead of ending, so jobs still queued at the end are hashed before the threads
      // leave.
      if (jobs.empty()) return;
      const Job job = jobs.front();
      jobs.pop_front();
      hold.unlock();
      *job.hash = Md5Hex(job.data, job.size);
      hold.lock();
      // Counted down under the lock after the hash is stored, so whoever sees the batch gone also
      // sees its hashes.
      if (--open[job.batch] == 0) {
        open.erase(job.batch);
        done.notify_all();
      }
    }
  }
};

CMd5Pool::CMd5Pool() : m_shared(std::make_unique<Shared>()) {
  const unsigned cores = std::thread::hardware_concurrency();
  // Leaves a core to the caller: 4 cores give 3 threads, 8 give 6. An unknown count (0) gives 1.
  const size_t threads = std::max<size_t>(1, std::min<size_t>(kHashThreads, cores > 1 ? cores - 1 : 1));
  for (size_t t = 0; t < threads; ++t) m_shared->threads.emplace_back([this] { m_shared->Run(); });
}

CMd5Pool::~CMd5Pool() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    // Set under the lock, or a thread between its test and its sleep could miss the wake-up and
    // join would hang.
    m_shared->ending = true;
  }
  m_shared->work.notify_all();
  for (std::thread& t : m_shared->threads) t.join();
}

uint64_t CMd5Pool::Hash(const std::vector<const uint8_t*>& data, const std::vector<size_t>& sizes,
                        std::vector<std::string>* hashes) {
  // Sized before the jobs are queued, as they keep pointers to its elements.
  hashes->assign(data.size(), std::string());
  std::lock_guard<std::mutex> hold(m_shared->lock);
  const uint64_t batch = ++m_shared->batches;
  // An empty batch never enters open: no job would ever take it out, and Wait would not return.
  if (data.empty()) return batch;
  m_shared->open[batch] = data.size();
  for (size_t i = 0; i < data.size(); ++i) m_shared->jobs.push_back({data[i], sizes[i], &(*hashes)[i], batch});
  m_shared->work.notify_all();
  return batch;
}

void CMd5Pool::Wait(uint64_t batch) {
  std::unique_lock<std::mutex> hold(m_shared->lock);
  // Batches may finish out of order. With 3 and 5 open, Wait(4) blocks until 3 is done, while
  // Wait(2) returns at once.
  m_shared->done.wait(hold, [&] { return m_shared->open.empty() || m_shared->open.begin()->first > batch; });
}

void CMd5LineOrder::Add(const Md5Line& line, std::string* out) {
  // The stream number must be the index of one of the time bases.
  m_waiting[static_cast<size_t>(line.stream)].push_back(line);
  while (Next(true, out)) {
  }
}

void CMd5LineOrder::Drain(std::string* out) {
  while (Next(false, out)) {
  }
}

bool CMd5LineOrder::Next(bool all, std::string* out) {
  int best = -1;
  for (size_t s = 0; s < m_waiting.size(); ++s) {
    if (m_waiting[s].empty()) {
      // A stream with nothing waiting may yet bring an earlier line, so Add stops here; Drain
      // passes over it.
      if (all) return false;
      continue;
    }
    if (best < 0) {
      best = static_cast<int>(s);
      continue;
    }
    // Stamps in different time bases need av_compare_ts: 1 at 1001/30000 (33.4 ms) goes before
    // 1920 at 1/48000 (40 ms), though 1920 is the larger number.
    const TrackTime& a = m_timeBases[s];
    const TrackTime& b = m_timeBases[static_cast<size_t>(best)];
    // Strictly earlier only: on a tie the lower stream goes first.
    if (av_compare_ts(m_waiting[s].front().dts, AVRational{a.num, a.den}, m_waiting[best].front().dts,
                      AVRational{b.num, b.den}) < 0) {
      best = static_cast<int>(s);
    }
  }
  if (best < 0) return false;
  *out += FrameMd5LineText(m_waiting[static_cast<size_t>(best)].front());
  m_waiting[static_cast<size_t>(best)].pop_front();
  return true;
}

bool CMd5ListReader::Next(Md5Line* line) {
  std::string text;
  while (std::getline(m_in, text)) {
    // Header and empty lines count too, so the number in a failure is the line's place in the
    // text, if reading began at its top.
    ++m_lineNumber;
    if (text.empty() || text[0] == '#') continue;
    Md5Line l;
    char hash[40] = {0};
    long long dts = 0, pts = 0, duration = 0, size = 0;
    int n = 0;
    // A space in the pattern matches any run of blanks, even none, which takes in the padded
    // columns. %n is not counted in the result, hence 6.
    if (std::sscanf(text.c_str(), "%d , %lld , %lld , %lld , %lld , %32[0-9a-f]%n", &l.stream, &dts, &pts, &duration,
                    &size, hash, &n) != 6 ||
        std::string(hash).size() != 32 || size < 0) {
      throw Failure("line " + std::to_string(m_lineNumber) + " of the fixity list is no packet line");
    }
    // Tested after parsing, so a malformed line throws whichever stream it belongs to.
    if (l.stream != m_stream) continue;
    l.dts = dts;
    l.pts = pts;
    l.duration = duration;
    l.size = size;
    l.md5 = hash;
    *line = l;
    return true;
  }
  return false;
}

int FrameMd5StreamCount(std::istream& in) {
  std::string text;
  int streams = 0;
  while (std::getline(in, text)) {
    // The line that ends the header has been read from the stream by then; reading on from here
    // would miss it.
    if (text.empty() || text[0] != '#') break;
    if (text.rfind("#tb ", 0) == 0) ++streams;
  }
  return streams;
}

}  // namespace qel::dvavi
