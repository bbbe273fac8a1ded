// QelDvEngine.h - how the system calls the DV codec library QelDvEngine.
//
// One IQelDvEngine instance serves one decoder; the host's thread and a scene
// scan thread call it at the same time, so an instance keeps no mutable state
// between calls. A "frame" is one whole stored DV frame: 120000 bytes for
// 525/60, 144000 bytes for 625/50. GetFrameInfo, which learns the system from
// the frame itself, is given a buffer of 144000 bytes.
#ifndef QEL_PLATFORM_DV_ENGINE_H
#define QEL_PLATFORM_DV_ENGINE_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(QEL_DVENGINE_BUILDING)
#define QEL_DVENGINE_API __declspec(dllexport)
#else
#define QEL_DVENGINE_API __declspec(dllimport)
#endif
#else
#define QEL_DVENGINE_API __attribute__((visibility("default")))
#endif

// One audio stream of a frame, as the codec describes it.
struct DV_AUDIO_INFO {
  uint32_t channels;
  uint32_t sampleRate;       // samples per second
  uint32_t bitsPerSample;    // as stored: 16, or 12 for nonlinear audio
  uint32_t bitRate;          // bits per second as stored
  uint32_t samplesPerFrame;  // nominal samples per frame
  uint32_t channelMask;      // speaker mask as in WAVEFORMATEXTENSIBLE
};

// The codec's description of a frame. The layout is shared with the codec.
struct DV_FRAME_INFO {
  uint32_t reserved0;
  uint32_t videoParam1;
  uint32_t videoParam2;
  uint32_t reserved12;
  uint32_t frameRate;   // frameRate frames per frameScale seconds
  uint32_t frameScale;
  uint32_t videoParam3;
  uint32_t videoParam4;
  uint32_t is625_50;    // nonzero for 625/50
  uint32_t reserved36;
  uint32_t audioStreamCount;  // 0 to 4
  DV_AUDIO_INFO audio[4];
};

static_assert(sizeof(DV_AUDIO_INFO) == 24, "DV_AUDIO_INFO is 24 bytes");
static_assert(sizeof(DV_FRAME_INFO) == 140, "DV_FRAME_INFO is 140 bytes");
static_assert(offsetof(DV_FRAME_INFO, frameRate) == 16 && offsetof(DV_FRAME_INFO, videoParam3) == 24 &&
                  offsetof(DV_FRAME_INFO, is625_50) == 32 && offsetof(DV_FRAME_INFO, audioStreamCount) == 40 &&
                  offsetof(DV_FRAME_INFO, audio) == 44,
              "DV_FRAME_INFO layout");

// Slots 0 to 6, in this order. Results are 0 for success, else a code of
// the codec's own (see components/dvengine).
class IQelDvEngine {
 public:
  virtual uint32_t GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) = 0;
  // frameSize: bytes of the stored frame. dst and dstSize null: only check
  // the frame. *dstSize is the room in dst; too little is refused.
  virtual uint32_t DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize,
                               uint32_t* format, uint32_t flags) = 0;
  virtual uint32_t GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50, uint32_t stream,
                                       uint32_t channels, uint32_t sampleRate) = 0;
  // *count: room of samples in entry, samples written on return.
  virtual uint32_t DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50,
                               uint32_t stream, uint32_t channels, uint32_t sampleRate) = 0;
  virtual uint32_t QueryFrame(const uint8_t* frame, uint32_t value1, uint32_t value2, uint32_t is625_50) = 0;
  virtual uint32_t GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                                      uint32_t* difference) = 0;
  virtual void Release() = 0;
};

// A new instance, or null on failure.
extern "C" QEL_DVENGINE_API IQelDvEngine* CreateQelDvEngine();

#endif  // QEL_PLATFORM_DV_ENGINE_H
