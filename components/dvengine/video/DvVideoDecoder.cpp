// DvVideoDecoder.cpp - frame-level driver: checks the call and the frame,
// then decodes segment after segment (or only the DC coefficients) and
// writes each macroblock at its place.
#include "DvVideoDecoder.h"

#include <cstring>

#include "dif/DifFrame.h"
#include "dif/VideoDifBlock.h"
#include "video/DvConcealment.h"
#include "video/DvIdct.h"
#include "video/DvMacroblockPlacement.h"
#include "video/DvPictureWriter.h"
#include "video/DvSegmentDecoder.h"
#include "video/DvStackAlignment.h"
#include "workers/WorkerPool.h"

namespace qel::dvengine {
namespace {

using namespace video;

// The five video DIF blocks of segment k of sequence i: video blocks
// 5k..5k+4, side by side (an audio block comes only after every 15th).
void SegmentBlocks(const uint8_t* frame, uint32_t i, uint32_t k, const uint8_t* out[kMacroblocksPerSegment]) {
  const uint8_t* first = frame + VideoBlockOffset(i, 5 * k);
  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) out[m] = first + kDifBlockSize * m;
}

// SegmentBlocks for decoding: a block that cannot be used (another place's
// ID, flagged in error) is given as lost, so none of its bits is decoded.
void UsableSegmentBlocks(const uint8_t* frame, uint32_t i, uint32_t k, const uint8_t* out[kMacroblocksPerSegment]) {
  SegmentBlocks(frame, i, k, out);
  for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!IsUsableVideoBlock(out[m], i, 5 * k + m)) out[m] = kLostVideoBlock;
  }
}

// Asks for the 400 bytes of video segment s a few segments before they are
// decoded: a frame read from memory is mostly not in the cache yet.
constexpr uint32_t kPrefetchAhead = 2;
void PrefetchSegment(const uint8_t* frame, uint32_t s) {
  const uint8_t* first = frame + VideoBlockOffset(s / kSegmentsPerSequence, 5 * (s % kSegmentsPerSequence));
  for (uint32_t at = 0; at < kMacroblocksPerSegment * kDifBlockSize; at += 64) __builtin_prefetch(first + at);
}

void ReconstructBlock(const dsp::Kernels& k, const CoefficientBlock& b, uint8_t* dst, ptrdiff_t stride) {
  if (!b.acUsed) {
    PutFlatBlock(b.coef[0], dst, stride);
  } else if (b.is248) {
    k.idct248(b.coef, dst, stride);
  } else {
    k.idct88(b.coef, dst, stride);
  }
}

// A macroblock's blocks at their places in the planes. Luma blocks come in
// pairs side by side (Y0 Y1 and Y2 Y3 in both shapes); two flat ones are
// filled together.
void ReconstructIntoPlanes(const dsp::Kernels& k, const CoefficientMacroblock& mb, const BlockPlaces& at) {
  for (uint32_t b = 0; b < 4; b += 2) {
    const CoefficientBlock &left = mb.block[b], &right = mb.block[b + 1];
    if (!left.acUsed && !right.acUsed) {
      PutFlatBlockPair(left.coef[0], right.coef[0], at.at[b], at.stride[b]);
    } else {
      ReconstructBlock(k, left, at.at[b], at.stride[b]);
      ReconstructBlock(k, right, at.at[b + 1], at.stride[b + 1]);
    }
  }
  for (uint32_t b = 4; b < kBlocksPerMacroblock; ++b) ReconstructBlock(k, mb.block[b], at.at[b], at.stride[b]);
}

static_assert(kMaxFlatMacroblocks == kMacroblocksPerSegment, "a segment's flat macroblocks are written together");

// A macroblock of flat blocks only: its samples, when a packed picture
// takes it as four colours.
bool IsFlat(const CoefficientMacroblock& mb, const MacroblockPlace& place, FlatMacroblock* flat) {
  for (const CoefficientBlock& b : mb.block) {
    if (b.acUsed) return false;
  }
  flat->place = place;
  for (uint32_t b = 0; b < 4; ++b) flat->luma[b] = FlatSample(mb.block[b].coef[0]);
  flat->cr = FlatSample(mb.block[4].coef[0]);
  flat->cb = FlatSample(mb.block[5].coef[0]);
  return true;
}

// Inverse DCT of a macroblock's six blocks into its sample buffer.
void ReconstructMacroblock(const dsp::Kernels& k, const CoefficientMacroblock& mb, MacroblockShape shape,
                           bool lumaOnly, MacroblockPixels& px) {
  for (uint32_t b = 0; b < (lumaOnly ? 4u : 6u); ++b) {
    ptrdiff_t stride;
    uint8_t* dst = PixelBlock(px, shape, b, &stride);
    ReconstructBlock(k, mb.block[b], dst, stride);
  }
}

// Video segments [first, end) of the frame (segment k of DIF sequence i is
// number 27 i + k) into the picture, the damage of each macroblock into
// status. Segments write disjoint macroblocks (and status entries), so
// several runs may go at once on one target.
QEL_DVENGINE_NOINLINE uint32_t DecodeSegments(const uint8_t* frame, const DvFrameKind& kind,
                                              const PictureTarget& target, uint32_t first, uint32_t end,
                                              uint8_t* status) {
  const bool is420 = kind.Is420();
  const bool lumaOnly = target.format == DVVIDEO_FORMAT_GREY8;
  const bool packed = target.format != DVVIDEO_FORMAT_PLANAR;
  const uint32_t segments = kind.sequences * kSegmentsPerSequence;
  uint32_t damaged = 0;
  CoefficientMacroblock mbs[kMacroblocksPerSegment];
  MacroblockPixels px;
  for (uint32_t s = first; s < end; ++s) {
    const uint32_t i = s / kSegmentsPerSequence, k = s % kSegmentsPerSequence;
    const uint8_t* blocks[kMacroblocksPerSegment];
    UsableSegmentBlocks(frame, i, k, blocks);
    // Past the run too: the thread's next run most often follows it.
    if (s + kPrefetchAhead < segments) PrefetchSegment(frame, s + kPrefetchAhead);
    damaged += DecodeSegment(blocks, mbs);
    FlatMacroblock flat[kMaxFlatMacroblocks];  // four colours each, converted together
    uint32_t flats = 0;
    for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
      status[MacroblockIndex(i, k, m)] = mbs[m].damaged ? kMacroblockLost : mbs[m].damagedBlocks;
      const MacroblockPlace place = PlaceMacroblock(is420, kind.sequences, i, k, m);
      BlockPlaces direct;
      if (PlanarBlockPlaces(target, place, &direct)) {  // straight into the planes
        ReconstructIntoPlanes(*target.kernels, mbs[m], direct);
        continue;
      }
      if (packed && IsFlat(mbs[m], place, &flat[flats])) {
        ++flats;
        continue;
      }
      ReconstructMacroblock(*target.kernels, mbs[m], place.shape, lumaOnly, px);
      WriteMacroblock(target, px, place);
    }
    if (flats != 0) WriteFlatMacroblocks(target, flat, flats);
  }
  return damaged;
}

// The whole picture; with workers, in runs of a third of a DIF sequence
// (30 or 36 tasks, so that up to 16 threads share a frame evenly).
constexpr uint32_t kSegmentsPerTask = kSegmentsPerSequence / 3;
constexpr uint32_t kMaxTasks = kSequences625 * 3;

struct PictureTasks {
  const uint8_t* frame;
  const DvFrameKind* kind;
  const PictureTarget* target;
  uint8_t* status;
  uint32_t damaged[kMaxTasks];  // each task's own count
};

QEL_DVENGINE_REALIGNS_STACK void DecodePictureTask(void* context, uint32_t task) {
  PictureTasks& t = *static_cast<PictureTasks*>(context);
  t.damaged[task] =
      DecodeSegments(t.frame, *t.kind, *t.target, task * kSegmentsPerTask, (task + 1) * kSegmentsPerTask, t.status);
}

// Redraws the macroblocks with damaged blocks from their neighbours (see
// video/DvConcealment.h), once the whole picture is decoded.
void ConcealDamage(const uint8_t* frame, const DvFrameKind& kind, const PictureTarget& target,
                   const uint8_t* status) {
  DamageMap map;
  if (MapDamage(frame, kind, status, &map) == 0) return;
  const bool is420 = kind.Is420();
  const bool lumaOnly = target.format == DVVIDEO_FORMAT_GREY8;
  CoefficientMacroblock mbs[kMacroblocksPerSegment];
  MacroblockPixels px;
  for (uint32_t i = 0; i < kind.sequences; ++i) {
    for (uint32_t k = 0; k < kSegmentsPerSequence; ++k) {
      bool any = false;
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) any |= status[MacroblockIndex(i, k, m)] != 0;
      if (!any) continue;
      const uint8_t* blocks[kMacroblocksPerSegment];
      UsableSegmentBlocks(frame, i, k, blocks);
      (void)DecodeSegment(blocks, mbs);  // its damage was counted in the first decode
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
        if (status[MacroblockIndex(i, k, m)] == 0) continue;
        const MacroblockPlace place = PlaceMacroblock(is420, kind.sequences, i, k, m);
        ReconstructMacroblock(*target.kernels, mbs[m], place.shape, lumaOnly, px);
        if (ConcealMacroblock(map, place, px)) WriteMacroblock(target, px, place);
      }
    }
  }
}

// Damage is concealed once every segment is decoded.
uint32_t DecodeFullPicture(const uint8_t* frame, const DvFrameKind& kind, const PictureTarget& target,
                           WorkerPool* workers) {
  const uint32_t segments = kind.sequences * kSegmentsPerSequence;
  uint8_t status[kMaxMacroblocks];
  uint32_t damaged = 0;
  if (workers == nullptr) {
    damaged = DecodeSegments(frame, kind, target, 0, segments, status);
  } else {
    PictureTasks tasks{frame, &kind, &target, status, {}};
    const uint32_t count = segments / kSegmentsPerTask;
    workers->Run(count, DecodePictureTask, &tasks);
    for (uint32_t t = 0; t < count; ++t) damaged += tasks.damaged[t];
  }
  if (damaged != 0) ConcealDamage(frame, kind, target, status);
  return damaged;
}

// One sample per 8 x 8 block: 128 + DC / 2, halves rounded down like the
// flat blocks of the full decode.
inline uint8_t DcSample(int32_t dc) { return static_cast<uint8_t>((dc + 256) >> 1); }

uint32_t DecodeDcPicture(const uint8_t* frame, const DvFrameKind& kind, const PictureTarget& target) {
  constexpr uint32_t kW = 90, kMaxH = 72;
  uint8_t y[kW * kMaxH], cb[kW * kMaxH], cr[kW * kMaxH];
  bool lost[kW * kMaxH];
  const bool is420 = kind.Is420();
  uint32_t damaged = 0;
  for (uint32_t i = 0; i < kind.sequences; ++i) {
    for (uint32_t k = 0; k < kSegmentsPerSequence; ++k) {
      const uint8_t* blocks[kMacroblocksPerSegment];
      SegmentBlocks(frame, i, k, blocks);
      for (uint32_t m = 0; m < kMacroblocksPerSegment; ++m) {
        const VideoDifBlock dif(blocks[m]);
        const bool video = IsUsableVideoBlock(dif.Bytes(), i, 5 * k + m);
        if (!video) damaged += kBlocksPerMacroblock;
        uint8_t v[kBlocksPerMacroblock];
        for (uint32_t b = 0; b < kBlocksPerMacroblock; ++b) v[b] = video ? DcSample(dif.Dc(b)) : 128;
        const MacroblockPlace place = PlaceMacroblock(is420, kind.sequences, i, k, m);
        const uint32_t cx = place.x / 8, cy = place.y / 8;
        // Cells of the luma blocks, and the chroma block's cover of them.
        const bool row = place.shape == kShape411;
        for (uint32_t b = 0; b < 4; ++b) {
          const uint32_t at = row ? cy * kW + cx + b : (cy + (b >> 1)) * kW + cx + (b & 1);
          y[at] = v[b];
          lost[at] = !video;
          cr[at] = v[4];
          cb[at] = v[5];
        }
      }
    }
  }
  if (damaged != 0) ConcealDcPicture(y, cb, cr, lost, kW, 6 * kind.sequences);
  WritePicture444(target, y, cb, cr, kW);
  return damaged;
}

bool ValidFormat(uint32_t format, uint32_t flags) {
  if (format == DVVIDEO_FORMAT_STORED) return true;  // flags mean nothing for it
  if ((flags & ~DVVIDEO_FLAGS_ALL) != 0) return false;
  if ((flags & DVVIDEO_FLAG_DC_PICTURE) && (flags & DVVIDEO_FLAG_THREADS)) return false;
  if (format == DVVIDEO_FORMAT_PLANAR) return (flags & DVVIDEO_FLAG_FLIP) == 0;
  return format >= DVVIDEO_FORMAT_BGR24 && format <= DVVIDEO_FORMAT_GREY8;
}

// DecodeDvVideoChecked's work, behind the entries below that realign the
// stack.
QEL_DVENGINE_NOINLINE uint32_t DecodeChecked(const uint8_t* frame, const DvFrameKind& checked, void* dst,
                                             uint32_t* dstSize, uint32_t format, uint32_t flags, WorkerPool* workers) {
  if (frame == nullptr || (checked.sequences != kSequences525 && checked.sequences != kSequences625)) {
    return DVENGINE_E_ARGUMENT;
  }
  if (!ValidFormat(format, flags)) return DVENGINE_E_FORMAT;
  // The sequence count rules: the picture's size and layout follow from it.
  DvFrameKind kind = checked;
  kind.is625_50 = kind.sequences == kSequences625;
  const bool is625_50 = kind.is625_50;
  const uint32_t frameSize = FrameSize(is625_50);

  if (format == DVVIDEO_FORMAT_STORED && dst == nullptr && dstSize == nullptr) return DVENGINE_OK;
  if (dstSize == nullptr) return DVENGINE_E_ARGUMENT;
  const uint32_t need = DvVideoPictureSize(format, flags, is625_50);
  if (*dstSize < need) {
    *dstSize = need;
    return DVENGINE_E_SPACE;
  }
  if (dst == nullptr) return DVENGINE_E_ARGUMENT;
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (format == DVVIDEO_FORMAT_STORED) {
    std::memcpy(out, frame, frameSize);
    *dstSize = frameSize;
    return DVENGINE_OK;
  }

  const PictureTarget target = MakePictureTarget(out, format, flags, is625_50, kind.Is420(), dsp::ActiveKernels());
  const uint32_t damaged =
      (flags & DVVIDEO_FLAG_DC_PICTURE)
          ? DecodeDcPicture(frame, kind, target)
          : DecodeFullPicture(frame, kind, target, (flags & DVVIDEO_FLAG_THREADS) ? workers : nullptr);
  *dstSize = need;
  return damaged != 0 ? DVENGINE_W_CONCEALED : DVENGINE_OK;
}

}  // namespace

QEL_DVENGINE_REALIGNS_STACK uint32_t DecodeDvVideo(const uint8_t* frame, uint32_t frameSize, void* dst,
                                                   uint32_t* dstSize, uint32_t format, uint32_t flags,
                                                   WorkerPool* workers) {
  if (frame == nullptr || (frameSize != kFrameSize525 && frameSize != kFrameSize625)) return DVENGINE_E_ARGUMENT;
  if (!ValidFormat(format, flags)) return DVENGINE_E_FORMAT;
  DvFrameKind kind;
  const uint32_t check = CheckFrame(frame, frameSize == kFrameSize625, &kind);
  if (check != DVENGINE_OK) return check;
  return DecodeChecked(frame, kind, dst, dstSize, format, flags, workers);
}

QEL_DVENGINE_REALIGNS_STACK uint32_t DecodeDvVideoChecked(const uint8_t* frame, const DvFrameKind& checked, void* dst,
                                                          uint32_t* dstSize, uint32_t format, uint32_t flags,
                                                          WorkerPool* workers) {
  return DecodeChecked(frame, checked, dst, dstSize, format, flags, workers);
}

}  // namespace qel::dvengine
