// A small host of QelDvAviEngine: opens a DV AVI file, prints what it holds,
// decodes the first picture, reads a second of sound and lists the scenes.
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"

// The end of a scene detection, which arrives on a thread of the library.
struct SceneEnd : ISceneChgNotify {
  std::mutex mutex;
  std::condition_variable ended;
  unsigned int outcome = ~0u;
  void Notify(unsigned int id, unsigned int value) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (id == SCENE_MSG_END) outcome = value;
    ended.notify_one();
  }
  void NotifyError(unsigned int) override {}
  unsigned int Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return outcome != ~0u; });
    return outcome;
  }
};

int main(int argc, char** argv) {
  CQelDvAviDecode* decoder = nullptr;
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  QEL_MEDIA_INFO* info = nullptr;
  // Windows hosts with names from a wide command line call QelCreateDvAviDecode.
  if (argc != 2 || QelCreateDvAviDecodeUtf8(&decoder, argv[1], mode) != DVAVI_OK ||
      decoder->GetMediaInfo(&info) != DVAVI_OK || !info) {
    std::cerr << "usage: example_host FILE.avi (a DV AVI file)\n";
    if (decoder) decoder->Release();
    return 1;
  }
  const QEL_VIDEO_INFO video = *info->videoStreams[0];
  std::cout << "video " << video.videoParam1 << " x " << video.videoParam2 << ", " << video.frameCount
            << " frames, " << video.frameRate << "/" << video.frameScale << " frames/s\n";

  unsigned int format = DVVIDEO_FORMAT_BGR24, size = DvVideoPictureSize(format, 0, video.is625_50 != 0);
  std::vector<unsigned char> picture(size);
  unsigned int result = decoder->GetVideoFrame(0, picture.data(), &size, &format, 0);
  std::cout << "frame 0 result " << result << ", " << size << " bytes\n";

  if (!info->audioStreams.empty()) {
    unsigned int count = info->audioStreams[0]->sampleRate, bytes = count * 4u;  // a second of stereo
    std::vector<short> pcm(count * 2u);
    result = decoder->GetAudio(0, &count, pcm.data(), &bytes, 2, 0, 1);
    std::cout << "audio result " << result << ", " << bytes << " bytes\n";
  }
  decoder->ReleaseMediaInfo(info);

  SceneEnd end;
  if (decoder->StartSceneDetect(0, video.frameCount - 1, 5, &end, 0) == DVAVI_OK && end.Wait() == SCENE_DONE) {
    const qel::vector<__int64>& scenes = decoder->GetSceneDetectInfo()->sceneList;
    std::cout << "scenes at";
    for (unsigned int i = 0; i < scenes.size(); ++i) std::cout << " " << scenes[i];
    std::cout << "\n";
  }
  decoder->Release();
  return 0;
}
