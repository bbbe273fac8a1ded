#include "audio/DvAudio.h"

#include <array>
#include <cstring>

#include "QelDvEngine.h"
#include "dif/DvPacks.h"
#include "dsp/DvDsp.h"

namespace qel::dvengine {
namespace {

constexpr uint32_t kSlots16 = 36;  // 2-byte samples after the 8 ID/pack bytes
constexpr uint32_t kSlots12 = 24;  // 3-byte sample pairs
constexpr uint32_t kSmpRates[3] = {48000, 44100, 32000};
// Samples per frame at AF_SIZE 0, and the largest AF_SIZE, by SMP.
constexpr uint32_t kMinSamples525[3] = {1580, 1452, 1053};
constexpr uint32_t kMinSamples625[3] = {1896, 1742, 1264};
constexpr uint32_t kMaxAfSize525[3] = {40, 37, 27};
constexpr uint32_t kMaxAfSize625[3] = {48, 44, 32};

// Audio shuffling (IEC 61834-2): sample n of a half lies in DIF sequence
// ((n/3) + 2(n mod 3)) mod H of the half, audio block 3(n mod 3) +
// (n mod 3H·3)/(3H), slot n / (9H). The table inverts it: base[d][a] is the
// sample in slot 0, and slot s holds base[d][a] + 9H·s.
template <uint32_t H>
struct ShuffleTable {
  static constexpr uint32_t kStride = 9 * H;
  std::array<std::array<uint16_t, kAudioBlocksPerSequence>, H> base{};
  constexpr ShuffleTable() {
    for (uint32_t n = 0; n < kStride; ++n) {
      const uint32_t d = ((n / 3) + 2 * (n % 3)) % H;
      const uint32_t a = 3 * (n % 3) + (n % kStride) / (3 * H);
      base[d][a] = static_cast<uint16_t>(n);
    }
  }
};
constexpr ShuffleTable<5> kShuffle525;
constexpr ShuffleTable<6> kShuffle625;

uint32_t HalfSequences(const DvFrameKind& kind) { return kind.sequences / 2; }
uint32_t ShuffleBase(const DvFrameKind& kind, uint32_t d, uint32_t a) {
  return kind.is625_50 ? kShuffle625.base[d][a] : kShuffle525.base[d][a];
}
uint32_t ShuffleStride(const DvFrameKind& kind) { return 9 * HalfSequences(kind); }

// Which halves a stream is read from and how many samples it has.
struct StreamPlan {
  uint32_t bits = 0;
  uint32_t samples = 0;
  uint32_t firstHalf = 0;
  uint32_t halves = 0;          // 2 for 16-bit (one channel each), 1 for a 12-bit pair
  bool halfHasAudio[2] = {true, true};
};

uint32_t PlanStream(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream, uint32_t channels,
                    uint32_t sampleRate, StreamPlan* plan) {
  AauxSource source[2];
  const bool found[2] = {FindAauxSource(frame, kind, 0, &source[0]), FindAauxSource(frame, kind, 1, &source[1])};
  if (!found[0] && !found[1]) return DVENGINE_E_NOAUDIO;
  const AauxSource& primary = found[0] ? source[0] : source[1];
  StreamPlan p;
  p.bits = primary.bits;
  if (primary.bits == 16) {
    if (stream != 0) return DVENGINE_E_NOAUDIO;
    p.samples = primary.samples;
    p.halves = 2;
    for (uint32_t h = 0; h < 2; ++h) p.halfHasAudio[h] = !found[h] || source[h].HasAudio();
  } else {
    if (stream >= kMaxAudioStreams || !found[stream] || source[stream].bits != 12) return DVENGINE_E_NOAUDIO;
    if (stream == 1 && (!source[1].HasAudio() || source[1].sampleRate != primary.sampleRate)) {
      return DVENGINE_E_NOAUDIO;
    }
    p.samples = source[stream].samples;
    p.firstHalf = stream;
    p.halves = 1;
    p.halfHasAudio[0] = source[stream].HasAudio();
  }
  if (channels != kAudioChannelsPerStream || sampleRate != primary.sampleRate) return DVENGINE_E_AUDIOFORMAT;
  *plan = p;
  return DVENGINE_OK;
}

uint16_t ReadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The two 12-bit codes of slot s: channel a = byte0 << 4 | byte2 >> 4,
// channel b = byte1 << 4 | byte2 & 0x0F.
void Read12BitPair(const uint8_t* slot, uint32_t* a, uint32_t* b) {
  *a = (uint32_t{slot[0]} << 4) | (slot[2] >> 4);
  *b = (uint32_t{slot[1]} << 4) | (slot[2] & 0x0F);
}

// The codes a slot holds for a sample that was not recorded.
constexpr uint16_t kErrorCode16 = 0x8000;
constexpr uint32_t kErrorCode12 = 0x800;

// The slots of a block whose first sample is `base` that carry one of
// samples 0 .. limit-1 (slot s holds sample base + stride x s).
uint32_t SlotsBelow(uint32_t base, uint32_t limit, uint32_t stride, uint32_t slots) {
  const uint32_t used = base >= limit ? 0 : (limit - base + stride - 1) / stride;
  return used < slots ? used : slots;
}

// The sum of visit(n, first, second) over samples 0 .. limit-1 of half
// `half` (0 or 1): first tells whether the slot's sample (16 bits) or the
// first of its pair (12 bits) was not recorded, second the same of the
// second of the pair (false at 16 bits). A sample is lost when its audio
// block lost the ID of its place (a dropout: every sample of the block) or
// its slot holds the error code. The sum is kept here, in a register, not
// by the visitor.
template <uint32_t kBits, class Visit>
uint32_t SumOverSampleLosses(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t limit,
                             Visit visit) {
  constexpr uint32_t kSlots = kBits == 16 ? kSlots16 : kSlots12, kSlotBytes = kBits == 16 ? 2 : 3;
  const uint32_t halfSeqs = HalfSequences(kind), stride = ShuffleStride(kind);
  uint32_t sum = 0;
  for (uint32_t d = 0; d < halfSeqs; ++d) {
    const uint32_t seq = d + halfSeqs * half;
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* block = frame + AudioBlockOffset(seq, a);
      const uint32_t base = ShuffleBase(kind, d, a);
      const uint32_t end = SlotsBelow(base, limit, stride, kSlots);
      if (!HasBlockId(block, kSectionAudio, seq, a)) {
        for (uint32_t s = 0, n = base; s < end; ++s, n += stride) sum += visit(n, true, kBits == 12);
        continue;
      }
      const uint8_t* const last = block + 8 + kSlotBytes * end;
      uint32_t n = base;
      for (const uint8_t* slot = block + 8; slot != last; slot += kSlotBytes, n += stride) {
        if (kBits == 16) {
          sum += visit(n, ReadBigEndian16(slot) == kErrorCode16, false);
        } else {
          uint32_t ca, cb;
          Read12BitPair(slot, &ca, &cb);
          sum += visit(n, ca == kErrorCode12, cb == kErrorCode12);
        }
      }
    }
  }
  return sum;
}

// Lost samples of half `half` at `bits` (16 or 12) among samples
// 0 .. limit-1, channels added up.
uint32_t CountLostInHalf(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits, uint32_t limit) {
  auto count = [](uint32_t, bool first, bool second) { return uint32_t{first} + uint32_t{second}; };
  return bits == 16 ? SumOverSampleLosses<16>(frame, kind, half, limit, count)
                    : SumOverSampleLosses<12>(frame, kind, half, limit, count);
}

// The slots of each audio block of half `half` that carry one of samples
// 0 .. limit-1, and of them those with an error code and those with nothing
// recorded (see AudioBlockSlots).
template <uint32_t kBits>
void CountSlots(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t limit,
                AudioBlockSlots perBlock[][kAudioBlocksPerSequence]) {
  constexpr uint32_t kSlots = kBits == 16 ? kSlots16 : kSlots12, kSlotBytes = kBits == 16 ? 2 : 3;
  const uint32_t halfSeqs = HalfSequences(kind), stride = ShuffleStride(kind);
  for (uint32_t d = 0; d < halfSeqs; ++d) {
    const uint32_t seq = d + halfSeqs * half;
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* block = frame + AudioBlockOffset(seq, a);
      AudioBlockSlots& out = perBlock[seq][a];
      const uint32_t end = SlotsBelow(ShuffleBase(kind, d, a), limit, stride, kSlots);
      out.used = static_cast<uint8_t>(end);
      if (!HasBlockId(block, kSectionAudio, seq, a)) {
        out.damaged = out.lost = out.used;
        continue;
      }
      out.damaged = out.lost = 0;
      for (uint32_t s = 0; s < end; ++s) {
        const uint8_t* slot = block + 8 + kSlotBytes * s;
        bool first, second;
        if (kBits == 16) {
          first = second = ReadBigEndian16(slot) == kErrorCode16;
        } else {
          uint32_t ca, cb;
          Read12BitPair(slot, &ca, &cb);
          first = ca == kErrorCode12;
          second = cb == kErrorCode12;
        }
        out.damaged += first || second;
        out.lost += first && second;
      }
    }
  }
}

// True when an audio block of the plan's halves does not carry the ID of
// its place (a dropout): its slots hold no samples.
bool HasMisplacedBlock(const uint8_t* frame, const DvFrameKind& kind, const StreamPlan& plan) {
  const uint32_t half = HalfSequences(kind);
  for (uint32_t h = 0; h < plan.halves; ++h) {
    if (!plan.halfHasAudio[h]) continue;
    for (uint32_t d = 0; d < half; ++d) {
      const uint32_t seq = d + half * (plan.firstHalf + h);
      for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
        if (!HasBlockId(frame + AudioBlockOffset(seq, a), kSectionAudio, seq, a)) return true;
      }
    }
  }
  return false;
}

// Samples 0 .. limit-1 of one half. 16-bit: the half's channel goes to
// out[2n + half]; 12-bit: the half's pair to out[2n] and out[2n + 1]. Error
// codes are written as 0; true when there was one.
template <uint32_t kBits>
bool Deshuffle(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t limit, int16_t* out) {
  const uint32_t halfSeqs = HalfSequences(kind), stride = ShuffleStride(kind);
  constexpr uint32_t kSlots = kBits == 16 ? kSlots16 : kSlots12;
  bool errors = false;
  for (uint32_t d = 0; d < halfSeqs; ++d) {
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* slot = frame + AudioBlockOffset(d + halfSeqs * half, a) + 8;
      const uint32_t base = ShuffleBase(kind, d, a);
      const uint32_t end = SlotsBelow(base, limit, stride, kSlots);
      for (uint32_t s = 0, n = base; s < end; ++s, n += stride) {
        if (kBits == 16) {
          const uint16_t v = ReadBigEndian16(slot + 2 * s);
          errors |= v == kErrorCode16;
          out[2 * n + half] = v == kErrorCode16 ? 0 : static_cast<int16_t>(v);
        } else {
          uint32_t ca, cb;
          Read12BitPair(slot + 3 * s, &ca, &cb);
          errors |= ca == kErrorCode12 || cb == kErrorCode12;
          out[2 * n] = Expand12BitSample(ca);
          out[2 * n + 1] = Expand12BitSample(cb);
        }
      }
    }
  }
  return errors;
}

// 16-bit audio with both halves recorded: the two channels of a sample lie
// in the same slot of the same block of each half, so they are read side by
// side and stored as one pair, out[2n] and out[2n + 1], for n < limit.
// Error codes are written as 0; true when there was one.
bool DeshuffleStereo16(const uint8_t* frame, const DvFrameKind& kind, uint32_t limit, int16_t* out) {
  const dsp::Kernels& kernels = dsp::ActiveKernels();
  const uint32_t halfSeqs = HalfSequences(kind), stride = ShuffleStride(kind);
  bool errors = false;
  for (uint32_t d = 0; d < halfSeqs; ++d) {
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* left = frame + AudioBlockOffset(d, a) + 8;
      const uint8_t* right = frame + AudioBlockOffset(d + halfSeqs, a) + 8;
      const uint32_t base = ShuffleBase(kind, d, a);
      const uint32_t slots = SlotsBelow(base, limit, stride, kSlots16);
      if (slots == 0) continue;
      errors |= kernels.interleaveStereo16(left, right, slots, stride, out + 2 * base);
    }
  }
  return errors;
}

// Which of samples 0 .. limit-1 of the stream's two channels were not
// recorded: their slot holds the error code, or their audio block lost its
// ID. lost[c][n] for channel c. Returns the samples that were recorded.
uint32_t MarkLostSamples(const uint8_t* frame, const DvFrameKind& kind, const StreamPlan& plan, uint32_t limit,
                         bool lost[kAudioChannelsPerStream][kMaxSamplesPerFrame]) {
  uint32_t recorded = 0;
  for (uint32_t c = 0; c < kAudioChannelsPerStream; ++c) std::memset(lost[c], 0, limit * sizeof(bool));
  for (uint32_t h = 0; h < plan.halves; ++h) {
    if (!plan.halfHasAudio[h]) continue;  // silence by recording, not a loss
    if (plan.bits == 16) {
      recorded += SumOverSampleLosses<16>(frame, kind, plan.firstHalf + h, limit, [&](uint32_t n, bool first, bool) {
        lost[h][n] = first;
        return uint32_t{!first};
      });
    } else {
      recorded += SumOverSampleLosses<12>(frame, kind, plan.firstHalf + h, limit, [&](uint32_t n, bool first,
                                                                                      bool second) {
        lost[0][n] = first;
        lost[1][n] = second;
        return uint32_t{!first} + uint32_t{!second};
      });
    }
  }
  return recorded;
}

// Samples of the plan's recording halves, channels added up, and how many
// of them were lost, without decoding any: what DecodeAudioSamples would
// conceal.
void CountLostSamples(const uint8_t* frame, const DvFrameKind& kind, const StreamPlan& plan, uint32_t limit,
                      uint32_t* samples, uint32_t* lost) {
  *samples = 0;
  *lost = 0;
  for (uint32_t h = 0; h < 2; ++h) {
    if (h >= plan.halves || !plan.halfHasAudio[h]) continue;  // not read, or silence by recording
    *samples += limit * (plan.bits == 16 ? 1 : 2);
    *lost += CountLostInHalf(frame, kind, plan.firstHalf + h, plan.bits, limit);
  }
}

// Each lost sample of channel c of out (channels interleaved, `limit`
// samples) becomes the straight line between the nearest recorded samples
// of the same channel before and after it, rounded to nearest; lost samples
// at either end take the value of the nearest recorded one. A channel
// without any recorded sample is silent.
void InterpolateLostSamples(int16_t* out, uint32_t c, const bool* lost, uint32_t limit) {
  uint32_t n = 0;
  int32_t before = 0;
  bool haveBefore = false;
  while (n < limit) {
    if (!lost[n]) {
      before = out[2 * n + c];
      haveBefore = true;
      ++n;
      continue;
    }
    uint32_t next = n;
    while (next < limit && lost[next]) ++next;
    const bool haveAfter = next < limit;
    const int32_t after = haveAfter ? out[2 * next + c] : 0;
    for (uint32_t k = n; k < next; ++k) {
      int32_t v = 0;
      if (haveBefore && haveAfter) {
        const int32_t span = static_cast<int32_t>(next - n + 1), at = static_cast<int32_t>(k - n + 1);
        const int32_t delta = (after - before) * at;  // |delta| < 2^16 x 2^11
        v = before + (delta >= 0 ? (delta + span / 2) / span : -((-delta + span / 2) / span));
      } else if (haveBefore || haveAfter) {
        v = haveBefore ? before : after;
      }
      out[2 * k + c] = static_cast<int16_t>(v);
    }
    n = next;
  }
}

}  // namespace

bool ParseAauxSource(const uint8_t* pack, bool is625_50, AauxSource* source) {
  if (pack[0] != kPackAauxSource) return false;
  const uint32_t afSize = pack[1] & 0x3F;  // AF_SIZE
  // STYPE (PC3 b4..b0) is not looked at: the frame's size and blocks are
  // those of DV25, whose audio is two audio blocks whatever the pack says.
  const uint32_t smp = (pack[4] >> 3) & 0x07;
  const uint32_t qu = pack[4] & 0x07;
  if (smp > 2 || qu > 1) return false;
  if (afSize > (is625_50 ? kMaxAfSize625 : kMaxAfSize525)[smp]) return false;
  AauxSource s;
  s.samples = (is625_50 ? kMinSamples625 : kMinSamples525)[smp] + afSize;
  s.sampleRate = kSmpRates[smp];
  s.bits = qu == 0 ? 16 : 12;
  s.audioMode = pack[2] & 0x0F;
  s.locked = (pack[1] & 0x80) == 0;
  const uint32_t capacity = SequenceCount(is625_50) / 2 * kAudioBlocksPerSequence * (qu == 0 ? kSlots16 : kSlots12);
  if (s.samples > capacity) return false;
  *source = s;
  return true;
}

bool FindAauxSource(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, AauxSource* source) {
  // Candidates: every valid AS pack of the half. Writers put one per
  // sequence; a pack hit by an error is outvoted by the others.
  constexpr uint32_t kMaxCandidates = kSequences625 / 2 * kAudioBlocksPerSequence;
  const uint8_t* candidates[kMaxCandidates];
  uint32_t count = 0;
  const uint32_t halfSeqs = kind.sequences / 2;
  for (uint32_t seq = half * halfSeqs; seq < (half + 1) * halfSeqs; ++seq) {
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      const uint8_t* block = frame + AudioBlockOffset(seq, a);
      AauxSource ignored;
      if (HasBlockId(block, kSectionAudio, seq, a) && ParseAauxSource(block + 3, kind.is625_50, &ignored)) {
        candidates[count++] = block + 3;
      }
    }
  }
  if (count == 0) return false;
  // Usually every pack says the same: then the first has every vote.
  auto same = [](const uint8_t* x, const uint8_t* y) {
    return x[1] == y[1] && x[2] == y[2] && x[3] == y[3] && x[4] == y[4];
  };
  uint32_t agreeing = 1;
  while (agreeing < count && same(candidates[0], candidates[agreeing])) ++agreeing;
  if (agreeing == count) return ParseAauxSource(candidates[0], kind.is625_50, source);
  const uint8_t* best = nullptr;
  uint32_t bestVotes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t votes = 0;
    for (uint32_t j = 0; j < count; ++j) {
      votes += same(candidates[i], candidates[j]);
    }
    if (votes > bestVotes) {
      best = candidates[i];
      bestVotes = votes;
    }
  }
  return best && ParseAauxSource(best, kind.is625_50, source);
}

void DescribeAudio(const uint8_t* frame, const DvFrameKind& kind, DvAudioStreams* streams) {
  *streams = DvAudioStreams{};
  AauxSource source[2];
  const bool found[2] = {FindAauxSource(frame, kind, 0, &source[0]), FindAauxSource(frame, kind, 1, &source[1])};
  if (!found[0] && !found[1]) return;
  const AauxSource& primary = found[0] ? source[0] : source[1];
  auto add = [&](const AauxSource& s) {
    DvAudioStream& out = streams->stream[streams->count++];
    out.channels = kAudioChannelsPerStream;
    out.sampleRate = s.sampleRate;
    out.bits = s.bits;
    out.samples = s.samples;
  };
  add(primary);
  // The second pair of 12-bit audio, when the second half records one.
  if (primary.bits == 12 && found[1] && source[1].bits == 12 && source[1].HasAudio() &&
      source[1].sampleRate == primary.sampleRate) {
    add(source[1]);
  }
}

uint32_t CountAudioSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream, uint32_t channels,
                           uint32_t sampleRate, uint32_t* samples) {
  StreamPlan plan;
  const uint32_t result = PlanStream(frame, kind, stream, channels, sampleRate, &plan);
  if (result != DVENGINE_OK) return result;
  *samples = plan.samples;
  return DVENGINE_OK;
}

uint32_t DecodeAudioSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream, uint32_t channels,
                            uint32_t sampleRate, int16_t* out, uint32_t* count) {
  StreamPlan plan;
  const uint32_t result = PlanStream(frame, kind, stream, channels, sampleRate, &plan);
  if (result != DVENGINE_OK) return result;

  const uint32_t written = *count < plan.samples ? *count : plan.samples;
  bool errors = HasMisplacedBlock(frame, kind, plan);
  if (plan.bits == 16 && plan.halfHasAudio[0] && plan.halfHasAudio[1]) {
    errors |= DeshuffleStereo16(frame, kind, written, out);
  } else {
    for (uint32_t h = 0; h < plan.halves; ++h) {
      if (!plan.halfHasAudio[h]) {
        // A half that records nothing is silence in its channel(s).
        for (uint32_t n = 0; n < written; ++n) {
          if (plan.bits == 16) {
            out[2 * n + h] = 0;
          } else {
            out[2 * n] = out[2 * n + 1] = 0;
          }
        }
      } else if (plan.bits == 16) {
        errors |= Deshuffle<16>(frame, kind, plan.firstHalf + h, written, out);
      } else {
        errors |= Deshuffle<12>(frame, kind, plan.firstHalf + h, written, out);
      }
    }
  }
  uint32_t outcome = DVENGINE_OK;
  if (errors && written != 0) {
    bool lost[kAudioChannelsPerStream][kMaxSamplesPerFrame];
    if (MarkLostSamples(frame, kind, plan, written, lost) == 0) {
      std::memset(out, 0, size_t{written} * kAudioChannelsPerStream * sizeof(int16_t));
      return DVENGINE_E_AUDIODAMAGED;
    }
    for (uint32_t c = 0; c < kAudioChannelsPerStream; ++c) InterpolateLostSamples(out, c, lost[c], written);
    outcome = DVENGINE_W_CONCEALED;
  }
  *count = written;
  return written < plan.samples ? DVENGINE_W_PARTIAL : outcome;
}

uint32_t CheckAudioStream(const uint8_t* frame, const DvFrameKind& kind, uint32_t stream) {
  // DecodeAudioSamples' result at the stream's own format, found without
  // decoding: the room of a frame is never short, so the samples lost alone
  // decide between OK, concealed and damaged.
  AauxSource source;
  if (!FindAauxSource(frame, kind, 0, &source) && !FindAauxSource(frame, kind, 1, &source)) {
    return DVENGINE_E_NOAUDIO;
  }
  StreamPlan plan;
  const uint32_t result = PlanStream(frame, kind, stream, kAudioChannelsPerStream, source.sampleRate, &plan);
  if (result != DVENGINE_OK) return result;
  // Every audio block carries some of the first N_min samples, so a block
  // out of place always loses samples: the count alone tells.
  static_assert(kMinSamples525[2] > 9 * 5 && kMinSamples625[2] > 9 * 6, "a block without samples below N");
  uint32_t samples = 0, lost = 0;
  CountLostSamples(frame, kind, plan, plan.samples, &samples, &lost);
  if (lost == 0) return DVENGINE_OK;
  return samples == lost ? DVENGINE_E_AUDIODAMAGED : DVENGINE_W_CONCEALED;
}

uint32_t CountErrorSamples(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits,
                           uint32_t samples) {
  // One per sampling instant with any channel lost, so the figure is in
  // the unit of `samples` and never above it.
  auto count = [](uint32_t, bool first, bool second) { return uint32_t{first || second}; };
  return bits == 16 ? SumOverSampleLosses<16>(frame, kind, half, samples, count)
                    : SumOverSampleLosses<12>(frame, kind, half, samples, count);
}

void CountAudioBlockSlots(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits,
                          uint32_t samples, AudioBlockSlots perBlock[][kAudioBlocksPerSequence]) {
  if (bits == 16) {
    CountSlots<16>(frame, kind, half, samples, perBlock);
  } else {
    CountSlots<12>(frame, kind, half, samples, perBlock);
  }
}

void CountErrorBlocks(const uint8_t* frame, const DvFrameKind& kind, uint32_t half, uint32_t bits, uint32_t samples,
                      uint16_t* perSequence) {
  AudioBlockSlots slots[kSequences625][kAudioBlocksPerSequence];
  CountAudioBlockSlots(frame, kind, half, bits, samples, slots);
  const uint32_t halfSeqs = HalfSequences(kind);
  for (uint32_t seq = halfSeqs * half; seq < halfSeqs * (half + 1); ++seq) {
    for (uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
      if (slots[seq][a].IsSilent()) ++perSequence[seq];
    }
  }
}

int16_t Expand12BitSample(uint32_t code) {
  code &= 0xFFF;
  if (code == kErrorCode12) return 0;
  const int32_t x = code >= 0x800 ? static_cast<int32_t>(code) - 0x1000 : static_cast<int32_t>(code);
  const uint32_t t = code >> 8;
  int32_t y = x;
  if (t >= 2 && t <= 7) {
    const int32_t s = static_cast<int32_t>(t) - 1;
    y = (x - 256 * s) * (1 << s);
  } else if (t >= 8 && t <= 13) {
    const int32_t s = 14 - static_cast<int32_t>(t);
    y = (x + 256 * s + 1) * (1 << s) - 1;
  }
  return static_cast<int16_t>(y);
}

}  // namespace qel::dvengine
