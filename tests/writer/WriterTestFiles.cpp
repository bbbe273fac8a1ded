/*
 * Builds a recording from formulas, feeds it to CDvAviWriter and parses the written bytes back.
 * Frame and Pcm depend only on their arguments and the content's format, so AllFrames and AllPcm
 * rebuild the same bytes WriteContent hands over, ready to compare with what WalkAvi collects.
 * MemorySink keeps the output and can be made to fail at a chosen byte count. WalkAvi runs in two
 * stages: it first walks the chunk tree and notes where the indexes are, then follows their
 * entries to the data.
 */
#include "WriterTestFiles.h"

#include <cstring>
#include <functional>

namespace qel::test::writer {

using qel::avi::writer::WriterResult;

namespace {

constexpr uint32_t kErrorDiskFull = 112;  // ERROR_DISK_FULL

// Reads are not range-checked: p + 3 must lie inside b.
uint32_t Le32(const std::vector<uint8_t>& b, uint64_t p) {
  return static_cast<uint32_t>(b[p]) | static_cast<uint32_t>(b[p + 1]) << 8 | static_cast<uint32_t>(b[p + 2]) << 16 |
         static_cast<uint32_t>(b[p + 3]) << 24;
}
uint64_t Le64(const std::vector<uint8_t>& b, uint64_t p) { return Le32(b, p) | uint64_t{Le32(b, p + 4)} << 32; }
std::string Id(const std::vector<uint8_t>& b, uint64_t p) { return std::string(b.begin() + p, b.begin() + p + 4); }

// The stream number in the first two characters of a chunk id, -1 if none.
int StreamOf(const std::string& id, size_t at) {
  // "01wb" at 0 gives 1, and so does "ix01" at 2; both characters must be digits.
  if (id[at] < '0' || id[at] > '9' || id[at + 1] < '0' || id[at + 1] > '9') return -1;
  return (id[at] - '0') * 10 + (id[at + 1] - '0');
}

}  // namespace

bool MemorySink::Spend(size_t size) {
  // A write that exactly uses up the budget still passes. A larger one stores nothing and sets the
  // error, which makes later Append and Overwrite calls fail too.
  if (size > m_budget) {
    m_budget = 0;
    m_error = kErrorDiskFull;
    return false;
  }
  m_budget -= size;
  return true;
}

bool MemorySink::Append(const void* data, size_t size) {
  // Counts attempts, refused ones included.
  ++appendCalls;
  if (m_error != 0 || !Spend(size)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return true;
}

bool MemorySink::Overwrite(uint64_t pos, const void* data, size_t size) {
  // Testing pos first keeps the subtraction from wrapping. A range outside the bytes is refused
  // before Spend, so it costs no budget and sets no error.
  if (m_error != 0 || pos > bytes.size() || size > bytes.size() - pos || !Spend(size)) return false;
  std::memcpy(bytes.data() + pos, data, size);
  return true;
}

bool MemorySink::Complete() {
  if (m_error != 0 || m_failComplete) {
    m_error = kErrorDiskFull;
    return false;
  }
  completed = true;
  return true;
}

std::vector<uint8_t> TestContent::Frame(uint32_t i) const {
  std::vector<uint8_t> f(FrameSize());
  // The k >> 9 term changes the pattern every 512 bytes; without it the bytes would repeat every
  // 256. For i = 1, k = 512 the sum is 3584 + 131 + 1 = 3716, stored as 132.
  for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<uint8_t>((k * 7 + i * 131 + (k >> 9)) & 0xFF);
  // The pattern alone repeats after 256 frames; the frame number at the front keeps those frames
  // distinct.
  std::memcpy(f.data(), &i, sizeof i);
  return f;
}

// Five 525/60 frames hold 1600 + 4 * 1602 = 8008 samples, which is 5 * 1601.6.
uint32_t TestContent::SamplesOf(uint32_t i) const { return is625_50 ? 1920u : (i % 5 == 0 ? 1600u : 1602u); }

std::vector<uint8_t> TestContent::Pcm(uint32_t stream, uint32_t frame) const {
  const uint32_t align = 2u * audio[stream].channels;
  uint64_t first = 0;
  // Byte position of this frame in its stream, so the pattern runs on across frames. Frame 2 of a
  // 525/60 stereo stream starts at (1600 + 1602) * 4 = 12808.
  for (uint32_t k = 0; k < frame; ++k) first += uint64_t{SamplesOf(k)} * align;
  std::vector<uint8_t> pcm(static_cast<size_t>(SamplesOf(frame)) * align);
  for (size_t k = 0; k < pcm.size(); ++k) {
    const uint64_t pos = first + k;
    pcm[k] = static_cast<uint8_t>((pos * 13 + stream * 71 + (pos >> 8)) & 0xFF);
  }
  return pcm;
}

std::vector<uint8_t> TestContent::AllFrames() const {
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < frames; ++i) {
    const std::vector<uint8_t> f = Frame(i);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

std::vector<uint8_t> TestContent::AllPcm(uint32_t stream) const {
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < frames; ++i) {
    const std::vector<uint8_t> p = Pcm(stream, i);
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

WriterResult WriteContent(const TestContent& content, const qel::avi::writer::DvAviWriterSettings& settings,
                          qel::avi::writer::IAviByteSink& sink) {
  qel::avi::writer::CDvAviWriter writer(settings, sink);
  WriterResult r = writer.Begin();
  for (uint32_t i = 0; i < content.frames && r == WriterResult::Ok; ++i) {
    const std::vector<uint8_t> frame = content.Frame(i);
    r = writer.AddFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    // Streams are counted from the settings but generated from content.audio, which must have at
    // least as many entries.
    for (uint32_t s = 0; s < settings.audio.size() && r == WriterResult::Ok; ++s) {
      const std::vector<uint8_t> pcm = content.Pcm(s, i);
      r = writer.AddAudio(s, pcm.data(), pcm.size());
    }
  }
  return r == WriterResult::Ok ? writer.Finish() : r;
}

WalkedAvi WalkAvi(const std::vector<uint8_t>& b) {
  WalkedAvi w;
  std::vector<std::vector<uint64_t>> superOffsets;
  uint64_t firstMovi = 0, idx1Pos = 0, idx1Size = 0;

  // Children of [begin, end); `enter` is called for each chunk (id, data
  // position, size) and returns whether to walk into a LIST.
  std::function<bool(uint64_t, uint64_t, int)> walk = [&](uint64_t begin, uint64_t end, int depth) -> bool {
    uint64_t p = begin;
    while (p + 8 <= end) {
      const std::string id = Id(b, p);
      const uint32_t size = Le32(b, p + 4);
      const uint64_t data = p + 8;
      // Compared by subtraction, which cannot wrap because the loop condition ensures data <= end.
      if (size > end - data) {
        w.error = "chunk " + id + " runs past its parent at " + std::to_string(p);
        return false;
      }
      if (id == "LIST") {
        const std::string type = Id(b, data);
        if (type == "strl") {
          ++w.streams;
          // One list per "strl", so a later "indx" belongs to the newest stream.
          superOffsets.emplace_back();
        }
        if (type == "movi") {
          // Points at the "movi" type itself, the base for idx1 offsets. The list is not walked;
          // its chunks are reached through the indexes.
          if (firstMovi == 0) firstMovi = data;
        } else if (!walk(data + 4, data + size, depth + 1)) {
          return false;
        }
      } else if (id == "avih") {
        w.avihFrames = Le32(b, data + 16);
      } else if (id == "strh") {
        w.strhLength.push_back(Le32(b, data + 32));
      } else if (id == "dmlh") {
        w.dmlhFrames = Le32(b, data);
      } else if (id == "indx" && !superOffsets.empty()) {
        w.hasOpenDml = true;
        const uint32_t n = Le32(b, data + 4);
        // A 24-byte header, then 16 bytes per entry: two entries need 56 bytes.
        if (24 + uint64_t{n} * 16 > size) {
          w.error = "indx entries beyond the chunk";
          return false;
        }
        for (uint32_t k = 0; k < n; ++k) superOffsets.back().push_back(Le64(b, data + 24 + 16 * k));
      } else if (id == "idx1" && depth == 0) {
        w.hasIdx1 = true;
        idx1Pos = data;
        idx1Size = size;
      }
      // Chunks are padded to even length: a size of 5 advances 6 past the header.
      p = data + size + (size & 1u);
    }
    return true;
  };

  uint64_t p = 0;
  while (p + 12 <= b.size()) {
    if (Id(b, p) != "RIFF") {
      w.error = "no RIFF chunk at " + std::to_string(p);
      return w;
    }
    const uint32_t size = Le32(b, p + 4);
    if (size > b.size() - p - 8) {
      w.error = "RIFF chunk past the end of the file";
      return w;
    }
    ++w.riffChunks;
    const std::string form = Id(b, p + 8);
    if (form != (w.riffChunks == 1 ? "AVI " : "AVIX")) {
      w.error = "RIFF form " + form;
      return w;
    }
    // Only the first RIFF holds the headers; data in later ones is found through the ix chunks.
    if (w.riffChunks == 1 && !walk(p + 12, p + 8 + size, 0)) return w;
    p += 8 + uint64_t{size} + (size & 1u);
  }
  if (p != b.size()) {
    w.error = "bytes after the last RIFF chunk";
    return w;
  }

  w.idx1Data.resize(w.streams);
  w.openDmlData.resize(w.streams);
  w.idx1Chunks.assign(w.streams, 0);
  w.openDmlChunks.assign(w.streams, 0);
  auto take = [&](uint32_t stream, uint64_t header, uint32_t size, std::vector<uint8_t>& out) -> bool {
    // The bounds test comes first because the other two read the chunk header.
    if (header + 8 + size > b.size() || StreamOf(Id(b, header), 0) != static_cast<int>(stream) ||
        Le32(b, header + 4) != size) {
      w.error = "an index entry of stream " + std::to_string(stream) + " names no chunk of it";
      return false;
    }
    out.insert(out.end(), b.begin() + header + 8, b.begin() + header + 8 + size);
    return true;
  };
  if (w.hasIdx1) {
    for (uint64_t e = idx1Pos; e + 16 <= idx1Pos + idx1Size; e += 16) {
      const int s = StreamOf(Id(b, e), 0);
      if (s < 0 || static_cast<uint32_t>(s) >= w.streams) {
        w.error = "idx1 entry of no stream";
        return w;
      }
      // idx1 entries are 16 bytes, with the offset at 8 and the size at 12; the offset leads to
      // the chunk's header.
      if (!take(s, firstMovi + Le32(b, e + 8), Le32(b, e + 12), w.idx1Data[s])) return w;
      ++w.idx1Chunks[s];
    }
  }
  for (uint32_t s = 0; s < superOffsets.size(); ++s) {
    for (const uint64_t ix : superOffsets[s]) {
      if (ix + 32 > b.size() || Id(b, ix).substr(0, 2) != "ix" || StreamOf(Id(b, ix), 2) != static_cast<int>(s)) {
        w.error = "super index entry names no ix chunk of its stream";
        return w;
      }
      const uint32_t n = Le32(b, ix + 12);
      const uint64_t base = Le64(b, ix + 20);
      for (uint32_t k = 0; k < n; ++k) {
        const uint64_t data = base + Le32(b, ix + 32 + 8 * k);
        // Here offsets lead to the data, so the header is 8 bytes earlier: base 1000 and offset 20
        // give data at 1020, header at 1012. The top bit of the size is a flag and is masked off.
        if (!take(s, data - 8, Le32(b, ix + 36 + 8 * k) & 0x7FFFFFFFu, w.openDmlData[s])) return w;
        ++w.openDmlChunks[s];
      }
    }
  }
  w.ok = true;
  return w;
}

}  // namespace qel::test::writer
