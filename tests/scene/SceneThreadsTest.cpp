// Scene detection beside a busy host, with the real codec: the host decodes
// pictures and audio on its own thread while scans run on the same codec
// instance, and decoders are started, stopped and released many times.
// Meant to run under ThreadSanitizer and AddressSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "QelDvAviDecode.h"
#include "scene/SceneFiles.h"
#include "scene/SceneRecorder.h"

namespace qel::test {
namespace {

constexpr uint32_t kCopies = 10;               // of the 20-frame fixture
constexpr uint32_t kFrames = 20 * kCopies;     // cuts every 4 frames (at 20, 40, ... a new recording)
constexpr unsigned int kRgb24 = 3;             // the codec's 24-bit RGB, top-down
constexpr uint32_t kPictureBytes = 720 * 480 * 3;
constexpr uint32_t kAudioChunk = 1000;         // samples per audio request

struct DecoderDeleter {
  void operator()(CQelDvAviDecode* d) const { d->Release(); }
};
using DecoderPtr = std::unique_ptr<CQelDvAviDecode, DecoderDeleter>;

DecoderPtr OpenDescribed(const std::filesystem::path& path) {
  CQelDvAviDecode* d = nullptr;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  if (QelCreateDvAviDecode(&d, Wide(path).c_str(), mode) != DVAVI_OK) return nullptr;
  DecoderPtr decoder(d);
  QEL_MEDIA_INFO* info = nullptr;
  if (decoder->GetMediaInfo(&info) != DVAVI_OK) return nullptr;
  decoder->ReleaseMediaInfo(info);
  return decoder;
}

std::vector<int64_t> EveryFourth() {
  std::vector<int64_t> scenes;
  for (int64_t i = 0; i < kFrames; i += 4) scenes.push_back(i);
  return scenes;
}

std::vector<int64_t> SceneList(CQelDvAviDecode* d) {
  const qel::vector<__int64>& list = d->GetSceneDetectInfo()->sceneList;
  return std::vector<int64_t>(list.m_pData, list.m_pData + list.m_size);
}

std::vector<uint8_t> Picture(CQelDvAviDecode* d, int64_t frame) {
  std::vector<uint8_t> picture(kPictureBytes);
  unsigned int size = kPictureBytes;
  unsigned int format = kRgb24;
  if (d->GetVideoFrame(frame, picture.data(), &size, &format, 0) != DVAVI_OK) picture.clear();
  return picture;
}

std::vector<uint8_t> Audio(CQelDvAviDecode* d, int64_t start) {
  std::vector<uint8_t> pcm(kAudioChunk * 4);
  unsigned int count = kAudioChunk;
  unsigned int size = static_cast<unsigned int>(pcm.size());
  if (d->GetAudio(start, &count, pcm.data(), &size, 2, 0, 1) != DVAVI_OK) return {};
  pcm.resize(size);
  return pcm;
}

class SceneThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = MakeType1Avi(m_dir, "ntsc-scenes.dv", true, kCopies);
    ASSERT_FALSE(m_path.empty());
  }
  TempDir m_dir{"qel-scene-threads"};
  std::filesystem::path m_path;
};

TEST_F(SceneThreads, HostDecodesPicturesAndAudioWhileScansRun) {
  DecoderPtr d = OpenDescribed(m_path);
  ASSERT_TRUE(d);
  // What the host gets with nothing else running; the file repeats its 20
  // frames, so frame i shows what frame i % 20 shows.
  std::vector<std::vector<uint8_t>> pictures;
  for (int64_t i = 0; i < 20; ++i) {
    pictures.push_back(Picture(d.get(), i));
    ASSERT_EQ(pictures.back().size(), kPictureBytes) << i;
  }
  std::vector<std::vector<uint8_t>> audio;
  for (int64_t k = 0; k < 40; ++k) {
    audio.push_back(Audio(d.get(), k * kAudioChunk));
    ASSERT_EQ(audio.back().size(), kAudioChunk * 4u) << k;
  }

  SceneRecorder recorder;
  uint32_t decodedDuringScans = 0;
  for (uint32_t run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    // Another sensitivity each run: every run scans (none is replayed).
    ASSERT_EQ(d->StartSceneDetect(0, kFrames - 1, 1 + run, &recorder, THREAD_PRIORITY_NORMAL), DVAVI_OK);
    for (uint32_t j = 0; recorder.Ends() < run + 1; ++j) {
      const bool scanning = d->IsSceneDetecting();
      ASSERT_EQ(Picture(d.get(), (j * 7) % kFrames), pictures[(j * 7) % 20]) << "picture " << j;
      ASSERT_EQ(Audio(d.get(), (j % 40) * kAudioChunk), audio[j % 40]) << "audio " << j;
      if (scanning) ++decodedDuringScans;
    }
    ASSERT_TRUE(recorder.WaitForEnds(run + 1));
    EXPECT_EQ(recorder.Outcome(), SCENE_DONE);
    EXPECT_EQ(SceneList(d.get()), EveryFourth());
    recorder.Clear();
  }
  // The runs overlapped the host's work (a scan of 200 frames outlasts a
  // picture decode).
  EXPECT_GT(decodedDuringScans, 0u);
}

// Starts that are stopped at once, stopped later, released while running,
// restarted the moment the previous run stops detecting, or left to finish:
// every run ends with one truthful end notification, and no thread stays.
TEST_F(SceneThreads, StartStopReleaseCyclesLeaveNothingBehind) {
  SceneRecorder recorder;  // outlives every decoder and every run
  size_t started = 0;
  const int baseline = ThreadsOfProcess();
  for (uint32_t cycle = 0; cycle < 40; ++cycle) {
    SCOPED_TRACE(cycle);
    DecoderPtr d = OpenDescribed(m_path);
    ASSERT_TRUE(d);
    const uint32_t sensitivity = 1 + cycle % 9;
    ASSERT_EQ(d->StartSceneDetect(0, kFrames - 1, sensitivity, &recorder, THREAD_PRIORITY_BELOW_NORMAL), DVAVI_OK);
    ++started;
    switch (cycle % 5) {
      case 0:  // stopped at once
        d->StopSceneDetect();
        break;
      case 1:  // stopped once progress shows
        while (recorder.Progress().empty() && recorder.Ends() < started) std::this_thread::yield();
        d->StopSceneDetect();
        break;
      case 2:  // released while running
        d.reset();
        break;
      case 3: {  // stopped, and started again as soon as it stops detecting
        d->StopSceneDetect();
        while (d->IsSceneDetecting()) std::this_thread::yield();
        ASSERT_EQ(d->StartSceneDetect(0, kFrames - 1, 10 - sensitivity, &recorder, 0), DVAVI_OK);
        ++started;
        break;
      }
      default:  // runs to its end
        break;
    }
    ASSERT_TRUE(recorder.WaitForEnds(started));
    const uint32_t outcome = recorder.Outcome();
    if (d) {
      EXPECT_FALSE(d->IsSceneDetecting());
      // A stop may come after the last frame: then the run is complete.
      if (outcome == SCENE_DONE) {
        EXPECT_EQ(SceneList(d.get()), EveryFourth());
      } else {
        EXPECT_EQ(outcome, SCENE_STOPPED);
        EXPECT_TRUE(SceneList(d.get()).empty());
      }
    } else {
      EXPECT_TRUE(outcome == SCENE_DONE || outcome == SCENE_STOPPED) << outcome;
    }
    if (cycle % 5 == 4) {
      EXPECT_EQ(outcome, SCENE_DONE);
    }
    EXPECT_TRUE(recorder.Errors().empty());
    recorder.Clear();
  }
  // Watchers end just after their end notification: give them a moment.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ThreadsOfProcess() > baseline && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(ThreadsOfProcess(), baseline);
}

}  // namespace
}  // namespace qel::test
