// Framing a raw DV stream by its DIF headers.
#include "rawdv/RawDvStream.h"

#include <algorithm>

#include "QelDvEngine.h"

namespace qel::rawdv {
namespace {

constexpr uint32_t kDifBlockSize = 80;
constexpr uint8_t kSectionHeader = 0;
constexpr uint8_t kSectionSubcode = 1;
constexpr uint8_t kSectionVaux = 2;

// DIF block ID (IEC 61834-2): ID0 b7..5 section type, ID1 b7..4 sequence
// number, ID2 the block number.
bool HasBlockId(const uint8_t* block, uint8_t section, uint8_t number) {
  return (block[0] >> 5) == section && (block[1] >> 4) == 0 && block[2] == number;
}

// The header and the first subcode block of sequence 0: what a frame is
// taken by where the frame before it ends.
constexpr uint32_t kFrameStartBytes = 2 * kDifBlockSize;
bool IsFrameStart(const uint8_t* b) {
  return HasBlockId(b, kSectionHeader, 0) && HasBlockId(b + kDifBlockSize, kSectionSubcode, 0);
}

// The six blocks every sequence 0 begins with (header, two subcode, three
// VAUX): what a frame is taken by when searched for among other bytes.
constexpr uint32_t kSearchedBytes = 6 * kDifBlockSize;
bool IsSearchedFrameStart(const uint8_t* b) {
  return IsFrameStart(b) && HasBlockId(b + 2 * kDifBlockSize, kSectionSubcode, 1) &&
         HasBlockId(b + 3 * kDifBlockSize, kSectionVaux, 0) && HasBlockId(b + 4 * kDifBlockSize, kSectionVaux, 1) &&
         HasBlockId(b + 5 * kDifBlockSize, kSectionVaux, 2);
}

// Header block byte 3, DSF (b7): 0 ten DIF sequences (525/60), 1 twelve.
uint32_t SizeByDsf(const uint8_t* header) {
  return (header[3] & 0x80) ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
}
uint32_t OtherSize(uint32_t size) {
  return size == DVENGINE_FRAME_SIZE_625 ? DVENGINE_FRAME_SIZE_525 : DVENGINE_FRAME_SIZE_625;
}

// The search's reads: the first small, as the next frame mostly lies a few
// blocks on, then doubling while nothing is found.
constexpr uint32_t kFirstSearchRead = 4u << 10;
constexpr uint32_t kLastSearchRead = 64u << 10;

class CFraming {
 public:
  CFraming(recording::IByteSource& source, RAW_DV_LAYOUT* layout)
      : m_source(source), m_end(source.Size()), m_l(*layout) {}

  bool Run();

 private:
  // A frame starts at p (its first blocks read, or p the end: false).
  bool StartsAt(uint64_t p) {
    uint8_t b[kFrameStartBytes];
    return p < m_end && m_end - p >= kFrameStartBytes && recording::ReadExactly(m_source, p, b, sizeof b) &&
           IsFrameStart(b);
  }
  // Whether a frame may end at p: the end of the file or another frame.
  bool EndsAt(uint64_t p) { return p == m_end || StartsAt(p); }
  // The first position from `from` where a searched frame start lies, up to
  // the end of the file; UINT64_MAX for none, or when a read fails.
  uint64_t Search(uint64_t from);
  // Makes the window hold at least kSearchedBytes from `at`, which lies as
  // many before m_end: the bytes it holds already, else up to `read` bytes
  // read anew. The count held from `at`, 0 when the read fails.
  uint32_t Hold(uint64_t at, uint32_t read);
  void Add(uint64_t offset, uint32_t stride, uint32_t stored);

  recording::IByteSource& m_source;
  const uint64_t m_end;
  RAW_DV_LAYOUT& m_l;
  // The bytes from m_windowAt, m_windowHeld of them: a search goes on where
  // the one before found its frame, mostly inside the bytes it read.
  std::vector<uint8_t> m_window;
  uint64_t m_windowAt = 0;
  uint32_t m_windowHeld = 0;
};

uint32_t CFraming::Hold(uint64_t at, uint32_t read) {
  if (at >= m_windowAt && at - m_windowAt < m_windowHeld && m_windowHeld - (at - m_windowAt) >= kSearchedBytes) {
    return m_windowHeld - static_cast<uint32_t>(at - m_windowAt);
  }
  if (m_window.empty()) m_window.resize(kLastSearchRead);  // once per framing
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(std::min(read, kLastSearchRead), m_end - at));
  m_windowHeld = 0;
  if (!recording::ReadExactly(m_source, at, m_window.data(), want)) return 0;
  m_windowAt = at;
  m_windowHeld = want;
  return want;
}

uint64_t CFraming::Search(uint64_t from) {
  uint32_t read = kFirstSearchRead;
  for (uint64_t at = from; at < m_end && m_end - at >= kSearchedBytes; read = std::min(2 * read, kLastSearchRead)) {
    const uint32_t held = Hold(at, read);
    if (held < kSearchedBytes) return UINT64_MAX;
    const uint8_t* const b = m_window.data() + (at - m_windowAt);
    const uint32_t starts = held - kSearchedBytes + 1;  // positions whose six blocks are held
    for (uint32_t i = 0; i < starts; ++i) {
      // Most bytes fail on the header's or the first subcode block's
      // section type (a run of zeros on the second).
      if (b[i] >> 5 != kSectionHeader || b[i + kDifBlockSize] >> 5 != kSectionSubcode) continue;
      if (IsSearchedFrameStart(b + i)) return at + i;
    }
    at += starts;
  }
  return UINT64_MAX;
}

void CFraming::Add(uint64_t offset, uint32_t stride, uint32_t stored) {
  if (!m_l.runs.empty()) {
    RAW_DV_RUN& r = m_l.runs.back();
    if (r.stored == r.stride && stored == stride && r.stride == stride &&
        r.offset + uint64_t{r.count} * r.stride == offset) {
      ++r.count;
      ++m_l.frameCount;
      return;
    }
  }
  m_l.runs.push_back({offset, m_l.frameCount, 1, stride, stored});
  ++m_l.frameCount;
}

bool CFraming::Run() {
  uint64_t p = 0;
  while (p < m_end && m_l.frameCount < UINT32_MAX) {
    uint8_t header[kFrameStartBytes];
    if (m_end - p < kFrameStartBytes || !recording::ReadExactly(m_source, p, header, sizeof header)) break;
    const uint32_t size = SizeByDsf(header);
    if (m_end - p >= size && EndsAt(p + size)) {  // the fast path: the frame where the DSF says it ends
      Add(p, size, size);
      p += size;
      continue;
    }
    const uint32_t other = OtherSize(size);
    if (m_end - p >= other && EndsAt(p + other)) {  // a DSF bit gone wrong
      Add(p, other, other);
      p += other;
      continue;
    }
    const uint64_t next = Search(p + kFrameStartBytes);
    if (next == UINT64_MAX) {
      // No frame after it that the search finds: the frame whole when the
      // file holds it, the rest trailing bytes.
      if (m_end - p >= size) {
        Add(p, size, size);
        p += size;
      }
      break;
    }
    const uint64_t span = next - p;
    if (span >= size) {  // a whole frame with other bytes after it
      Add(p, size, size);
      const uint64_t rest = span - size;
      // Whole frames' places with no frame header (a dropout written as
      // zeros, say) stay frames, so the frames after them keep their
      // numbers and times; they decode as concealed. They are of the
      // system of the frame before them or, where the stream changes system
      // and the first frame of the new one lost its header, of the other.
      const uint32_t place = rest % size == 0 ? size : rest % other == 0 ? other : 0;
      if (place != 0) {
        for (uint64_t at = p + size; at < next; at += place) Add(at, place, place);
      } else {
        m_l.bytesSkipped += rest;
      }
    } else if (span >= kLeastCutFrame) {
      Add(p, size, static_cast<uint32_t>(span));
      ++m_l.framesCut;
    } else {
      ++m_l.framesDropped;
      m_l.bytesSkipped += span;
    }
    p = next;
  }
  m_l.trailingBytes = m_end - p;
  return m_l.frameCount != 0;
}

}  // namespace

bool ProbeRawDv(recording::IByteSource& source, RAW_DV_LAYOUT* layout) try {
  *layout = RAW_DV_LAYOUT{};
  uint8_t first[kFrameStartBytes];
  if (!recording::ReadExactly(source, 0, first, sizeof first) || !IsFrameStart(first)) return false;
  // Frame 0 must be whole in its own system, as before frames were found
  // one by one; its system is the stream's.
  if (source.Size() < SizeByDsf(first)) return false;
  if (!CFraming(source, layout).Run()) {
    *layout = RAW_DV_LAYOUT{};
    return false;
  }
  layout->frameSize = layout->runs[0].stride;
  return true;
} catch (...) {
  *layout = RAW_DV_LAYOUT{};
  return false;  // memory short
}

bool RawDvFrameStartsAt(recording::IByteSource& source, uint64_t offset) {
  uint8_t b[kFrameStartBytes];
  return recording::ReadExactly(source, offset, b, sizeof b) && IsFrameStart(b);
}

bool FindRawDvFrame(const RAW_DV_LAYOUT& layout, uint32_t frame, uint64_t* offset, uint32_t* stored) {
  if (frame >= layout.frameCount) return false;
  const auto run = std::upper_bound(layout.runs.begin(), layout.runs.end(), frame,
                                    [](uint32_t f, const RAW_DV_RUN& r) { return f < r.firstFrame; }) - 1;
  *offset = run->offset + uint64_t{frame - run->firstFrame} * run->stride;
  *stored = run->stored;
  return true;
}

}  // namespace qel::rawdv
