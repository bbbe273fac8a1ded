// SceneTestFixture.h - a decoder on a built file of tagged frames with the
// scripted codec installed, and the helpers the scene tests share.
//
// Frame i of the file carries tag i (AviBuilder's default frames), so the
// codec double sees which frames a scan compares. A decoder is described by
// GetMediaInfo, the double describing 625/50 frames, unless a test asks for
// an undescribed one.
#ifndef QEL_TESTS_SCENE_SCENE_TEST_FIXTURE_H
#define QEL_TESTS_SCENE_SCENE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "QelDvEngine.h"
#include "scene/SceneRecorder.h"
#include "support/AviBuilder.h"
#include "QelWin32.h"
#include "support/CodecDoubleDecoder.h"
#include "support/ScriptedDvEngine.h"
#include "support/TempFile.h"

namespace qel::test {

using Pair = std::pair<uint32_t, uint32_t>;

inline std::vector<int64_t> ListOf(const qel::vector<__int64>& list) {
  return std::vector<int64_t>(list.m_pData, list.m_pData + list.m_size);
}

// A point inside the codec double where a scan waits for the test: the
// first call that meets it signals Reached and waits until Release.
class ScanLatch {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_used) return;
    m_used = true;
    m_reached = true;
    m_changed.notify_all();
    // The limit only bounds a broken test.
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
  }
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_reached; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_used = false, m_reached = false, m_released = false;
};

class SceneTest : public ::testing::Test {
 protected:
  // A 625/50 type-2 file of `frames` tagged frames, opened with the double
  // and, unless told, described.
  void Open(uint32_t frames, AviLayout layout = AviLayout{}, bool describe = true) {
    layout.frameCount = frames;
    layout.hasAudio = false;
    m_decoder.Reset(nullptr);  // lets go of the file before it is written again
    ASSERT_TRUE(m_dir.Ok());
    m_path = m_dir.File("scenes.avi");
    ASSERT_TRUE(AviBuilder(layout).WriteToFile(Wide(m_path)));
    uint32_t result = 0;
    m_decoder.Reset(OpenWithCodec(Wide(m_path), &m_engine, &result));
    ASSERT_TRUE(m_decoder) << std::hex << result;
    if (describe) Describe(true);
  }

  // GetMediaInfo with the double describing frames of the system; true when
  // a record came.
  bool Describe(bool is625_50) {
    m_engine.SetFrameInfo(ScriptedDvEngine::MakeFrameInfo(is625_50, 0, 0, 0));
    QEL_MEDIA_INFO* info = nullptr;
    EXPECT_EQ(m_decoder->GetMediaInfo(&info), DVAVI_OK);
    m_decoder->ReleaseMediaInfo(info);
    return info != nullptr;
  }

  // leadingTo[i]: the difference between frames i - 1 and i. A frame
  // compared with a copy of itself gives `same`; any other pair 0xDEAD00,
  // unless set with SetDifferenceFor.
  void Script(std::vector<uint32_t> leadingTo, uint32_t same = 0) {
    m_engine.SetDifferenceScript([leadingTo, same](uint32_t a, uint32_t b) -> uint32_t {
      if (a == b) return same;
      if (a != ScriptedDvEngine::kUntagged && b == a + 1 && b < leadingTo.size()) return leadingTo[b];
      return 0xDEAD00u;
    });
  }

  // Starts a detection on the recorder; every started run is awaited
  // before the recorder goes.
  unsigned int Start(int64_t start, int64_t end, uint32_t sensitivity) {
    const unsigned int result =
        m_decoder->StartSceneDetect(start, end, sensitivity, &m_recorder, THREAD_PRIORITY_NORMAL);
    if (result == DVAVI_OK) ++m_started;
    return result;
  }
  bool WaitForEnd() { return m_recorder.WaitForEnds(m_started); }

  // Starts a detection and waits for its end; the outcome it ended with.
  uint32_t Run(int64_t start, int64_t end, uint32_t sensitivity) {
    m_recorder.Clear();
    m_engine.ResetCalls();
    const unsigned int result = Start(start, end, sensitivity);
    EXPECT_EQ(result, DVAVI_OK);
    if (result != DVAVI_OK) return 0xFFFFFFFFu;
    EXPECT_TRUE(WaitForEnd());
    EXPECT_FALSE(m_decoder->IsSceneDetecting());
    return m_recorder.Outcome();
  }

  std::vector<int64_t> Scenes() { return ListOf(m_decoder->GetSceneDetectInfo()->sceneList); }

  // The list a request gets from the cache of the last completed scan: it
  // is replayed (no frame compared), even with the file handle closed. An
  // empty vector when the request is not answered from the cache.
  std::vector<int64_t> Replayed(int64_t start, int64_t end, uint32_t sensitivity) {
    m_decoder->CloseFileHandle();  // a scan would fail
    const uint32_t outcome = Run(start, end, sensitivity);
    EXPECT_EQ(m_decoder->OpenFileHandle(), DVAVI_OK);
    if (outcome != SCENE_DONE || !Compared().empty()) return {};
    return Scenes();
  }

  // The tags of the frame pairs the scan compared, in order.
  std::vector<Pair> Compared() const {
    std::vector<Pair> pairs;
    for (const auto& call : m_engine.Calls(ScriptedDvEngine::Op::GetFrameDifference)) {
      pairs.emplace_back(call.tag, call.tagB);
    }
    return pairs;
  }

  void TearDown() override {
    // Every run must have ended before the recorder goes.
    if (m_decoder) m_decoder->StopSceneDetect();
    EXPECT_TRUE(WaitForEnd());
    m_decoder.Reset(nullptr);
  }

  // Declared in this order so that the decoder goes first.
  SceneRecorder m_recorder;
  ScriptedDvEngine m_engine;
  TempDir m_dir{"qel-scene"};
  std::filesystem::path m_path;
  ScopedDecoder m_decoder;
  size_t m_started = 0;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SCENE_SCENE_TEST_FIXTURE_H
