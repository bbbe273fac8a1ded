// CQelDvEngine.h - QelDvEngine, the DV25 codec behind IQelDvEngine. Its
// contract (formats, codes, what each operation reads and writes) is the
// public header QelDvEngine.h; this is the implementation class.
//
// Instances hold no state of a call: every call works on its arguments
// alone, so the host's thread and a scene scan thread may call one instance
// at once. An instance keeps only the helper threads of
// DVVIDEO_FLAG_THREADS (started on first use; Release ends and joins them
// before it returns). Created by CreateQelDvEngine, ended by Release (never
// by delete).
//
// GetFrameDifference, measured on ffmpeg 5.1.9 encodes (tests/data, and
// lavfi sources):
//   steady shots: still pictures (bars, flat colour) 0; mandelbrot zoom
//                 11000-13400; testsrc2 (moving shapes, running counter)
//                 29000-34400; the same with noise of +-20 levels
//                 34000-38000; a pan of 7 pixels a frame over colour bars
//                 37000-52000; a fast diagonal pan (10 px/frame) over a
//                 fine test pattern 110000-129000 - above 100000, but even,
//                 so never twice the difference before;
//   hard cuts:    testsrc2 -> smptebars 953950, smptebars -> mandelbrot
//                 861296, mandelbrot -> flat colour 924629 (each more than
//                 25 times the difference before);
//   new recording (recording time an hour on, same picture): 0x7FFFFFFF.
// About 6 microseconds a pair of frames in a steady shot and 12 at a cut
// (one core with SSSE3; the plain form, for processors without, takes about
// three times as long), no allocation.
#ifndef QEL_DVENGINE_CQELDVENGINE_H
#define QEL_DVENGINE_CQELDVENGINE_H

#include <cstdint>

#include "QelDvEngine.h"
#include "workers/WorkerPool.h"

class CQelDvEngine final : public IQelDvEngine {
 public:
  uint32_t GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) override;
  uint32_t DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize, uint32_t* format,
                       uint32_t flags) override;
  uint32_t GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50, uint32_t stream,
                               uint32_t channels, uint32_t sampleRate) override;
  uint32_t DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50, uint32_t stream,
                       uint32_t channels, uint32_t sampleRate) override;
  uint32_t QueryFrame(const uint8_t* frame, uint32_t query, uint32_t argument, uint32_t is625_50) override;
  uint32_t GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                              uint32_t* difference) override;
  void Release() override;
  uint32_t GetFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                         uint32_t factsSize) override;
  uint32_t GetFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                          uint32_t damageSize) override;
  uint32_t GetDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags, DV_DIF_BLOCKS* blocks,
                        uint32_t blocksSize) override;

 private:
  ~CQelDvEngine() = default;

  qel::dvengine::WorkerPool m_workers;
};

#endif  // QEL_DVENGINE_CQELDVENGINE_H
