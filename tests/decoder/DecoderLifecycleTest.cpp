// The decoder object's own operations: the factory and its open sequence,
// the file handle slots, buffer release and the index kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/OpenFiles.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = QEL_TEST_DATA_DIR;

// A decoder that is released when the test ends.
struct Decoder {
  CQelDvAviDecode* p = nullptr;
  ~Decoder() {
    if (p) p->Release();
  }
  CQelDvAviDecode* operator->() const { return p; }
};

unsigned int Create(Decoder& d, const fs::path& path, unsigned char modeByte = 0) {
  QEL_OPEN_MODE mode = {modeByte, {0, 0, 0}};
  return QelCreateDvAviDecode(&d.p, path.wstring().c_str(), mode);
}

// Describes the file so that frame requests know the stored frame size.
void Describe(CQelDvAviDecode* decoder) {
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(decoder->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  decoder->ReleaseMediaInfo(info);
}

TEST(DecoderOpen, ModeByteOneIsRefusedAnyOtherAccepted) {
  for (unsigned char modeByte : {0, 2, 0x81, 0xFF}) {
    Decoder d;
    EXPECT_EQ(Create(d, kData / "pal-type2.avi", modeByte), DVAVI_OK) << int(modeByte);
    EXPECT_NE(d.p, nullptr);
  }
  Decoder refused;
  refused.p = reinterpret_cast<CQelDvAviDecode*>(0x10);
  EXPECT_EQ(Create(refused, kData / "pal-type2.avi", 1), DVAVI_E_OPEN);
  EXPECT_EQ(refused.p, nullptr);
}

TEST(DecoderOpen, FailuresLeaveNoObject) {
  struct Case {
    const char* what;
    fs::path path;
    unsigned int result;
  };
  const Case cases[] = {
      {"missing file", kData / "no-such-file.avi", DVAVI_E_OPEN},
      {"missing folder", kData / "no-such-folder" / "x.avi", DVAVI_E_OPEN},
      {"a file that is no AVI", kData / "README.md", DVAVI_E_READ},
      {"a folder", kData, DVAVI_E_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder d;
    d.p = reinterpret_cast<CQelDvAviDecode*>(0x10);
    const unsigned int result = Create(d, c.path);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(d.p, nullptr);
    d.p = nullptr;
  }
}

TEST(DecoderOpen, NullOutIsSafe) {
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  EXPECT_EQ(QelCreateDvAviDecode(nullptr, (kData / "missing.avi").wstring().c_str(), mode), DVAVI_E_OPEN);
  EXPECT_EQ(QelCreateDvAviDecode(nullptr, nullptr, mode), DVAVI_E_OPEN);
}

// A file that opens, with no place for the object, used to report success
// and leave the decoder and its file handle behind. The same count and
// probe see the handle of a decoder that is kept, so they do see one. The
// file is a copy of this test's own: the Windows probe sees the handles of
// every process, and other test programs read the fixture at the same time.
TEST(DecoderOpen, NullOutForAFileThatOpensIsAFailureAndLeavesNothingOpen) {
  qel::test::TempDir dir("qel-decoder-open");
  const fs::path file = dir.File("own.avi");
  ASSERT_TRUE(qel::test::WriteBytes(file, qel::test::ReadBytes(kData / "pal-type2.avi")));
  ASSERT_FALSE(qel::test::IsFileOpen(file));
  const int before = qel::test::OpenDescriptors();
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  EXPECT_EQ(QelCreateDvAviDecode(nullptr, file.wstring().c_str(), mode), DVAVI_E_FAIL);
  EXPECT_EQ(qel::test::OpenDescriptors(), before);
  EXPECT_FALSE(qel::test::IsFileOpen(file));

  {
    Decoder kept;
    ASSERT_EQ(Create(kept, file), DVAVI_OK);
    EXPECT_TRUE(qel::test::IsFileOpen(file));
    if (before >= 0) {
      EXPECT_GT(qel::test::OpenDescriptors(), before);
    }
  }
  EXPECT_EQ(qel::test::OpenDescriptors(), before);
  EXPECT_FALSE(qel::test::IsFileOpen(file));
}

TEST(DecoderOpen, RelativePathIsQualifiedBeforeTheReaderOpensIt) {
  const fs::path before = fs::current_path();
  fs::current_path(kData);
  Decoder direct, dotted;
  const unsigned int r1 = Create(direct, "pal-type2.avi");
  const unsigned int r2 = Create(dotted, fs::path(".") / ".." / kData.filename() / "." / "pal-type2.avi");
  fs::current_path(before);
  ASSERT_EQ(r1, DVAVI_OK);
  ASSERT_EQ(r2, DVAVI_OK);
  // The qualified path outlives the working directory: a scene scan opens
  // it again later from anywhere.
  Describe(direct.p);
  std::vector<unsigned char> frame(DVENGINE_FRAME_SIZE_625);
  EXPECT_EQ(direct->GetRawFrame(0, frame.data()), DVAVI_OK);
}

TEST(DecoderHandle, CloseAndReopen) {
  Decoder d;
  ASSERT_EQ(Create(d, kData / "pal-type2.avi"), DVAVI_OK);
  Describe(d.p);
  std::vector<unsigned char> first(DVENGINE_FRAME_SIZE_625), again(DVENGINE_FRAME_SIZE_625, 0xAA);
  ASSERT_EQ(d->GetRawFrame(1, first.data()), DVAVI_OK);

  // Opening an open handle succeeds and changes nothing.
  EXPECT_EQ(d->OpenFileHandle(), DVAVI_OK);
  d->CloseFileHandle();
  d->CloseFileHandle();  // harmless
  EXPECT_EQ(d->GetRawFrame(1, again.data()), DVAVI_E_READ);
  unsigned int size = DVENGINE_FRAME_SIZE_625, format = 7;
  EXPECT_EQ(d->GetVideoFrame(1, again.data(), &size, &format, 0), DVAVI_E_FRAMEREAD);

  EXPECT_EQ(d->OpenFileHandle(), DVAVI_OK);
  ASSERT_EQ(d->GetRawFrame(1, again.data()), DVAVI_OK);
  EXPECT_EQ(first, again);
}

TEST(DecoderBuffers, ReleaseBuffersNeverFailsAndFramesStillDecode) {
  Decoder d;
  ASSERT_EQ(Create(d, kData / "pal-type2.avi"), DVAVI_OK);
  Describe(d.p);

  std::vector<unsigned char> before(DVENGINE_FRAME_SIZE_625), after(DVENGINE_FRAME_SIZE_625);
  unsigned int size = DVENGINE_FRAME_SIZE_625, format = 7;
  ASSERT_EQ(d->GetVideoFrame(2, before.data(), &size, &format, 0), DVAVI_OK);

  const struct {
    unsigned int which;
    int release;
  } calls[] = {{0, 0}, {1, 0}, {7, 1}, {3, 1}, {1, 1}, {2, 1}, {0, 1}, {1, 2}, {0, -1}};
  for (const auto& c : calls) {
    EXPECT_EQ(d->ReleaseBuffers(c.which, c.release), DVAVI_OK) << c.which << "," << c.release;
    size = DVENGINE_FRAME_SIZE_625;
    format = 7;
    ASSERT_EQ(d->GetVideoFrame(2, after.data(), &size, &format, 0), DVAVI_OK);
    EXPECT_EQ(before, after);
  }
}

TEST(DecoderIndex, KindFollowsTheFilesIndex) {
  // ffmpeg writes its OpenDML indexes only once a file outgrows one RIFF
  // chunk; a short file carries idx1 alone.
  Decoder ffmpegFile;
  ASSERT_EQ(Create(ffmpegFile, kData / "pal-type2.avi"), DVAVI_OK);
  EXPECT_EQ(ffmpegFile->GetIndexType(), 1);

  qel::test::TempDir dir("qel-decoder");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    const char* what;
    qel::test::AviKind kind;
    bool openDml;
    int expected;
  };
  const Case cases[] = {
      {"type 1 with idx1 only", qel::test::AviKind::Type1, false, 1},
      {"type 2 with idx1 only", qel::test::AviKind::Type2, false, 1},
      {"type 1 with OpenDML indexes", qel::test::AviKind::Type1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qel::test::AviLayout layout;
    layout.kind = c.kind;
    layout.writeOpenDml = c.openDml;
    const fs::path path = dir.File(std::string(c.what) + ".avi");
    ASSERT_TRUE(qel::test::AviBuilder(layout).WriteToFile(qel::test::Wide(path)));
    Decoder d;
    ASSERT_EQ(Create(d, path), DVAVI_OK);
    EXPECT_EQ(d->GetIndexType(), c.expected);
  }
}

}  // namespace
