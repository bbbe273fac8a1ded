// The control slots and the threads: start results, stop, the order and
// threads of the notifications, and the hand-over between runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "QelDvEngine.h"
#include "scene/SceneTestFixture.h"
#include "scene/SceneThreads.h"

namespace qel::test {
namespace {

class SceneControl : public SceneTest {
 protected:
  // A scan that waits inside the codec at frame `frame` until the latch is
  // released.
  void BlockAt(ScanLatch& latch, uint32_t frame) {
    m_engine.SetDifferenceScript([&latch, frame](uint32_t, uint32_t b) -> uint32_t {
      if (b == frame) latch.Wait();
      return b % 10 == 0 ? 500000u : 1000u;
    });
  }
};

TEST_F(SceneControl, BusyAndNullTargetStartsChangeNothing) {
  Open(50);
  ScanLatch latch;
  BlockAt(latch, 20);
  ASSERT_EQ(Start(0, 49, 5), DVAVI_OK);
  // Right after the start: the new request with an empty list.
  const QEL_SCENE_DETECT_INFO* info = m_decoder->GetSceneDetectInfo();
  EXPECT_EQ(info->startFrame, 0);
  EXPECT_EQ(info->endFrame, 49);
  EXPECT_EQ(info->sensitivity, 5u);
  EXPECT_EQ(info->sceneList.size(), 0u);
  ASSERT_TRUE(latch.WaitReached());
  EXPECT_TRUE(m_decoder->IsSceneDetecting());

  SceneRecorder other;
  EXPECT_EQ(m_decoder->StartSceneDetect(10, 20, 3, &other, 0), DVAVI_E_BUSY);
  EXPECT_EQ(m_decoder->StartSceneDetect(10, 20, 3, nullptr, 0), DVAVI_E_BUSY);
  EXPECT_EQ(info->endFrame, 49);
  EXPECT_EQ(info->sensitivity, 5u);
  latch.Release();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(m_recorder.Outcome(), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{0, 10, 20, 30, 40}));
  EXPECT_TRUE(other.Events().empty());

  EXPECT_EQ(m_decoder->StartSceneDetect(0, 5, 1, nullptr, 0), DVAVI_E_NOTARGET);
  EXPECT_EQ(m_decoder->GetSceneDetectInfo(), info);  // the same record for the decoder's life
  EXPECT_EQ(info->endFrame, 49);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{0, 10, 20, 30, 40}));
  EXPECT_FALSE(m_decoder->IsSceneDetecting());
}

TEST_F(SceneControl, StopWhenIdleChangesNothing) {
  Open(20);
  Script(std::vector<uint32_t>(20, 1000));
  EXPECT_EQ(m_decoder->StopSceneDetect(), DVAVI_OK);
  EXPECT_FALSE(m_decoder->IsSceneDetecting());
  EXPECT_EQ(Run(0, 19, 5), SCENE_DONE);
  EXPECT_EQ(Scenes(), std::vector<int64_t>{0});
}

TEST_F(SceneControl, StopRightAfterTheStart) {
  Open(20);
  for (int i = 0; i < 20; ++i) {
    ScanLatch latch;
    BlockAt(latch, 1);
    m_recorder.Clear();
    ASSERT_EQ(Start(0, 19, 5), DVAVI_OK);
    EXPECT_EQ(m_decoder->StopSceneDetect(), DVAVI_OK);
    latch.Release();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder.Outcome(), SCENE_STOPPED);
    EXPECT_TRUE(Scenes().empty());
    EXPECT_TRUE(m_recorder.Errors().empty());
  }
}

// A worker the watcher releases after a stop ends at once as stopped,
// whatever outcome an earlier run left, and runs nothing of its body.
TEST(SceneWorker, StoppedBeforeItRunsEndsAsStopped) {
  std::atomic<uint32_t> running{0};
  std::atomic<uint32_t> outcome{77};
  int runs = 0;
  qel::scene::RunUnlessStopped([&] { ++runs; }, running, outcome);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(outcome.load(), SCENE_STOPPED);
  running = 1;
  outcome = 77;
  qel::scene::RunUnlessStopped([&] { ++runs; }, running, outcome);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(outcome.load(), 77u) << "the body sets the outcome";
}

TEST_F(SceneControl, DetectingEndsBeforeTheEndNotification) {
  Open(10);
  Script(std::vector<uint32_t>(10, 1000));
  CQelDvAviDecode* d = m_decoder.get();
  std::atomic<int> detectingAtEnd{-1};
  m_recorder.onEvent = [d, &detectingAtEnd](const SceneRecorder::Event& e) {
    if (!e.error && e.id == SCENE_MSG_END) detectingAtEnd = d->IsSceneDetecting() ? 1 : 0;
  };
  ASSERT_EQ(Run(0, 9, 5), SCENE_DONE);
  m_recorder.onEvent = nullptr;
  EXPECT_EQ(detectingAtEnd.load(), 0);
}

// A start that comes while the previous watcher still ends its
// notification thread waits for it: the two never end the same object.
TEST_F(SceneControl, StartWaitsForThePreviousWatcher) {
  Open(10);
  ScanLatch gate;
  std::atomic<bool> first{true};
  m_recorder.onEvent = [&](const SceneRecorder::Event& e) {
    if (!e.error && e.id == SCENE_MSG_START && first.exchange(false)) gate.Wait();
  };
  // Sensitivity 0: the worker ends at once while its start message is held.
  ASSERT_EQ(Start(0, 9, 0), DVAVI_OK);
  ASSERT_TRUE(gate.WaitReached());
  for (int i = 0; i < 60000 && m_decoder->IsSceneDetecting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(m_decoder->IsSceneDetecting());

  std::atomic<bool> returned{false};
  unsigned int second = 0xFFFFFFFFu;
  std::thread host([&] {
    second = m_decoder->StartSceneDetect(0, 9, 0, &m_recorder, 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load()) << "the start went ahead of the ending watcher";
  EXPECT_EQ(m_recorder.Ends(), 0u);
  gate.Release();
  host.join();
  ASSERT_EQ(second, DVAVI_OK);
  ++m_started;
  ASSERT_TRUE(WaitForEnd());
  m_recorder.onEvent = nullptr;
  size_t ends = 0;
  for (const auto& e : m_recorder.Events()) {
    if (!e.error && e.id == SCENE_MSG_END) {
      EXPECT_EQ(e.value, SCENE_DONE);
      ++ends;
    }
  }
  EXPECT_EQ(ends, 2u);
  EXPECT_EQ(Scenes(), std::vector<int64_t>{0});
}

// A host may start the next run, and release the decoder, from inside the
// end notification.
TEST_F(SceneControl, StartAndReleaseFromTheEndNotification) {
  Open(10);
  m_decoder.Reset(nullptr);  // this test's decoder is released by the target
  CQelDvAviDecode* d = OpenWithCodec(Wide(m_path), &m_engine);
  ASSERT_NE(d, nullptr);
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(d->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  d->ReleaseMediaInfo(info);
  Script(std::vector<uint32_t>(10, 1000));
  std::atomic<int> ends{0};
  std::atomic<unsigned int> restart{0xFFFFFFFFu};
  m_recorder.onEvent = [&](const SceneRecorder::Event& e) {
    if (e.error || e.id != SCENE_MSG_END) return;
    if (ends++ == 0) {
      restart = d->StartSceneDetect(0, 9, 6, &m_recorder, THREAD_PRIORITY_BELOW_NORMAL);
    } else {
      d->Release();
    }
  };
  ASSERT_EQ(d->StartSceneDetect(0, 9, 5, &m_recorder, THREAD_PRIORITY_NORMAL), DVAVI_OK);
  m_started += 2;  // and the run started from the notification
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(restart.load(), DVAVI_OK);
  EXPECT_EQ(ends.load(), 2);
  m_recorder.onEvent = nullptr;
}

// The host may ask for the media information while a scan runs: the scan
// keeps the frame size and system it started with, and nothing the new
// description writes is read by its threads (ThreadSanitizer sees a scan
// that still reads the stream).
TEST_F(SceneControl, MediaInfoDuringAScanLeavesTheScanAlone) {
  Open(12);
  Script({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500000, 0});
  ASSERT_EQ(Start(0, 11, 5), DVAVI_OK);
  for (int i = 0; i < 3; ++i) {
    QEL_MEDIA_INFO* info = nullptr;
    EXPECT_EQ(m_decoder->GetMediaInfo(&info), DVAVI_OK);
    m_decoder->ReleaseMediaInfo(info);
  }
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(m_recorder.Outcome(), SCENE_DONE);
  EXPECT_EQ(Scenes(), (std::vector<int64_t>{0, 10}));
}

// Release while a scan runs stops it and waits until its threads have let
// go of the decoder (AddressSanitizer sees a watcher that did not). The scan
// is held inside the codec and let go by another thread once the host is
// in Release; stopped first or not, the run ends as stopped.
TEST_F(SceneControl, ReleaseWhileRunningStopsAndWaits) {
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stopped, then released" : "released while running");
    Open(100);
    ScanLatch latch;
    BlockAt(latch, 30);
    m_recorder.Clear();
    ASSERT_EQ(Start(0, 99, 5), DVAVI_OK);
    ASSERT_TRUE(latch.WaitReached());
    if (stopFirst) m_decoder->StopSceneDetect();
    std::thread releaser([&latch] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      latch.Release();
    });
    m_decoder.Reset(nullptr);  // stops the run and waits until its threads let go
    releaser.join();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder.Outcome(), SCENE_STOPPED);
    EXPECT_TRUE(m_recorder.Errors().empty());
  }
}

}  // namespace
}  // namespace qel::test
