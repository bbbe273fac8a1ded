// DvTestFrames.h - fixture access for the codec's tests.
//
// Frames are handed out in buffers of exactly their system's size, so that
// AddressSanitizer reports any read past the frame.
#ifndef QEL_TESTS_DVENGINE_DV_TEST_FRAMES_H
#define QEL_TESTS_DVENGINE_DV_TEST_FRAMES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "support/TempFile.h"

namespace qel::test::dv {

constexpr uint32_t kFrame525 = DVENGINE_FRAME_SIZE_525;
constexpr uint32_t kFrame625 = DVENGINE_FRAME_SIZE_625;

inline std::string DataPath(const std::string& name) { return std::string(QEL_TEST_DATA_DIR) + "/" + name; }

// A raw DV fixture: frames back to back.
struct DvStream {
  std::vector<uint8_t> bytes;
  uint32_t frameSize = 0;
  uint32_t Frames() const { return frameSize ? static_cast<uint32_t>(bytes.size() / frameSize) : 0; }
  const uint8_t* Frame(uint32_t i) const { return bytes.data() + size_t{frameSize} * i; }
  // A copy of frame i in its own buffer of frameSize bytes.
  std::vector<uint8_t> Copy(uint32_t i) const { return std::vector<uint8_t>(Frame(i), Frame(i) + frameSize); }
};

inline DvStream LoadStream(const std::string& name, bool is625_50) {
  DvStream s;
  s.bytes = qel::test::ReadBytes(DataPath(name));
  s.frameSize = is625_50 ? kFrame625 : kFrame525;
  return s;
}

// A 144000-byte zero-filled buffer holding the frame, as GetFrameInfo is given.
inline std::vector<uint8_t> InfoBuffer(const uint8_t* frame, uint32_t frameSize) {
  std::vector<uint8_t> buffer(kFrame625, 0);
  std::memcpy(buffer.data(), frame, frameSize);
  return buffer;
}

struct EngineDeleter {
  void operator()(IQelDvEngine* e) const { e->Release(); }
};
using EnginePtr = std::unique_ptr<IQelDvEngine, EngineDeleter>;
inline EnginePtr NewEngine() { return EnginePtr(CreateQelDvEngine()); }

// ffmpeg is the oracle of the native run; under Wine it is absent.
inline bool HaveFfmpeg() {
#ifdef _WIN32
  return false;
#else
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
#endif
}

// ffmpeg's extraction of audio stream `index` of a raw DV file, s16le.
inline std::vector<uint8_t> FfmpegAudio(const std::string& dvPath, const std::string& outPath, int index) {
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f dv -i '" + dvPath + "' -map 0:a:" +
                          std::to_string(index) + " -f s16le '" + outPath + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return qel::test::ReadBytes(outPath);
}

}  // namespace qel::test::dv

#endif  // QEL_TESTS_DVENGINE_DV_TEST_FRAMES_H
