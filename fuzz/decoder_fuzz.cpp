// libFuzzer harness over the whole decoder, through the host's interface: the
// input is a whole AVI file. It is opened with the factory; when that
// succeeds the file is described and every request kind runs on it into
// buffers of exactly the room given, so AddressSanitizer sees any byte
// written past them. A result that is neither the library's nor the codec's
// traps.
//
// Seeds: short type-1 and type-2 files of real DV frames, made by
// make_decoder_seeds (fuzz/make_decoder_seeds.cpp) from the fixtures.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "QelDvAviDecode.h"
#include "QelDvEngine.h"

namespace {

using qel::fuzz::Check;

// The library's codes, and the codec's (0x84xxxxxx failures, 0x04xxxxxx
// warnings that come with data).
bool IsDefinedResult(uint32_t r) {
  switch (r) {
    case DVAVI_OK: case DVAVI_E_NOMEMORY: case DVAVI_E_OPEN: case DVAVI_E_NOTOPEN: case DVAVI_E_HANDLE:
    case DVAVI_E_BUSY: case DVAVI_E_THREAD: case DVAVI_E_NOTARGET: case DVAVI_E_AUDIOFORMAT:
    case DVAVI_W_AUDIOSILENCE: case DVAVI_W_ENDOFSTREAM: case DVAVI_W_CONCEALED: case DVAVI_E_FAIL:
    case DVAVI_E_FRAMEREAD:
    case DVAVI_E_READ:
      return true;
    default:
      return (r & 0xFF000000u) == 0x84000000u || (r & 0xFF000000u) == 0x04000000u;
  }
}

// Waits for the end notification of a scene detection.
class SceneTarget : public ISceneChgNotify {
 public:
  void Notify(unsigned int id, unsigned int value) override {
    if (id != SCENE_MSG_END) return;
    Check(value <= SCENE_FAILED);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
  }
  void NotifyError(unsigned int kind) override {
    Check(kind == SCENE_ERR_FILE_CLOSED || kind == SCENE_ERR_MEMORY || kind == SCENE_ERR_FAILED);
  }
  void WaitForEnd() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ended = false;
};

void RequestPictures(CQelDvAviDecode* d, int64_t frames) {
  const uint32_t formats[] = {DVVIDEO_FORMAT_BGR24, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FORMAT_STORED, 0, 99};
  for (int64_t frame : {int64_t{0}, frames - 1, frames, int64_t{1} << 32}) {
    for (uint32_t format : formats) {
      for (uint32_t flags : {0u, unsigned{DVVIDEO_FLAG_DC_PICTURE}}) {
        uint32_t room = DvVideoPictureSize(format, flags, true);
        if (room == 0) room = 16;
        std::vector<uint8_t> picture(room);
        uint32_t size = room, code = format;
        Check(IsDefinedResult(d->GetVideoFrame(frame, picture.data(), &size, &code, flags)));
        Check(size <= room && code == format);  // the codec may report the bytes it wrote
      }
    }
    std::vector<uint8_t> stored(DVENGINE_FRAME_SIZE_625);
    Check(IsDefinedResult(d->GetRawFrame(frame, stored.data())));
  }
}

void RequestSound(CQelDvAviDecode* d, const QEL_MEDIA_INFO& info) {
  const uint32_t streams = static_cast<uint32_t>(info.audioStreams.size());
  for (uint32_t stream = 0; stream <= streams; ++stream) {
    for (int64_t start : {int64_t{0}, int64_t{1601}, int64_t{-5}, INT64_MAX - 10}) {
      for (uint32_t channels : {1u, 2u, 4u}) {
        for (uint32_t exact : {1u, 0u}) {
          const uint32_t wanted = 2000, room = wanted * channels * 2 - 6;  // a little short
          std::vector<uint8_t> pcm(room);
          uint32_t count = wanted, size = room;
          Check(IsDefinedResult(d->GetAudio(start, &count, pcm.data(), &size, channels, stream, exact)));
          Check(size <= room);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::WriteInput(data, size);
  const std::wstring path = qel::fuzz::WideInputPath();
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  CQelDvAviDecode* d = nullptr;
  const uint32_t opened = QelCreateDvAviDecode(&d, path.c_str(), mode);
  Check(IsDefinedResult(opened));
  Check((opened == DVAVI_OK) == (d != nullptr));
  if (!d) return 0;

  QEL_MEDIA_INFO* info = nullptr;
  Check(d->GetMediaInfo(&info) == DVAVI_OK);
  const int index = d->GetIndexType();
  Check(index >= 0 && index <= 2);
  Check(IsDefinedResult(d->QueryFirstFrame(0, 0)));
  const int64_t frames = info && !info->videoStreams.empty() ? info->videoStreams[0]->frameCount : 1;
  RequestPictures(d, frames);
  if (info) {
    Check(info->videoStreams.size() == 1 && info->audioStreams.size() <= 4);
    RequestSound(d, *info);
  }

  SceneTarget target;
  if (d->StartSceneDetect(0, frames, 5, &target, 0) == DVAVI_OK) target.WaitForEnd();
  const QEL_SCENE_DETECT_INFO* scenes = d->GetSceneDetectInfo();
  Check(scenes->sceneList.size() < scenes->sceneList.capacity());

  d->ReleaseMediaInfo(info);
  Check(d->ReleaseBuffers(0, 1) == DVAVI_OK);
  d->Release();
  return 0;
}
