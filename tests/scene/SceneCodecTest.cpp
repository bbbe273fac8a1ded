// The scan with the real codec on the fixture with known hard cuts: picture
// cuts at frames 4, 8 and 12, and at 16 a new recording (the recording time
// jumps an hour) over the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelDvAviDecode.h"
#include "support/TempFile.h"
#include "scene/SceneFiles.h"
#include "scene/SceneRecorder.h"

namespace qel::test {
namespace {

class SceneCodec : public ::testing::Test {
 protected:
  void SetUp() override { OpenDecoder(MakeType1Avi(m_dir, "ntsc-scenes.dv", true)); }
  void OpenDecoder(const std::filesystem::path& path) {
    ASSERT_FALSE(path.empty());
    QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    ASSERT_EQ(QelCreateDvAviDecode(&m_decoder, Wide(path).c_str(), mode), DVAVI_OK);
    QEL_MEDIA_INFO* info = nullptr;
    ASSERT_EQ(m_decoder->GetMediaInfo(&info), DVAVI_OK);
    ASSERT_EQ(info->videoStreams.at(0)->frameCount, 20);
    m_decoder->ReleaseMediaInfo(info);
  }
  void TearDown() override {
    if (m_decoder) m_decoder->Release();
  }

  std::vector<int64_t> Scan(int64_t start, int64_t end, uint32_t sensitivity) {
    m_recorder.Clear();
    EXPECT_EQ(m_decoder->StartSceneDetect(start, end, sensitivity, &m_recorder, THREAD_PRIORITY_NORMAL), DVAVI_OK);
    EXPECT_TRUE(m_recorder.WaitForEnds(++m_runs));
    EXPECT_EQ(m_recorder.Outcome(), SCENE_DONE);
    EXPECT_TRUE(m_recorder.Errors().empty());
    const qel::vector<__int64>& list = m_decoder->GetSceneDetectInfo()->sceneList;
    return std::vector<int64_t>(list.m_pData, list.m_pData + list.m_size);
  }

  TempDir m_dir{"qel-scene-codec"};
  SceneRecorder m_recorder;
  CQelDvAviDecode* m_decoder = nullptr;
  size_t m_runs = 0;
};

TEST_F(SceneCodec, EveryCutAtItsFrameAndNothingElse) {
  for (uint32_t sensitivity = 1; sensitivity <= 9; ++sensitivity) {
    SCOPED_TRACE(sensitivity);
    EXPECT_EQ(Scan(0, 19, sensitivity), (std::vector<int64_t>{0, 4, 8, 12, 16}));
  }
}

TEST_F(SceneCodec, RangesKeepTheCutsInsideThem) {
  struct Case {
    int64_t start, end;
    std::vector<int64_t> scenes;
  };
  const Case cases[] = {
      {2, 13, {2, 4, 8, 12}},
      {4, 19, {4, 8, 12, 16}},
      {3, 19, {3, 8, 12, 16}},   // the cut at 4 is startFrame + 1, never tested
      {9, 30, {9, 12, 16}},      // frames beyond the file repeat the last one
  };
  uint32_t sensitivity = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    // A new sensitivity each time, so that every request is scanned.
    EXPECT_EQ(Scan(c.start, c.end, sensitivity++), c.scenes);
  }
}

// The fixture as the raw DV stream it is.
class SceneCodecRawDv : public SceneCodec {
 protected:
  void SetUp() override {
    m_path = m_dir.File("scenes.dv");
    m_frames = ReadBytes(std::filesystem::path(QEL_TEST_DATA_DIR) / "ntsc-scenes.dv");
    ASSERT_TRUE(WriteBytes(m_path, m_frames));
    OpenDecoder(m_path);
  }
  std::filesystem::path m_path;
  std::vector<uint8_t> m_frames;
};

TEST_F(SceneCodecRawDv, AScanOfAStreamStillBeingWrittenSeesTheDecodersFrames) {
  // The scan framed the stream again by its path: with the capture gone on
  // meanwhile it found cuts at frames the decoder does not have (20, 24, ...
  // of the second copy), beyond frame 19, which repeats to the range's end.
  std::vector<uint8_t> longer = m_frames;
  longer.insert(longer.end(), m_frames.begin(), m_frames.end());
  m_decoder->CloseFileHandle();  // Windows shares the file for reading only
  ASSERT_TRUE(WriteBytes(m_path, longer));
  ASSERT_EQ(m_decoder->OpenFileHandle(), DVAVI_OK);
  EXPECT_EQ(Scan(0, 39, 3), (std::vector<int64_t>{0, 4, 8, 12, 16}));
}

}  // namespace
}  // namespace qel::test
