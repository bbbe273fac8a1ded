/*
 * Puts the codec's public interface over free functions in qel::dvengine, which do the decoding
 * and measuring. Video decoding, sample counting and audio decoding first reject null arguments,
 * then run CheckFrame, and hand the frame kind it fills in to the worker function. The other
 * queries go to their function without CheckFrame here. The worker pool is the only instance
 * member used, and only by video decoding.
 */
#include "CQelDvEngine.h"

#include <new>

#include "DvVideoDecoder.h"
#include "audio/DvAudio.h"
#include "dif/DifFrame.h"
#include "difference/DvFrameDifference.h"
#include "info/DvBlockFacts.h"
#include "info/DvFrameFacts.h"
#include "info/DvFrameInfo.h"

// Callers see the macros while the computation uses its own constants, so changing one side alone
// stops the build.
static_assert(DVENGINE_DIFFERENCE_NEW_RECORDING == qel::dvengine::kDifferenceNewRecording &&
                  DVENGINE_DIFFERENCE_SCALE == qel::dvengine::kDifferenceScale,
              "the documented difference scale is the one computed");

uint32_t CQelDvEngine::GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) {
  if (!frame || !info) return DVENGINE_E_ARGUMENT;
  return qel::dvengine::DescribeFrame(frame, info);
}

uint32_t CQelDvEngine::DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize,
                                   uint32_t* format, uint32_t flags) {
  if (!frame || !frameSize || !format) return DVENGINE_E_ARGUMENT;
  // The byte size alone selects the system: a 144000-byte frame is checked as 625/50, and a size
  // matching neither system is refused before the frame is read.
  if (*frameSize != qel::dvengine::kFrameSize525 && *frameSize != qel::dvengine::kFrameSize625) return DVENGINE_E_ARGUMENT;
  qel::dvengine::DvFrameKind kind;
  const uint32_t checked = qel::dvengine::CheckFrame(frame, *frameSize == qel::dvengine::kFrameSize625, &kind);
  if (checked != DVENGINE_OK) return checked;
  // The pool belongs to the instance, so its helpers can serve one call after another.
  return qel::dvengine::DecodeDvVideoChecked(frame, kind, dst, dstSize, *format, flags, &m_workers);
}

uint32_t CQelDvEngine::GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50, uint32_t stream,
                                           uint32_t channels, uint32_t sampleRate) {
  if (!frame || !count) return DVENGINE_E_ARGUMENT;
  qel::dvengine::DvFrameKind kind;
  const uint32_t checked = qel::dvengine::CheckFrame(frame, is625_50 != 0, &kind);
  if (checked != DVENGINE_OK) return checked;
  return qel::dvengine::CountAudioSamples(frame, kind, stream, channels, sampleRate, count);
}

uint32_t CQelDvEngine::DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50,
                                   uint32_t stream, uint32_t channels, uint32_t sampleRate) {
  // Null samples pass only with a count of 0; null with a count of 1920 is refused.
  if (!frame || !count || (!samples && *count != 0)) return DVENGINE_E_ARGUMENT;
  qel::dvengine::DvFrameKind kind;
  const uint32_t checked = qel::dvengine::CheckFrame(frame, is625_50 != 0, &kind);
  if (checked != DVENGINE_OK) return checked;
  return qel::dvengine::DecodeAudioSamples(frame, kind, stream, channels, sampleRate, samples, count);
}

uint32_t CQelDvEngine::QueryFrame(const uint8_t* frame, uint32_t query, uint32_t argument, uint32_t is625_50) {
  if (!frame) return DVENGINE_E_ARGUMENT;
  return qel::dvengine::QueryFrameProperty(frame, query, argument, is625_50 != 0);
}

uint32_t CQelDvEngine::GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                                          uint32_t* difference) {
  // Tested before the frames, because the null-frame path below writes through this pointer.
  if (!difference) return DVENGINE_E_ARGUMENT;
  if (!frameA || !frameB) {
    *difference = 0;
    return DVENGINE_E_ARGUMENT;
  }
  return qel::dvengine::ComputeFrameDifference(frameA, frameB, is625_50 != 0, difference);
}

// Requires an object made with new, as CreateQelDvEngine does; the pointer is invalid afterwards.
void CQelDvEngine::Release() { delete this; }

uint32_t CQelDvEngine::GetFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                                     uint32_t factsSize) {
  return qel::dvengine::DescribeFrameFacts(frame, frameSize, facts, factsSize);
}

uint32_t CQelDvEngine::GetFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                                      uint32_t damageSize) {
  return qel::dvengine::DescribeFrameDamage(frame, frameSize, damage, damageSize);
}

uint32_t CQelDvEngine::GetDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags, DV_DIF_BLOCKS* blocks,
                                    uint32_t blocksSize) {
  return qel::dvengine::DescribeDifBlocks(frame, frameSize, flags, blocks, blocksSize);
}

// Returns null when memory runs out instead of throwing, so callers must test the result. Each
// engine is given back through Release.
extern "C" QEL_DVENGINE_API IQelDvEngine* CreateQelDvEngine() { return new (std::nothrow) CQelDvEngine(); }
