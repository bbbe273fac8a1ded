// VideoTestEncoder.h - a small DV25 frame writer for the picture tests: the
// (run, amplitude) code, the three-pass distribution of each segment's bits
// over block areas, macroblock and segment, and the DIF framing around it.
// It writes what a test asks for (every class, QNO, DCT mode and escape,
// blocks that overflow into other macroblocks), which ffmpeg never writes.
#ifndef QEL_TESTS_DVENGINE_VIDEO_TEST_ENCODER_H
#define QEL_TESTS_DVENGINE_VIDEO_TEST_ENCODER_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "dif/VideoDifBlock.h"
#include "video/DvVlc.h"

namespace qel::test::video {

// A string of bits, first bit first.
struct Bits {
  std::vector<uint8_t> v;  // one bit per element
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) v.push_back(static_cast<uint8_t>((value >> i) & 1));
  }
  size_t size() const { return v.size(); }
};

// Appends the codeword(s) for `run` zeros followed by a coefficient `amp`
// (amp != 0), or for `run` zeros alone (amp == 0, run >= 1).
inline void PutSymbol(Bits& out, uint32_t run, int32_t amp) {
  using qel::dvengine::video::kVlcCodes;
  const uint32_t mag = static_cast<uint32_t>(std::abs(amp));
  if (amp == 0) {  // run zeros: the code (run - 1, 0)
    for (const auto& c : kVlcCodes) {
      if (c.run == run - 1 && c.amp == 0) return out.Put(c.code, c.length);
    }
    out.Put(0x7E, 7);  // zero-run escape
    return out.Put(run - 1, 6);
  }
  for (const auto& c : kVlcCodes) {
    if (c.run == run && c.amp == mag && c.run != 255) {
      out.Put(c.code, c.length);
      return out.Put(amp < 0 ? 1 : 0, 1);
    }
  }
  if (run > 0) {  // no code for the pair: the zeros first, then (0, amp)
    PutSymbol(out, run, 0);
    return PutSymbol(out, 0, amp);
  }
  out.Put(0x7F, 7);  // amplitude escape
  out.Put(mag, 8);
  out.Put(amp < 0 ? 1 : 0, 1);
}

inline void PutEob(Bits& out) { out.Put(0x6, 4); }

struct BlockSpec {
  int32_t dc = 0;  // -256..255
  uint32_t m0 = 0;
  uint32_t cls = 2;
  std::vector<std::pair<uint32_t, int32_t>> ac;  // (scan index 1..63, quantised amplitude), ascending
};

struct MacroblockSpec {
  uint32_t qno = 15;
  uint32_t sta = 0;
  BlockSpec block[6];
};

// The AC bits of a block: its symbols and the EOB.
inline Bits BlockBits(const BlockSpec& b) {
  Bits out;
  uint32_t next = 1;
  for (const auto& [pos, amp] : b.ac) {
    PutSymbol(out, pos - next, amp);
    next = pos + 1;
  }
  PutEob(out);
  return out;
}

// Bits that went into spare space of other blocks of their macroblock, and of
// other macroblocks of their segment.
struct PackStats {
  size_t macroblockBits = 0;
  size_t segmentBits = 0;
};

// Writes five macroblocks into the 400 bytes of a video segment. Returns
// false when their bits do not fit.
inline bool PackSegment(const MacroblockSpec mb[5], uint8_t seg[400], PackStats* stats = nullptr) {
  const uint8_t* const kStart = qel::dvengine::kDctAreaStart;
  const uint8_t* const kEnd = qel::dvengine::kDctAreaEnd;
  std::vector<uint8_t> bits(3200, 0);
  struct Range {
    uint32_t pos, len;
  };
  auto fill = [&](std::vector<Range>& pool, const std::vector<uint8_t>& stream, size_t& at) {
    for (Range& r : pool) {
      while (r.len > 0 && at < stream.size()) {
        bits[r.pos++] = stream[at++];
        --r.len;
      }
    }
  };
  std::vector<Range> segPool;
  std::vector<uint8_t> segStream;
  for (uint32_t m = 0; m < 5; ++m) {
    const uint32_t base = 640 * m;
    std::vector<Range> mbPool;
    std::vector<uint8_t> rest;
    for (uint32_t b = 0; b < 6; ++b) {
      const BlockSpec& s = mb[m].block[b];
      const uint32_t start = base + kStart[b] * 8, end = base + kEnd[b] * 8;
      const uint32_t header = (static_cast<uint32_t>(s.dc) & 0x1FF) << 3 | (s.m0 << 2) | s.cls;
      for (uint32_t i = 0; i < 12; ++i) bits[start + i] = (header >> (11 - i)) & 1;
      const Bits ac = BlockBits(s);
      const uint32_t room = end - start - 12;
      const uint32_t own = ac.size() < room ? static_cast<uint32_t>(ac.size()) : room;
      for (uint32_t i = 0; i < own; ++i) bits[start + 12 + i] = ac.v[i];
      if (ac.size() <= room) {
        mbPool.push_back({start + 12 + own, room - own});
      } else {
        rest.insert(rest.end(), ac.v.begin() + room, ac.v.end());
      }
    }
    size_t at = 0;
    fill(mbPool, rest, at);
    if (stats) stats->macroblockBits += at;
    if (at == rest.size()) {
      for (const Range& r : mbPool) segPool.push_back(r);
    } else {
      segStream.insert(segStream.end(), rest.begin() + static_cast<ptrdiff_t>(at), rest.end());
    }
  }
  size_t at = 0;
  fill(segPool, segStream, at);
  if (at != segStream.size()) return false;
  if (stats) stats->segmentBits = at;
  for (uint32_t i = 0; i < 400; ++i) {
    uint8_t byte = 0;
    for (uint32_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>(byte << 1 | bits[8 * i + j]);
    seg[i] = byte;
  }
  for (uint32_t m = 0; m < 5; ++m) seg[80 * m + 3] = static_cast<uint8_t>(mb[m].sta << 4 | mb[m].qno);
  return true;
}

// Content of macroblock m of segment k of DIF sequence i.
using MacroblockSource = std::function<MacroblockSpec(uint32_t i, uint32_t k, uint32_t m)>;

// A whole frame with the DIF framing of IEC 61834-2: header (DSF, APT),
// subcode, VAUX and audio blocks with their IDs and empty packs, and the
// video segments from `source`. Returns an empty vector when a segment's
// bits do not fit.
inline std::vector<uint8_t> BuildFrame(bool is625_50, uint32_t apt, const MacroblockSource& source) {
  const uint32_t n = is625_50 ? 12 : 10;
  std::vector<uint8_t> frame(12000 * n, 0xFF);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* seq = frame.data() + 12000 * i;
    auto id = [&](uint32_t block, uint8_t b0, uint32_t dbn) {
      uint8_t* p = seq + 80 * block;
      p[0] = b0;
      p[1] = static_cast<uint8_t>(i << 4 | 0x07);
      p[2] = static_cast<uint8_t>(dbn);
    };
    id(0, 0x1F, 0);
    seq[3] = is625_50 ? 0xBF : 0x3F;
    seq[4] = static_cast<uint8_t>(0xF8 | apt);
    for (int j = 5; j < 8; ++j) seq[j] = static_cast<uint8_t>(0x78 | apt);
    id(1, 0x3F, 0);
    id(2, 0x3F, 1);
    for (uint32_t v = 0; v < 3; ++v) id(3 + v, 0x56, v);
    for (uint32_t a = 0; a < 9; ++a) id(6 + 16 * a, 0x76, a);
    for (uint32_t k = 0; k < 27; ++k) {
      MacroblockSpec mb[5];
      for (uint32_t m = 0; m < 5; ++m) mb[m] = source(i, k, m);
      uint8_t* first = seq + 80 * (7 + 5 * k + k / 3);
      if (!PackSegment(mb, first)) return {};
      for (uint32_t m = 0; m < 5; ++m) {
        const uint32_t b = 5 * k + m;
        uint8_t* p = first + 80 * m;
        p[0] = 0x96;
        p[1] = static_cast<uint8_t>(i << 4 | 0x07);
        p[2] = static_cast<uint8_t>(b);
      }
    }
  }
  return frame;
}

// Inverse weight 1/W of position (row v, column h) from the weighting
// formulas, for checking the decoder's fixed-point tables.
inline double InverseWeight(bool is248, uint32_t v, uint32_t h) {
  const double pi = 3.14159265358979323846;
  auto cs = [&](int m) { return std::cos(m * pi / 16); };
  const double w[8] = {1.0,
                       cs(4) / (4 * cs(7) * cs(2)),
                       cs(4) / (2 * cs(6)),
                       1 / (2 * cs(5)),
                       7.0 / 8,
                       cs(4) / cs(3),
                       cs(4) / cs(2),
                       cs(4) / cs(1)};
  if (v == 0 && h == 0) return 4.0;
  const double wv = is248 ? w[2 * (v % 4)] : w[v];
  return 2.0 / (w[h] * wv);
}

}  // namespace qel::test::video

#endif  // QEL_TESTS_DVENGINE_VIDEO_TEST_ENCODER_H
