// Raw DV streams framed by their DIF headers: each case a stream built from
// the fixtures' frames with one fault, and the frames the recording must
// serve (each the bytes of a source frame, whole or cut) and what its index
// report says was skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "rawdv/CRawDvRecording.h"
#include "rawdv/RawDvStream.h"
#include "recording/ByteSource.h"
#include "recording/OpenRecording.h"
#include "support/TempFile.h"

namespace {

using qel::recording::IStoredRecording;
using qel::recording::RecordingOpen;

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const char* name) {
  return qel::test::ReadBytes(std::filesystem::path(QEL_TEST_DATA_DIR) / name);
}

// Frame i of a raw DV fixture of frames of `size` bytes (taken round).
Bytes FrameOf(const Bytes& raw, uint32_t size, uint32_t i) {
  const size_t frames = raw.size() / size;
  const uint8_t* at = raw.data() + (i % frames) * size;
  return Bytes(at, at + size);
}

// A stream as the test builds it, and the frames it holds in order, each as
// the recording must serve it.
struct Stream {
  Bytes bytes;
  std::vector<Bytes> frames;
  void Append(const Bytes& frame) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    frames.push_back(frame);
  }
  void AppendOther(const Bytes& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
};

struct Expected {
  uint32_t frameBytes;  // ChunkBytes: frame 0's system
  uint32_t framesCut;
  uint32_t framesDropped;
  uint64_t bytesSkipped;
  uint64_t trailingBytes;
};

void ExpectServes(const Stream& s, const Expected& e) {
  std::unique_ptr<IStoredRecording> r;
  ASSERT_EQ(qel::recording::OpenRecordingInMemory(s.bytes.data(), s.bytes.size(), &r), RecordingOpen::Opened);
  ASSERT_EQ(r->Count(), s.frames.size());
  EXPECT_EQ(r->ChunkBytes(), e.frameBytes);
  for (uint32_t i = 0; i < r->Count(); ++i) {
    Bytes got(DVENGINE_FRAME_SIZE_625, 0xEE);
    uint32_t stored = 0;
    ASSERT_TRUE(r->Read(i, got.data(), DVENGINE_FRAME_SIZE_625, 0, &stored)) << i;
    ASSERT_EQ(stored, s.frames[i].size()) << i;
    EXPECT_EQ(0, std::memcmp(got.data(), s.frames[i].data(), stored)) << i;
    // A frame is whole only when it is stored whole.
    EXPECT_EQ(r->Read(i, got.data(), DVENGINE_FRAME_SIZE_625, DVENGINE_FRAME_SIZE_525, &stored),
              s.frames[i].size() >= DVENGINE_FRAME_SIZE_525) << i;
  }
  const qel::recording::RECORDING_INDEX_REPORT report = r->IndexReport();
  EXPECT_EQ(report.framesCut, e.framesCut);
  EXPECT_EQ(report.framesDropped, e.framesDropped);
  EXPECT_EQ(report.bytesCrossed, e.bytesSkipped);
  EXPECT_EQ(report.trailingBytes, e.trailingBytes);
  EXPECT_EQ(report.cutShort, e.trailingBytes != 0);
  EXPECT_EQ(report.fileIndexKind, qel::recording::kRecordingIndexNone);
  EXPECT_FALSE(report.movieDataWalked);
}

constexpr uint32_t k525 = DVENGINE_FRAME_SIZE_525;
constexpr uint32_t k625 = DVENGINE_FRAME_SIZE_625;

class RawDvFraming : public testing::Test {
 protected:
  const Bytes pal = Fixture("pal-420-48k.dv");
  const Bytes ntsc = Fixture("ntsc-411-48k.dv");
  Bytes Pal(uint32_t i) const { return FrameOf(pal, k625, i); }
  Bytes Ntsc(uint32_t i) const { return FrameOf(ntsc, k525, i); }
};

TEST_F(RawDvFraming, AStreamThatSwitchesFrom625To525ServesEveryFrameInItsSystem) {
  Stream s;
  for (uint32_t i = 0; i < 9; ++i) s.Append(Pal(i));
  for (uint32_t i = 0; i < 10; ++i) s.Append(Ntsc(i));
  ExpectServes(s, {k625, 0, 0, 0, 0});
}

TEST_F(RawDvFraming, InsertedBytesAfterAFrameAreSkippedAndTheFramesAfterThemServed) {
  for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0x5A}, uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(fill));
    Stream s;
    s.Append(Pal(0));
    s.Append(Pal(1));
    s.AppendOther(Bytes(80, fill));
    for (uint32_t i = 2; i < 6; ++i) s.Append(Pal(i));
    ExpectServes(s, {k625, 0, 0, 80, 0});
  }
}

TEST_F(RawDvFraming, FramePlacesWithoutAHeaderStayFramesSoTheFramesAfterThemKeepTheirNumbers) {
  // A dropout a capture wrote as zeros, or blocks garbled from the first:
  // whole frames' places between two frames are served as the bytes there
  // (decoded as concealed), as they were when frames were found by
  // arithmetic; bytes of no whole frame between frames are still skipped.
  struct Case {
    const char* name;
    uint32_t places;
    uint8_t fill;
  };
  for (const Case& c : {Case{"one frame of zeros", 1, 0x00}, Case{"three frames of zeros", 3, 0x00},
                        Case{"one frame of other bytes", 1, 0x5A}}) {
    SCOPED_TRACE(c.name);
    Stream s;
    s.Append(Pal(0));
    s.Append(Pal(1));
    for (uint32_t i = 0; i < c.places; ++i) s.Append(Bytes(k625, c.fill));
    for (uint32_t i = 2; i < 5; ++i) s.Append(Pal(i));
    ExpectServes(s, {k625, 0, 0, 0, 0});
  }
  Stream partOfAFrame;
  partOfAFrame.Append(Pal(0));
  partOfAFrame.AppendOther(Bytes(k625 / 2, 0x00));
  for (uint32_t i = 1; i < 4; ++i) partOfAFrame.Append(Pal(i));
  ExpectServes(partOfAFrame, {k625, 0, 0, k625 / 2, 0});
}

TEST_F(RawDvFraming, AFlippedDsfBitInFrameZeroDoesNotReframeTheStream) {
  Stream s;
  Bytes first = Ntsc(0);
  first[3] ^= 0x80;  // says twelve DIF sequences
  s.Append(first);
  for (uint32_t i = 1; i < 10; ++i) s.Append(Ntsc(i));
  ExpectServes(s, {k525, 0, 0, 0, 0});
}

TEST_F(RawDvFraming, TrailingBytesAreReportedAndNoFrameIsMadeOfThem) {
  const Bytes frame = Pal(0);
  struct Case {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"junk", Bytes(1000, 0x33)},
      {"the start of a frame", Bytes(frame.begin(), frame.begin() + 70000)},
      {"a frame less one byte", Bytes(frame.begin(), frame.end() - 1)},
      {"a frame's first blocks", Bytes(frame.begin(), frame.begin() + 100)},
      // Whole frames' places of zeros after the last frame stay bytes: no
      // later frame keeps its number by them, and a file made to its size
      // before a capture ends so.
      {"two frames' places of zeros", Bytes(2 * k625, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    for (uint32_t i = 0; i < 3; ++i) s.Append(Pal(i));
    s.AppendOther(c.tail);
    ExpectServes(s, {k625, 0, 0, 0, c.tail.size()});
  }
}

// Bytes lost inside frame 3 of an NTSC stream, `at` bytes into it: the
// frame keeps what is left of it up to the next frame whose header survives
// (cut, or dropped when less than a DIF sequence is left), and every later
// frame is served from its own place.
TEST_F(RawDvFraming, ADropoutOfAnyLengthCutsOrDropsOneFrameAndLeavesTheRest) {
  constexpr uint32_t kFrames = 8, kHit = 3;
  struct Case {
    uint32_t at;
    uint32_t lost;
  } cases[] = {{1000, 1},     {1000, 79},    {1000, 80},     {1000, 12000}, {1000, 40000},
               {1000, 107999}, {1000, 108001}, {1000, 118999}, {1000, 200000}, {0, 500},
               {5000, 130000}, {119000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << ", lost " << c.lost);
    Bytes whole;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const Bytes f = Ntsc(i);
      whole.insert(whole.end(), f.begin(), f.end());
    }
    const uint64_t from = uint64_t{kHit} * k525 + c.at;
    Stream s;
    s.bytes = whole;
    s.bytes.erase(s.bytes.begin() + from, s.bytes.begin() + from + c.lost);
    for (uint32_t i = 0; i < kHit; ++i) s.frames.push_back(Ntsc(i));
    // The first frame whose start the loss left.
    uint32_t next = kHit + 1;
    while (uint64_t{next} * k525 < from + c.lost) ++next;
    const uint64_t left = c.at + (uint64_t{next} * k525 - from - c.lost);
    Expected e{k525, 0, 0, 0, 0};
    if (c.at == 0) {
      // The frame's header went: its rest lies between frames.
      e.bytesSkipped = left;
    } else if (left >= 12000) {
      s.frames.push_back(Bytes(s.bytes.begin() + kHit * k525, s.bytes.begin() + kHit * k525 + left));
      e.framesCut = 1;
    } else {
      e.framesDropped = 1;
      e.bytesSkipped = left;
    }
    for (uint32_t i = next; i < kFrames; ++i) s.frames.push_back(Ntsc(i));
    ExpectServes(s, e);
  }
}

TEST_F(RawDvFraming, ADropoutOf40000BytesInsideFrame100LeavesTheFramesAfterIt) {
  Stream s;
  for (uint32_t i = 0; i < 100; ++i) s.Append(Pal(i));
  const Bytes hit = Pal(100);
  s.Append(Bytes(hit.begin(), hit.begin() + 50000));
  s.bytes.insert(s.bytes.end(), hit.begin() + 90000, hit.end());
  s.frames.back() = Bytes(hit.begin(), hit.begin() + 50000);
  s.frames.back().insert(s.frames.back().end(), hit.begin() + 90000, hit.end());
  for (uint32_t i = 101; i < 120; ++i) s.Append(Pal(i));
  ExpectServes(s, {k625, 1, 0, 0, 0});
}


TEST_F(RawDvFraming, BytesWithoutAFrameHeaderBeyond8MiBDoNotMakeTheRestOfTheStreamTrailing) {
  // The search for the next frame gave up 8 MiB on and left every later
  // frame as trailing bytes: 60 frames' places of zeros (8.2 MiB) after
  // three frames served 3 frames of 100.
  struct Case {
    const char* name;
    uint32_t places;  // whole frames' places of zeros
    uint32_t odd;     // and bytes of no whole frame after them
  };
  for (const Case& c : {Case{"50 places (7.2 MiB)", 50, 0}, Case{"60 places (8.2 MiB)", 60, 0},
                        Case{"100 places and 80 bytes (13.7 MiB)", 100, 80}}) {
    SCOPED_TRACE(c.name);
    Stream s;
    for (uint32_t i = 0; i < 3; ++i) s.Append(Pal(i));
    if (c.odd == 0) {
      for (uint32_t i = 0; i < c.places; ++i) s.Append(Bytes(k625, 0x00));
    } else {
      s.AppendOther(Bytes(uint64_t{c.places} * k625 + c.odd, 0x00));
    }
    for (uint32_t i = 3; i < 40; ++i) s.Append(Pal(i));
    ExpectServes(s, {k625, 0, 0, c.odd == 0 ? 0 : uint64_t{c.places} * k625 + c.odd, 0});
  }
}

// Counts the bytes read through it.
class CountingSource final : public qel::recording::IByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : m_bytes(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return m_bytes.Size(); }
  uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override {
    const uint32_t n = m_bytes.ReadAt(position, destination, size);
    read += n;
    return n;
  }
  uint64_t read = 0;

 private:
  qel::recording::CMemorySource m_bytes;
};

TEST_F(RawDvFraming, ASearchAfterFakeFrameStartsReadsEachByteAboutOnce) {
  // Each failed frame took a fresh 64 KiB read even where the next start
  // lay 560 bytes on: 117 bytes read for every byte of the stream, 14 s a
  // GiB to refuse it, paid again at every open.
  Bytes fakes(560, 0);  // header, subcode 0 and 1, VAUX 0 to 2 of sequence 0, then a block of zeros
  const uint8_t ids[6][3] = {{0x1F, 0x07, 0}, {0x3F, 0x07, 0}, {0x3F, 0x07, 1},
                             {0x5F, 0x07, 0}, {0x5F, 0x07, 1}, {0x5F, 0x07, 2}};
  for (int b = 0; b < 6; ++b) std::memcpy(fakes.data() + 80 * b, ids[b], 3);
  Bytes unit = fakes;
  while (unit.size() < (2u << 20)) unit.insert(unit.end(), fakes.begin(), fakes.end());
  Bytes hole;  // one frame, 9 MiB of zeros, one frame
  const Bytes frame = Pal(0);
  hole.insert(hole.end(), frame.begin(), frame.end());
  hole.resize(hole.size() + (9u << 20), 0x00);
  hole.insert(hole.end(), frame.begin(), frame.end());
  struct Case {
    const char* name;
    const Bytes& bytes;
    bool isRawDv;
  };
  for (const Case& c : {Case{"fake starts every 560 bytes", unit, false}, Case{"9 MiB of zeros", hole, true}}) {
    SCOPED_TRACE(c.name);
    CountingSource source(c.bytes);
    qel::rawdv::RAW_DV_LAYOUT layout;
    EXPECT_EQ(qel::rawdv::ProbeRawDv(source, &layout), c.isRawDv);
    // The search reads each byte about once; three frame starts of two
    // blocks are read beside it for every fake start.
    EXPECT_LE(source.read, 3 * c.bytes.size());
  }
}

TEST_F(RawDvFraming, AFrameOfTheNewSystemWithoutItsHeaderStaysAFramePlaceAtASystemChange) {
  // Where the stream changed system and the first frame of the new system
  // lost its first blocks, the rest after the frame before was measured in
  // the old system's frames only: skipped, and every later frame numbered
  // one lower.
  struct Case {
    const char* name;
    bool fromPal;    // 625/50 to 525/60, else the other way
    uint32_t lost;   // frames of the new system without their first blocks
  };
  for (const Case& c : {Case{"625/50 to 525/60", true, 1}, Case{"625/50 to 525/60, two frames", true, 2},
                        Case{"525/60 to 625/50", false, 1}}) {
    SCOPED_TRACE(c.name);
    auto before = [&](uint32_t i) { return c.fromPal ? Pal(i) : Ntsc(i); };
    auto after = [&](uint32_t i) { return c.fromPal ? Ntsc(i) : Pal(i); };
    Stream s;
    for (uint32_t i = 0; i < 3; ++i) s.Append(before(i));
    for (uint32_t i = 0; i < c.lost; ++i) {
      Bytes dead = after(i);
      std::memset(dead.data(), 0, 480);
      s.Append(dead);
    }
    for (uint32_t i = c.lost; i < c.lost + 3; ++i) s.Append(after(i));
    ExpectServes(s, {c.fromPal ? k625 : k525, 0, 0, 0, 0});
  }
}

TEST_F(RawDvFraming, AFlippedDsfBitInTheLastFrameKeepsTheFrame) {
  // The frame that ends where the other system's size says was taken only
  // when another frame followed it, not at the end of the file.
  struct Case {
    const char* name;
    bool pal;
    uint32_t flipped;  // of 5 frames
  };
  for (const Case& c : {Case{"525/60, the last frame", false, 4}, Case{"625/50, the last frame", true, 4},
                        Case{"525/60, a frame inside", false, 2}}) {
    SCOPED_TRACE(c.name);
    Stream s;
    for (uint32_t i = 0; i < 5; ++i) {
      Bytes f = c.pal ? Pal(i) : Ntsc(i);
      if (i == c.flipped) f[3] ^= 0x80;
      s.Append(f);
    }
    ExpectServes(s, {c.pal ? k625 : k525, 0, 0, 0, 0});
  }
}

// A raw DV recording on a file, and what it serves of each frame.
class RawDvFile : public RawDvFraming {
 protected:
  qel::test::TempDir m_dir{"qel-rawdv"};
  const std::filesystem::path m_path = m_dir.File("stream.dv");
  std::wstring Path() const { return qel::test::Wide(m_path); }
  void Write(const Bytes& bytes) { ASSERT_TRUE(qel::test::WriteBytes(m_path, bytes)); }
  static Bytes Frames(const Bytes& raw, uint32_t size, uint32_t count) {
    Bytes s;
    for (uint32_t i = 0; i < count; ++i) {
      const Bytes f = FrameOf(raw, size, i);
      s.insert(s.end(), f.begin(), f.end());
    }
    return s;
  }
  // Every frame of r read whole, in order; empty where a read fails.
  static std::vector<Bytes> Served(IStoredRecording& r) {
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < r.Count(); ++i) {
      Bytes got(k625);
      uint32_t stored = 0;
      if (!r.Read(i, got.data(), k625, 0, &stored)) stored = 0;
      got.resize(stored);
      frames.push_back(got);
    }
    return frames;
  }
};

TEST_F(RawDvFile, AFileChangedWhileTheHandleWasReleasedIsNotServedAtTheOldPlaces) {
  // The reopen kept the places found at the open, and served other bytes
  // there when the file was cut or rewritten meanwhile.
  const Bytes original = Frames(ntsc, k525, 8);
  Bytes withLoss = original;  // 80 bytes lost inside frame 2: the frames after it move
  withLoss.erase(withLoss.begin() + 2 * k525 + 5000, withLoss.begin() + 2 * k525 + 5080);
  Bytes grown = original;  // the capture went on
  const Bytes more = Frames(ntsc, k525, 10);
  grown.insert(grown.end(), more.begin() + 8 * k525, more.end());
  Bytes grownByPart = original;
  grownByPart.insert(grownByPart.end(), more.begin() + 8 * k525, more.begin() + 8 * k525 + 5000);
  struct Case {
    const char* name;
    Bytes now;
    bool reopens;
  };
  const Case cases[] = {
      {"unchanged", original, true},
      {"made longer by two frames", grown, true},
      {"made longer by part of a frame", grownByPart, true},
      {"cut by a frame", Frames(ntsc, k525, 7), false},
      {"bytes lost inside a frame", withLoss, false},
      {"rewritten with the other system", Frames(pal, k625, 7), false},
      {"no DV any more, at its size", Bytes(8 * k525, 0x00), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(original);
    qel::rawdv::CRawDvRecording r;
    ASSERT_TRUE(r.Open(Path().c_str()));
    const std::vector<Bytes> served = Served(r);
    r.ReleaseHandle();
    Write(c.now);
    ASSERT_EQ(r.ReopenHandle(), c.reopens);
    EXPECT_EQ(r.Count(), 8u);
    if (c.reopens) {
      EXPECT_EQ(Served(r), served);
    } else {
      // No handle: every read fails until the file holds the frames again.
      EXPECT_EQ(Served(r), std::vector<Bytes>(8));
      Write(original);
      ASSERT_TRUE(r.ReopenHandle());
      EXPECT_EQ(Served(r), served);
    }
  }
}

TEST_F(RawDvFile, AnotherRecordingOfTheStreamServesTheFramesOfTheFirst) {
  // The scene scan opened the stream by its path and framed it again: one
  // header read per frame, and other frames than the decoder's where the
  // file had changed since.
  const Bytes original = Frames(pal, k625, 6);
  Write(original);
  std::unique_ptr<IStoredRecording> first;
  ASSERT_EQ(qel::recording::OpenRecording(Path().c_str(), &first), RecordingOpen::Opened);
  const std::vector<Bytes> served = Served(*first);
  // The file rewritten at its size: 80 bytes gone inside frame 1, 80 more
  // at the end. Framed again, frame 1 is cut and the frames after it move.
  Bytes edited = original;
  edited.erase(edited.begin() + k625 + 9000, edited.begin() + k625 + 9080);
  edited.resize(original.size(), 0x33);
  first->ReleaseHandle();
  Write(edited);
  ASSERT_TRUE(first->ReopenHandle());
  std::unique_ptr<IStoredRecording> framedAgain;
  ASSERT_EQ(qel::recording::OpenRecording(Path().c_str(), &framedAgain), RecordingOpen::Opened);
  ASSERT_NE(Served(*framedAgain), Served(*first));
  framedAgain.reset();  // Windows writes no file a handle reads

  std::unique_ptr<IStoredRecording> again;
  ASSERT_EQ(qel::recording::OpenRecordingAgain(Path().c_str(), *first, &again), RecordingOpen::Opened);
  EXPECT_EQ(again->Kind(), qel::recording::RecordingKind::RawDv);
  EXPECT_EQ(again->Count(), first->Count());
  EXPECT_EQ(Served(*again), Served(*first));
  // Its own handle: the first one's going leaves it reading.
  first->ReleaseHandle();
  EXPECT_EQ(Served(*again)[5], Bytes(edited.begin() + 5 * k625, edited.end()));
  again.reset();

  // Made longer (the capture goes on), it serves the first recording's
  // frames, no more; cut, it is refused as the first one's reopen is.
  Bytes grown = original;
  grown.insert(grown.end(), original.begin(), original.begin() + k625);
  Write(grown);
  ASSERT_EQ(qel::recording::OpenRecordingAgain(Path().c_str(), *first, &again), RecordingOpen::Opened);
  EXPECT_EQ(Served(*again), served);
  again.reset();
  Write(Bytes(original.begin(), original.begin() + 5 * k625));
  EXPECT_EQ(qel::recording::OpenRecordingAgain(Path().c_str(), *first, &again), RecordingOpen::Refused);
  EXPECT_FALSE(again);
  EXPECT_FALSE(first->ReopenHandle());
}

}  // namespace
