// CQelDvEngine.h - QelDvEngine, the DV25 codec behind IQelDvEngine
// (IEC 61834-2 consumer DV and DVCAM; SMPTE 314M 25 Mbit/s, DVCPRO25).
//
// Instances hold no state: every call works on its arguments alone, so the
// host's thread and a scene scan thread may call one instance at once.
// Created by CreateQelDvEngine, ended by Release (never by delete).
//
// Frames. GetFrameInfo reads a 144000-byte buffer and finds the system
// itself; every other operation reads exactly the frame size of the system
// it is given (120000 bytes for 525/60, 144000 for 625/50). A frame is
// accepted when its header blocks agree on the system and at least half of
// its DIF blocks carry the ID of their place; anything else is refused with
// DVENGINE_E_NOTDV, a frame of the other system with DVENGINE_E_SYSTEM.
// Result codes: DvEngineResults.h; picture formats: DvVideoFormats.h.
//
// GetFrameInfo fills DV_FRAME_INFO:
//   frameRate/frameScale  30000/1001 (525/60) or 25/1 (625/50);
//   is625_50              1 or 0;
//   videoParam1           picture width, 720;
//   videoParam2           picture height, 480 or 576;
//   videoParam3           display aspect, DVENGINE_ASPECT_4_3 or _16_9, from
//                         DISP of the VAUX source control pack (4:3 when
//                         the pack is absent);
//   videoParam4           chroma layout, DVENGINE_CHROMA_411 or _420;
//   audioStreamCount, audio[]: 16-bit audio is one stream of two channels;
//                         12-bit audio one stream per stereo pair (two for
//                         a 4-channel recording). Each: channels 2, the
//                         sample rate, bitsPerSample as stored (16 or 12),
//                         bitRate = rate x channels x bits, samplesPerFrame =
//                         the nominal count (rate / frame rate, rounded down:
//                         1601, 1471, 1067 at 525/60; 1920, 1764, 1280 at
//                         625/50), channelMask 3 (front left and right).
//   A frame without a valid AAUX source pack describes no audio stream.
//   The reserved fields are 0.
//
// GetFrameSampleCount / DecodeAudio: the count comes from the frame's own
// AAUX source pack (AF_SIZE), whether the audio is locked or not. channels
// and sampleRate must be the stream's (2, and the rate GetFrameInfo gave):
// a frame whose audio is of another format is refused with
// DVENGINE_E_AUDIOFORMAT, one without a valid source pack for the stream
// with DVENGINE_E_NOAUDIO, one whose audio blocks are damaged (wrong ID, or
// every sample slot of a block holding the error code) with
// DVENGINE_E_AUDIODAMAGED; nothing is written then and *count is unchanged.
// DecodeAudio writes 16-bit samples, channels interleaved; *count is the
// room in samples on entry and the samples written on return. When the
// room is smaller than the frame's samples, the first ones that fit are
// written and the result is DVENGINE_W_PARTIAL. Single error samples are
// written as 0. The system argument is nonzero for 625/50.
//
// QueryFrame(frame, query, argument, system), answered by the result:
//   DVENGINE_QUERY_IS_DV    0: well-formed DV25 of the given system;
//                              DVENGINE_E_NOTDV / DVENGINE_E_SYSTEM if not.
//   DVENGINE_QUERY_INTACT   1: as IS_DV, and every DIF block carries the ID
//                              of its place and no video block reports an
//                              error (STA); else DVENGINE_E_DAMAGED.
//   DVENGINE_QUERY_AUDIO    2: the frame's audio stream number `argument`
//                              decodes; else the code DecodeAudio would give.
//   Any other query: DVENGINE_E_ARGUMENT.
//
// GetFrameDifference(system, a, b, &difference): 0 for identical DC
// pictures up to 1000000 (DVENGINE_DIFFERENCE_SCALE) when every block
// changed and the brightness and colour histograms share nothing; a new
// recording between a and b gives DVENGINE_DIFFERENCE_NEW_RECORDING. Made
// for the scene rule "difference > (10 - sensitivity) x 20000 and > twice
// the difference before"; the threshold of sensitivity 5 is 100000.
// Measured on ffmpeg 5.1.9 encodes (tests/data, and lavfi sources):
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
// Always writes *difference: 0 when either frame is no DV of the system.
#ifndef QEL_DVENGINE_CQELDVENGINE_H
#define QEL_DVENGINE_CQELDVENGINE_H

#include <cstdint>

#include "DvEngineResults.h"
#include "platform/QelDvEngine.h"

enum : uint32_t {
  DVENGINE_ASPECT_4_3 = (4u << 16) | 3u,    // videoParam3: numerator << 16 | denominator
  DVENGINE_ASPECT_16_9 = (16u << 16) | 9u,
  DVENGINE_CHROMA_411 = 411,  // videoParam4
  DVENGINE_CHROMA_420 = 420,

  DVENGINE_QUERY_IS_DV = 0,
  DVENGINE_QUERY_INTACT = 1,
  DVENGINE_QUERY_AUDIO = 2,

  DVENGINE_DIFFERENCE_SCALE = 1000000,
  DVENGINE_DIFFERENCE_NEW_RECORDING = 0x7FFFFFFF,
};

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

 private:
  ~CQelDvEngine() = default;
};

#endif  // QEL_DVENGINE_CQELDVENGINE_H
