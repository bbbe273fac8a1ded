// GetIndexReport as a host sees it: files whose index is sound, missing,
// damaged or short, each opened through the factory, and what the report
// says of how their chunks were found.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace {

using qel::test::AviBuilder;
using qel::test::AviBuildInfo;
using qel::test::AviLayout;

struct Expected {
  int fileIndexKind;
  unsigned int fileIndexUsed, movieDataWalked;
  unsigned int videoEntriesDropped, audioEntriesDropped;
  unsigned int videoChunksFound, audioChunksFound;
  unsigned int cutShort;
  long long bytesCrossed;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{kind " << e.fileIndexKind << ", used " << e.fileIndexUsed << ", walked " << e.movieDataWalked
             << ", dropped " << e.videoEntriesDropped << "/" << e.audioEntriesDropped << ", found "
             << e.videoChunksFound << "/" << e.audioChunksFound << ", cut " << e.cutShort << ", crossed "
             << e.bytesCrossed << "}";
}

bool operator==(const Expected& a, const Expected& b) {
  return a.fileIndexKind == b.fileIndexKind && a.fileIndexUsed == b.fileIndexUsed &&
         a.movieDataWalked == b.movieDataWalked && a.videoEntriesDropped == b.videoEntriesDropped &&
         a.audioEntriesDropped == b.audioEntriesDropped && a.videoChunksFound == b.videoChunksFound &&
         a.audioChunksFound == b.audioChunksFound && a.cutShort == b.cutShort && a.bytesCrossed == b.bytesCrossed;
}

Expected Reported(const QEL_INDEX_REPORT& r) {
  return {r.fileIndexKind,       r.fileIndexUsed,    r.movieDataWalked, r.videoEntriesDropped, r.audioEntriesDropped,
          r.videoChunksFound,    r.audioChunksFound, r.cutShort,        static_cast<long long>(r.bytesCrossed)};
}

std::vector<uint8_t> Built(const AviLayout& layout, AviBuildInfo* info = nullptr) {
  return AviBuilder(layout).Build(info);
}

std::vector<uint8_t> SoundOpenDml() {
  AviLayout layout;
  layout.writeOpenDml = true;
  layout.framesPerRiff = 2;
  return Built(layout);
}

// A capture of `frames` frames (OpenDML with 4 to a RIFF chunk, or idx1)
// cut 100 bytes into frame `cutInside`.
std::vector<uint8_t> CaptureCutShort(uint32_t frames, bool openDml, uint32_t cutInside) {
  AviLayout layout;
  layout.frameCount = frames;
  layout.writeOpenDml = openDml;
  layout.framesPerRiff = openDml ? 4 : 0;
  AviBuildInfo info;
  std::vector<uint8_t> bytes = Built(layout, &info);
  bytes.resize(info.framePositions[cutInside] + 100);
  return bytes;
}

std::vector<uint8_t> NoIndexWithGarbage() {
  AviLayout layout;
  layout.frameCount = 6;
  layout.writeIdx1 = false;
  layout.garbageBeforeFrames = {{2, 1000}};
  return Built(layout);
}

// Index entries of frame 1 (idx1 entry 2: frames and audio chunks
// alternate) that are wrong: one past the end of the file, with good entries
// after it, or one at frame 0's chunk, which overlaps it: either way the
// index is damaged and the movie data read instead.
std::vector<uint8_t> WrongEntryOfFrame1(bool pastTheEnd) {
  AviLayout layout;
  AviBuildInfo info;
  std::vector<uint8_t> bytes = Built(layout, &info);
  const uint64_t entry = info.idx1Position + 8 + 16 * 2;
  const uint64_t frame0 = info.idx1Position + 8;
  qel::test::PutLe32(bytes, entry + 8, pastTheEnd ? 0x7FFFFFF0u : qel::test::GetLe32(bytes, frame0 + 8));
  return bytes;
}

TEST(HostIndexReport, SaysHowTheChunksOfEachFileWereFound) {
  qel::test::TempDir dir("qel-host-index");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Expected expected;
  };
  // A sound index is used as it stands; the walk only looks past its last
  // chunk and finds nothing.
  const Case cases[] = {
      {"sound idx1", Built(AviLayout{}), {DVAVI_INDEX_IDX1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"sound OpenDML", SoundOpenDml(), {DVAVI_INDEX_OPENDML, 1, 1, 0, 0, 0, 0, 0, 0}},
      // Before its idx1 chunk, four frames and their audio chunks complete.
      {"cut before its index", CaptureCutShort(6, false, 4), {DVAVI_INDEX_NONE, 0, 1, 0, 0, 4, 4, 1, 0}},
      // In the third RIFF chunk, whose standard index was never written:
      // frames 8 and 9 and their audio found.
      {"OpenDML cut in a later RIFF chunk", CaptureCutShort(12, true, 10),
       {DVAVI_INDEX_OPENDML, 1, 1, 0, 0, 2, 2, 1, 0}},
      {"no index, garbage crossed", NoIndexWithGarbage(), {DVAVI_INDEX_NONE, 0, 1, 0, 0, 6, 6, 0, 1000}},
      {"damaged: an entry past the end", WrongEntryOfFrame1(true), {DVAVI_INDEX_IDX1, 0, 1, 1, 0, 4, 4, 0, 0}},
      {"damaged: two entries overlap", WrongEntryOfFrame1(false), {DVAVI_INDEX_IDX1, 0, 1, 0, 0, 4, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = dir.File("file.avi");
    ASSERT_TRUE(qel::test::WriteBytes(path, c.bytes));
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    CQelDvAviDecode* decoder = nullptr;
    ASSERT_EQ(QelCreateDvAviDecode(&decoder, qel::test::Wide(path).c_str(), mode), DVAVI_OK);
    QEL_INDEX_REPORT report;
    std::memset(&report, 0xA5, sizeof report);  // every field must be written
    ASSERT_EQ(decoder->GetIndexReport(&report), DVAVI_OK);
    EXPECT_EQ(Reported(report), c.expected);
    EXPECT_EQ(decoder->GetIndexType(), report.fileIndexUsed ? report.fileIndexKind : DVAVI_INDEX_NONE);
    // The report is the open's: a closed handle and the description leave it.
    decoder->CloseFileHandle();
    QEL_MEDIA_INFO* info = nullptr;
    EXPECT_EQ(decoder->GetMediaInfo(&info), DVAVI_OK);
    decoder->ReleaseMediaInfo(info);
    QEL_INDEX_REPORT again{};
    ASSERT_EQ(decoder->GetIndexReport(&again), DVAVI_OK);
    EXPECT_EQ(Reported(again), c.expected);
    EXPECT_EQ(decoder->GetIndexReport(nullptr), DVAVI_E_FAIL);
    decoder->Release();
  }
}

TEST(HostIndexReport, RawDvStreamHasNoIndexAndWalksNothing) {
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  CQelDvAviDecode* decoder = nullptr;
  const std::wstring path = qel::test::Wide(std::string(QEL_TEST_DATA_DIR) + "/pal-420-48k.dv");
  ASSERT_EQ(QelCreateDvAviDecode(&decoder, path.c_str(), mode), DVAVI_OK);
  QEL_INDEX_REPORT report;
  std::memset(&report, 0xA5, sizeof report);
  ASSERT_EQ(decoder->GetIndexReport(&report), DVAVI_OK);
  EXPECT_EQ(Reported(report), (Expected{DVAVI_INDEX_NONE, 0, 0, 0, 0, 0, 0, 0, 0}));
  decoder->Release();
}

}  // namespace
