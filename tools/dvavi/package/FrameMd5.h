// FrameMd5.h - fixity lists in FFmpeg's framemd5 form (version 2): a
// header that describes each stream, then one line per packet with its
// stream, time stamps in the stream's time base, size and MD5, in the order
// of their times (ties: the lower stream first). A package's list states
// what a reader of the package gives back, so `ffmpeg -i PACKAGE -map 0:v
// -c copy -f framemd5 -` prints the video list line for line.
#ifndef DVAVI_FRAME_MD5_H
#define DVAVI_FRAME_MD5_H

#include "package/PackageMuxer.h"

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {

// How the header describes one stream.
struct Md5Stream {
  TrackTime timeBase;  // value unused
  bool video = true;
  std::string codec;   // "dvvideo", "pcm_s16le"
  uint32_t width = 0, height = 0;
  int sarNum = 1, sarDen = 1;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
};

struct Md5Line {
  int stream = 0;
  int64_t dts = 0, pts = 0, duration = 0;
  int64_t size = 0;
  std::string md5;  // 32 lower-case hex digits
};

// The header lines, from "#format" to the column line.
std::string FrameMd5Header(const std::vector<Md5Stream>& streams);
std::string FrameMd5LineText(const Md5Line& line);
// The MD5 of the bytes as hex.
std::string Md5Hex(const uint8_t* data, size_t size);

// MD5s computed beside the caller on a few threads of its own, which live
// as long as the pool: the caller hands in batches of buffers and waits for
// a batch only when it needs its hashes (or its buffers back). Buffers are
// only read, and must stay as they are until their batch is done.
class CMd5Pool {
 public:
  CMd5Pool();
  // Waits for the batches handed in, then ends the threads.
  ~CMd5Pool();
  CMd5Pool(const CMd5Pool&) = delete;
  CMd5Pool& operator=(const CMd5Pool&) = delete;

  // Hashes buffer i of the batch into (*hashes)[i] (resized to the batch);
  // returns the batch's number for Wait.
  uint64_t Hash(const std::vector<const uint8_t*>& data, const std::vector<size_t>& sizes,
                std::vector<std::string>* hashes);
  // Returns when every batch up to `batch` is hashed.
  void Wait(uint64_t batch);

 private:
  struct Shared;
  std::unique_ptr<Shared> m_shared;
};

// Lines of several streams put in the list's order as they come: each
// stream's lines in order of time; a line goes out once every stream has
// one waiting (so at most a few lines a stream wait), the rest by Drain.
class CMd5LineOrder {
 public:
  explicit CMd5LineOrder(std::vector<TrackTime> timeBases) : m_timeBases(std::move(timeBases)), m_waiting(m_timeBases.size()) {}
  void Add(const Md5Line& line, std::string* out);
  void Drain(std::string* out);

 private:
  bool Next(bool all, std::string* out);
  std::vector<TrackTime> m_timeBases;
  std::vector<std::deque<Md5Line>> m_waiting;
};

// Reads the packet lines of one stream of a list, skipping the header and
// the other streams' lines.
class CMd5ListReader {
 public:
  CMd5ListReader(std::istream& in, int stream) : m_in(in), m_stream(stream) {}
  // False at the end of the list; a line that is no packet line throws
  // Failure naming its number.
  bool Next(Md5Line* line);
  int64_t LineNumber() const { return m_lineNumber; }

 private:
  std::istream& m_in;
  int m_stream;
  int64_t m_lineNumber = 0;
};

// The header's stream count: the "#tb N:" lines.
int FrameMd5StreamCount(std::istream& in);

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_MD5_H
