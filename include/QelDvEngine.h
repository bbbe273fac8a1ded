// QelDvEngine.h - the DV codec QelDvEngine: picture formats, flags, result
// codes, the description of a frame, and the interface IQelDvEngine with its
// factory CreateQelDvEngine.
//
// The codec decodes DV25 (IEC 61834-2 consumer DV and DVCAM; SMPTE 314M
// 25 Mbit/s, DVCPRO25). A host of QelDvAviEngine needs this header for the
// format codes and flags of GetVideoFrame, for the codes passed through
// unchanged, and for the meaning of videoParam1 to videoParam4; it may also
// create a codec of its own for stored frames it holds.
//
// Field order and widths of the records and the slot order of the interface
// are part of the binary interface and are pinned by static_asserts.
#ifndef QEL_DV_ENGINE_H
#define QEL_DV_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "QelDvFrameFacts.h"

#if defined(_WIN32)
#if defined(QEL_DVENGINE_BUILDING)
#define QEL_DVENGINE_API __declspec(dllexport)
#else
#define QEL_DVENGINE_API __declspec(dllimport)
#endif
#else
#define QEL_DVENGINE_API __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------
// Result codes. 0 is success. Failures are 0x8400xxxx and come with no data;
// warnings are 0x0400xxxx and come with data, not all of it as asked. The
// ranges lie apart from QelDvAviEngine's own 0x0001xxxx and 0x8x000000, so a
// host that receives a code passed through by the decoder can tell whose it is.
enum : uint32_t {
  DVENGINE_OK = 0,
  // DecodeAudio: the room given was smaller than the frame's samples; the
  // first samples, as many as fit, were written and the count says how many.
  DVENGINE_W_PARTIAL = 0x04000001u,
  // DecodeVideo: the picture is written, but damaged macroblocks (blocks not
  // of the video section, codes running past the block, flagged in error by
  // STA) were concealed. DecodeAudio: the samples are written, but some that
  // were not recorded were concealed from their neighbours.
  DVENGINE_W_CONCEALED = 0x04000002u,

  DVENGINE_E_ARGUMENT = 0x84000001u,      // a null pointer or an impossible value
  DVENGINE_E_NOTDV = 0x84000002u,         // the bytes are no DV25 frame of a known kind
  DVENGINE_E_SYSTEM = 0x84000003u,        // the frame is of the other system than the one given
  DVENGINE_E_FORMAT = 0x84000004u,        // unknown output format code or flags
  DVENGINE_E_SPACE = 0x84000005u,         // the destination is too small; nothing written
  DVENGINE_E_NOAUDIO = 0x84000006u,       // no valid AAUX source pack, or no such stream
  DVENGINE_E_AUDIODAMAGED = 0x84000007u,  // the audio blocks of the stream are damaged
  DVENGINE_E_AUDIOFORMAT = 0x84000008u,   // the frame's audio differs from the channels and rate asked for
  DVENGINE_E_NOMEMORY = 0x84000009u,
  DVENGINE_E_DAMAGED = 0x8400000Bu,       // blocks missing or flagged in error (QueryFrame)
  DVENGINE_E_NOTIMPL = 0x840000FFu,
};

// ---------------------------------------------------------------------------
// Stored frames: bytes of one DV25 frame as stored, its DIF sequences of
// 150 DIF blocks of 80 bytes (IEC 61834-2, SMPTE 314M): 10 at 525/60, 12 at
// 625/50. The one place of these sizes for the codec, the library, dvavi
// and the tests.
enum : uint32_t {
  DVENGINE_FRAME_SIZE_525 = 120000,
  DVENGINE_FRAME_SIZE_625 = 144000,
};
inline uint32_t DvStoredFrameSize(bool is625_50) {
  return is625_50 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
}

// ---------------------------------------------------------------------------
// Picture formats of DecodeVideo (the format code of GetVideoFrame).
//
// A picture is 720 x 480 (525/60) or 720 x 576 (625/50) pixels, or, with
// DVVIDEO_FLAG_DC_PICTURE, 90 x 60 or 90 x 72: one pixel per 8 x 8 block,
// made from the DC coefficients alone (no variable-length decoding, no
// inverse DCT), well over ten times faster than the full decode.
//
// Colour: the stored samples are ITU-R BT.601 studio range (Y 16..235,
// Cb/Cr 16..240). YUY2, UYVY and the planar format deliver them as stored;
// the RGB formats convert with the BT.601 matrix from studio range to full
// range 0..255; grey is the luma stretched from 16..235 to 0..255. Chroma is
// repeated, not interpolated, where a format has more chroma samples than
// the stream (RGB from 4:1:1 and 4:2:0, YUY2/UYVY from 4:2:0).
//
// Row order: "bottom-up" is the Windows DIB order (the first row in memory is
// the bottom row of the picture). DVVIDEO_FLAG_FLIP reverses the row order of
// every format except the planar one.
//
// Sizes in bytes are what DvVideoPictureSize returns; the buffer given to
// DecodeVideo must hold at least that much (*dstSize on entry), else the call
// fails with DVENGINE_E_SPACE, writes nothing into the buffer and sets
// *dstSize to the size needed. On success *dstSize is the size written.
enum : uint32_t {
  // B, G, R bytes, bottom-up; each row padded with zeros to a multiple of
  // 4 bytes (2160 bytes full size, 272 for the DC picture).
  DVVIDEO_FORMAT_BGR24 = 1,
  // B, G, R, A bytes, A = 255; bottom-up; rows of width x 4 bytes.
  DVVIDEO_FORMAT_BGRA32 = 2,
  // R, G, B bytes, top-down; rows of width x 3 bytes, no padding.
  DVVIDEO_FORMAT_RGB24 = 3,
  // Packed 4:2:2 Y0 Cb Y1 Cr, top-down; rows of width x 2 bytes.
  DVVIDEO_FORMAT_YUY2 = 4,
  // Packed 4:2:2 Cb Y0 Cr Y1, top-down; rows of width x 2 bytes.
  DVVIDEO_FORMAT_UYVY = 5,
  // One byte of full-range luma per pixel, top-down.
  DVVIDEO_FORMAT_GREY8 = 6,
  // The stored DV frame itself (120000 or 144000 bytes); the decoder of the
  // DV-in-AVI library copies it. With a null destination and a null size the
  // codec only checks that the frame is decodable DV and answers 0.
  DVVIDEO_FORMAT_STORED = 7,
  // The decoded planes as stored, top-down, one after the other without gaps:
  // Y (width x height), then Cb, then Cr, each at the stream's own chroma
  // layout: 4:2:0 (360 x 288) for 625/50 IEC 61834 frames, 4:1:1 (180 x 480
  // or 180 x 576) for 525/60 and SMPTE 314M (DVCPRO25) frames. The DC picture
  // is 4:4:4 in all layouts: three planes of 90 x 60 or 90 x 72.
  DVVIDEO_FORMAT_PLANAR = 8,
};

// Flags of DecodeVideo (the flags of GetVideoFrame).
enum : uint32_t {
  DVVIDEO_FLAG_DC_PICTURE = 0x1,  // 1/8 size in each dimension, from DC coefficients
  DVVIDEO_FLAG_FLIP = 0x2,        // reverse the row order (not with the planar format)
  // Full size only: decode the frame's DIF sequences on several threads at
  // once: the calling thread and helpers the instance starts on first use
  // and ends in Release, one for each further processor the process may
  // use then (its affinity mask), at most 15. The call returns when all
  // are done, with the same picture as without the flag. Where
  // threads cannot be started, or another call of the instance has them,
  // the calling thread decodes alone.
  DVVIDEO_FLAG_THREADS = 0x4,
  DVVIDEO_FLAGS_ALL = 0x7,        // any other bit is refused with DVENGINE_E_FORMAT
                                  // (the stored format ignores all flags)
};

// Picture dimensions of a system: full size, or the DC picture.
inline uint32_t DvVideoPictureWidth(uint32_t flags) { return (flags & DVVIDEO_FLAG_DC_PICTURE) ? 90u : 720u; }
inline uint32_t DvVideoPictureHeight(bool is625_50, uint32_t flags) {
  const uint32_t lines = is625_50 ? 576u : 480u;
  return (flags & DVVIDEO_FLAG_DC_PICTURE) ? lines / 8u : lines;
}

// Bytes of one row of a packed format (the Y row for planar); 0 for an
// unknown format or the stored frame.
inline uint32_t DvVideoRowBytes(uint32_t format, uint32_t flags) {
  const uint32_t w = DvVideoPictureWidth(flags);
  switch (format) {
    case DVVIDEO_FORMAT_BGR24: return (w * 3u + 3u) & ~3u;
    case DVVIDEO_FORMAT_BGRA32: return w * 4u;
    case DVVIDEO_FORMAT_RGB24: return w * 3u;
    case DVVIDEO_FORMAT_YUY2:
    case DVVIDEO_FORMAT_UYVY: return w * 2u;
    case DVVIDEO_FORMAT_GREY8:
    case DVVIDEO_FORMAT_PLANAR: return w;
    default: return 0;
  }
}

// Bytes of the whole picture; the stored format is the frame size; 0 for an
// unknown format. The full-size planar size is the same for both chroma
// layouts (360 x 288 = 180 x 576: each chroma plane is a quarter of the luma).
inline uint32_t DvVideoPictureSize(uint32_t format, uint32_t flags, bool is625_50) {
  const uint32_t h = DvVideoPictureHeight(is625_50, flags);
  if (format == DVVIDEO_FORMAT_STORED) return DvStoredFrameSize(is625_50);
  if (format != DVVIDEO_FORMAT_PLANAR) return DvVideoRowBytes(format, flags) * h;
  const uint32_t luma = DvVideoPictureWidth(flags) * h;
  return (flags & DVVIDEO_FLAG_DC_PICTURE) ? 3u * luma : luma + luma / 2u;
}

// ---------------------------------------------------------------------------
// Values of the frame description, of QueryFrame and of GetFrameDifference.
enum : uint32_t {
  DVENGINE_ASPECT_4_3 = (4u << 16) | 3u,  // videoParam3: numerator << 16 | denominator
  DVENGINE_ASPECT_16_9 = (16u << 16) | 9u,
  DVENGINE_CHROMA_411 = 411,  // videoParam4
  DVENGINE_CHROMA_420 = 420,

  DVENGINE_QUERY_IS_DV = 0,  // QueryFrame's first value (QueryFirstFrame's value1)
  DVENGINE_QUERY_INTACT = 1,
  DVENGINE_QUERY_AUDIO = 2,

  DVENGINE_DIFFERENCE_SCALE = 1000000,
  DVENGINE_DIFFERENCE_NEW_RECORDING = 0x7FFFFFFF,
};

// One audio stream of a frame, as the codec describes it.
struct DV_AUDIO_INFO {
  uint32_t channels;
  uint32_t sampleRate;       // samples per second
  uint32_t bitsPerSample;    // as stored: 16, or 12 for nonlinear audio
  uint32_t bitRate;          // bits per second as stored
  uint32_t samplesPerFrame;  // nominal samples per frame
  uint32_t channelMask;      // speaker mask as in WAVEFORMATEXTENSIBLE
};

// The codec's description of a frame, filled by GetFrameInfo:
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
struct DV_FRAME_INFO {
  uint32_t reserved0;
  uint32_t videoParam1;
  uint32_t videoParam2;
  uint32_t reserved12;
  uint32_t frameRate;  // frameRate frames per frameScale seconds
  uint32_t frameScale;
  uint32_t videoParam3;
  uint32_t videoParam4;
  uint32_t is625_50;  // nonzero for 625/50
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

// ---------------------------------------------------------------------------
// The codec. Slots 0 to 9, in this order (7 to 9 came later, after Release);
// results are 0 or a code above.
//
// Threads: an instance keeps no state between calls, so any threads may call
// any of slots 0 to 5 and 7 to 9 on one instance at the same time (QelDvAviEngine's
// decoder does: the host's requests beside a scene scan). Release once, when
// no other call is running.
// Ownership: every buffer is the caller's and is used only during the call;
// nothing is kept.
// Frames: GetFrameInfo reads a 144000-byte buffer and finds the system
// itself; every other operation reads exactly the frame size of the system
// it is given (120000 bytes for 525/60, 144000 for 625/50; is625_50 nonzero
// for 625/50). A frame is accepted when its header blocks agree on the
// system and at least half of its DIF blocks carry the ID of their place;
// anything else is refused with DVENGINE_E_NOTDV, a frame of the other
// system with DVENGINE_E_SYSTEM. The STYPE fields of the VAUX and AAUX
// source packs are not looked at: header and blocks make a frame DV25.
class IQelDvEngine {
 public:
  // 0 and *info filled (see DV_FRAME_INFO), or DVENGINE_E_NOTDV with *info
  // untouched.
  virtual uint32_t GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) = 0;
  // *frameSize: bytes of the stored frame (120000 or 144000). dst and
  // dstSize null: only check the frame. *dstSize is the room in dst; too
  // little is refused (DVENGINE_E_SPACE, the size needed in *dstSize).
  // *format is a DVVIDEO_FORMAT_ code, flags DVVIDEO_FLAG_ bits.
  // DVENGINE_W_CONCEALED delivers the whole picture with damaged
  // macroblocks concealed.
  virtual uint32_t DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize,
                               uint32_t* format, uint32_t flags) = 0;
  // The count of samples that the frame holds for the stream, from its own
  // AAUX source pack (AF_SIZE), whether the audio is locked or not.
  // channels and sampleRate must be the stream's (from GetFrameInfo): a
  // frame whose audio is of another format is refused with
  // DVENGINE_E_AUDIOFORMAT, one without a valid source pack for the stream
  // with DVENGINE_E_NOAUDIO; nothing is written then and *count is unchanged.
  virtual uint32_t GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50, uint32_t stream,
                                       uint32_t channels, uint32_t sampleRate) = 0;
  // As GetFrameSampleCount, and writes the samples: 16-bit, channels
  // interleaved; *count is the room in samples on entry and the samples
  // written on return. When the room is smaller than the frame's samples,
  // the first ones that fit are written and the result is
  // DVENGINE_W_PARTIAL. Samples that were not recorded (error code 0x8000,
  // or 0x800 at 12 bits, or in an audio block without its ID) are concealed
  // one by one on the straight line between the nearest recorded samples of
  // their channel (held at the frame's ends): DVENGINE_W_CONCEALED. A frame
  // none of whose samples was recorded is DVENGINE_E_AUDIODAMAGED, *count
  // unchanged and zeros where samples would have gone.
  virtual uint32_t DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50,
                               uint32_t stream, uint32_t channels, uint32_t sampleRate) = 0;
  // Answers a question about the frame by its result (query, argument are
  // QueryFirstFrame's value1 and value2):
  //   DVENGINE_QUERY_IS_DV    0: well-formed DV25 of the given system;
  //                              DVENGINE_E_NOTDV / DVENGINE_E_SYSTEM if not.
  //   DVENGINE_QUERY_INTACT   0: as IS_DV, and every DIF block carries the ID
  //                              of its place and no video block reports an
  //                              error (STA); else DVENGINE_E_DAMAGED.
  //   DVENGINE_QUERY_AUDIO    0: the frame's audio stream number `argument`
  //                              decodes; else the code DecodeAudio would give.
  //   Any other query: DVENGINE_E_ARGUMENT.
  virtual uint32_t QueryFrame(const uint8_t* frame, uint32_t query, uint32_t argument, uint32_t is625_50) = 0;
  // Always writes *difference (0 when either frame is no DV of the system):
  // 0 for identical DC pictures, up to DVENGINE_DIFFERENCE_SCALE when every
  // block changed and the brightness and colour histograms share nothing;
  // a new recording between a and b gives DVENGINE_DIFFERENCE_NEW_RECORDING.
  // Made for the scene rule "difference > (10 - sensitivity) x 20000 and
  // > twice the difference before" (the threshold of sensitivity 5 is
  // 100000). Typical values: steady shots 0 (still pictures) to about 50000
  // (pans, noise), fast pans over fine detail up to about 130000, hard cuts
  // 850000 and more. No allocation.
  virtual uint32_t GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                                      uint32_t* difference) = 0;
  // Ends the instance (never delete it); nothing is used afterwards.
  virtual void Release() = 0;
  // The recording facts of one frame (QelDvFrameFacts.h), from its packs and
  // block headers alone: no picture or sound is decoded (about 5
  // microseconds a frame on one core). frameSize is the buffer's size, 120000 or
  // 144000; the system is found in the frame. factsSize is
  // sizeof(DV_FRAME_FACTS) or more; the codec fills facts->size bytes.
  // DVENGINE_OK; DVENGINE_E_NOTDV for bytes that are no DV25 frame and
  // DVENGINE_E_SYSTEM for a 625/50 frame in 120000 bytes, both with the
  // record filled as "nothing known" (no packs, 4:3, code bytes 0xFF, no
  // blocks); DVENGINE_E_ARGUMENT, nothing written, for a null pointer,
  // another frame size or a smaller record.
  virtual uint32_t GetFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                                 uint32_t factsSize) = 0;
  // Slot 8. The damage of one frame per DIF sequence (DV_FRAME_DAMAGE):
  // frame and frameSize as GetFrameFacts; damageSize is
  // sizeof(DV_FRAME_DAMAGE) or more. DVENGINE_OK; DVENGINE_E_NOTDV or
  // DVENGINE_E_SYSTEM as GetFrameFacts, with the record zeroed but for its
  // size; DVENGINE_E_ARGUMENT, nothing written, for a null pointer, another
  // frame size or a smaller record.
  virtual uint32_t GetFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                                  uint32_t damageSize) = 0;
  // Slot 9. Every DIF block of one frame at its place (DV_DIF_BLOCKS):
  // frame and frameSize as GetFrameFacts; blocksSize is
  // sizeof(DV_DIF_BLOCKS) or more; flags DVBLOCKS_DECODE_VIDEO or 0 (any
  // other bit is DVENGINE_E_ARGUMENT). Without the flag only block headers,
  // packs and audio slots are read (a few microseconds); with it the video
  // codes are decoded too (about as long as a picture without its inverse
  // DCT). DVENGINE_OK; DVENGINE_E_NOTDV or DVENGINE_E_SYSTEM as
  // GetFrameFacts, with the record zeroed but for its size; DVENGINE_E_ARGUMENT,
  // nothing written, for a null pointer, another frame size, a smaller
  // record or an unknown flag.
  virtual uint32_t GetDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags, DV_DIF_BLOCKS* blocks,
                                uint32_t blocksSize) = 0;
};

// A new instance, or null on failure. Any thread may call it.
extern "C" QEL_DVENGINE_API IQelDvEngine* CreateQelDvEngine();

#endif  // QEL_DV_ENGINE_H
