#include "merge/BlockChoice.h"

#include <cstring>

namespace qel::dvavi {
namespace {

constexpr uint32_t kBlockBytes = 80;
constexpr uint32_t kBlocksPerSequence = 150;
constexpr uint32_t kNotInPlace = 1000;

// How damaged a block that is not intact is; lower is better.
uint32_t DamageRank(const DV_DIF_BLOCK& b) {
  if (!(b.state & DVBLOCK_IN_PLACE)) return kNotInPlace;
  switch (b.section) {
    case DVBLOCK_VIDEO:
      return (b.state & DVBLOCK_REPLACED) ? 1 : (b.state & DVBLOCK_UNDECODABLE) ? 2 : (b.state & DVBLOCK_FLAGGED) ? 3 : 0;
    case DVBLOCK_AUDIO: return b.audioErrorSlots;
    default: return b.packErrors;
  }
}

bool SameAudioHalf(const DV_DIF_AUDIO_HALF& a, const DV_DIF_AUDIO_HALF& b) {
  return a.state == b.state && a.samples == b.samples && a.sampleRate == b.sampleRate && a.bits == b.bits &&
         a.audioMode == b.audioMode && a.locked == b.locked;
}

uint32_t AudioErrorSlots(const DV_DIF_BLOCKS& r, uint32_t half) {
  uint32_t n = 0;
  const uint32_t halfBlocks = r.blocks / 2;
  for (uint32_t i = half * halfBlocks; i < (half + 1) * halfBlocks; ++i)
    if (r.block[i].section == DVBLOCK_AUDIO) n += r.block[i].audioErrorSlots;
  return n;
}

// The copies whose sound of `half` may be mixed: those whose source packs
// agree with most others' (fewest error-coded samples among as many); every
// copy where none records sound in that half.
std::vector<bool> AudioDonors(const std::vector<FramePtr>& copies, uint32_t half) {
  const size_t n = copies.size();
  std::vector<bool> donor(n, false);
  long pick = -1;
  size_t pickVotes = 0;
  uint32_t pickErrors = 0;
  std::vector<long> errorSlots(n, -1);  // counted when first needed
  for (size_t c = 0; c < n; ++c) {
    const DV_DIF_BLOCKS& r = copies[c]->blocks;
    if (!copies[c]->dv || r.audio[half].state != DVFACTS_AUDIO_PRESENT) continue;
    size_t votes = 0;
    uint32_t errors = 0;
    for (size_t o = 0; o < n; ++o) {
      if (copies[o]->dv && SameAudioHalf(r.audio[half], copies[o]->blocks.audio[half])) {
        ++votes;
        if (errorSlots[o] < 0) errorSlots[o] = AudioErrorSlots(copies[o]->blocks, half);
        errors += static_cast<uint32_t>(errorSlots[o]);
      }
    }
    if (pick < 0 || votes > pickVotes || (votes == pickVotes && errors < pickErrors)) {
      pick = static_cast<long>(c), pickVotes = votes, pickErrors = errors;
    }
  }
  for (size_t c = 0; c < n; ++c) {
    donor[c] = pick < 0 || (copies[c]->dv && SameAudioHalf(copies[static_cast<size_t>(pick)]->blocks.audio[half],
                                                           copies[c]->blocks.audio[half]));
  }
  return donor;
}

const uint8_t* BlockBytes(const InputFrame& f, uint32_t i) { return f.bytes.data() + size_t{kBlockBytes} * i; }

// The copy whose block i goes into the merged frame.
size_t ChooseBlock(const std::vector<FramePtr>& copies, const std::vector<bool>& eligible, uint32_t i, size_t best,
                   IQelDvEngine* codec) {
  const size_t n = copies.size();
  // Mostly the best copy's block is intact and every other intact copy says
  // the same: it stands.
  if (eligible[best] && IsIntactBlock(copies[best]->blocks.block[i])) {
    bool agreed = true;
    for (size_t c = 0; c < n && agreed; ++c) {
      agreed = c == best || !eligible[c] || !IsIntactBlock(copies[c]->blocks.block[i]) ||
               std::memcmp(BlockBytes(*copies[c], i), BlockBytes(*copies[best], i), kBlockBytes) == 0;
    }
    if (agreed) return best;
  }
  // Intact copies in groups of equal bytes: group[c] is the first copy of c's.
  std::vector<long> group(n, -1);
  std::vector<size_t> votes(n, 0);
  for (size_t c = 0; c < n; ++c) {
    if (!eligible[c] || !IsIntactBlock(copies[c]->blocks.block[i])) continue;
    group[c] = static_cast<long>(c);
    for (size_t o = 0; o < c; ++o) {
      if (group[o] == static_cast<long>(o) &&
          std::memcmp(BlockBytes(*copies[o], i), BlockBytes(*copies[c], i), kBlockBytes) == 0) {
        group[c] = static_cast<long>(o);
        break;
      }
    }
    ++votes[static_cast<size_t>(group[c])];
  }
  size_t most = 0;
  for (size_t c = 0; c < n; ++c) most = std::max(most, votes[c]);
  if (most > 0) {
    std::vector<size_t> leaders;
    for (size_t c = 0; c < n; ++c)
      if (votes[c] == most) leaders.push_back(c);
    if (leaders.size() > 1 && copies[leaders[0]]->blocks.block[i].section == DVBLOCK_VIDEO) {
      // As many copies for each content: those whose codes do not decode lose.
      std::vector<size_t> decodable;
      for (size_t c : leaders) {
        bool good = false;
        for (size_t o = 0; o < n && !good; ++o)
          good = group[o] == static_cast<long>(c) && IsIntactBlock(copies[o]->DecodedBlocks(codec).block[i]);
        if (good) decodable.push_back(c);
      }
      if (!decodable.empty()) leaders = decodable;
    }
    for (size_t c : leaders) {
      for (size_t o = 0; o < n; ++o)
        if (o == best && group[o] == static_cast<long>(c)) return best;
    }
    return leaders[0];
  }
  // No copy intact: the least damaged; the best copy's among equals.
  size_t pick = best;
  uint32_t rank = eligible[best] ? DamageRank(copies[best]->blocks.block[i]) : UINT32_MAX;
  for (size_t c = 0; c < n; ++c) {
    if (!eligible[c]) continue;
    const uint32_t r = DamageRank(copies[c]->blocks.block[i]);
    if (r < rank) pick = c, rank = r;
  }
  return pick;
}

// Video blocks the decoder conceals, and error-coded audio slots.
void CountConcealment(const DV_DIF_BLOCKS& r, uint32_t* video, uint32_t* audio) {
  *video = *audio = 0;
  for (uint32_t i = 0; i < r.blocks; ++i) {
    const DV_DIF_BLOCK& b = r.block[i];
    if (b.section == DVBLOCK_VIDEO) {
      *video += !(b.state & DVBLOCK_IN_PLACE) || (b.state & (DVBLOCK_FLAGGED | DVBLOCK_UNDECODABLE)) != 0;
    } else if (b.section == DVBLOCK_AUDIO) {
      *audio += b.audioErrorSlots;
    }
  }
}

}  // namespace

void MergeCopies(const std::vector<FramePtr>& copies, IQelDvEngine* codec, MergedFrame* merged) {
  MergedFrame& out = *merged;
  out.best = 0;
  out.blocksReplaced = out.blocksDamaged = 0;
  out.tookBestWhole = false;
  const size_t n = copies.size();
  for (size_t c = 1; c < n; ++c)
    if (copies[c]->damagedBlocks < copies[out.best]->damagedBlocks) out.best = c;
  const InputFrame& best = *copies[out.best];
  out.frame = &best.bytes;
  const uint32_t blocks = static_cast<uint32_t>(best.bytes.size() / kBlockBytes);
  out.source.assign(blocks, static_cast<uint8_t>(out.best));
  bool anyDv = false;
  for (const FramePtr& f : copies) anyDv = anyDv || f->dv;
  if (n == 1 || !anyDv) {
    out.blocksDamaged = best.damagedBlocks;
    return;
  }

  const std::vector<bool> all(n, true);
  const std::vector<bool> donors[2] = {AudioDonors(copies, 0), AudioDonors(copies, 1)};
  const uint32_t sequences = blocks / kBlocksPerSequence;
  for (uint32_t seq = 0; seq < sequences; ++seq) {
    const uint32_t first = seq * kBlocksPerSequence;
    // A sequence all copies hold alike is the best copy's: mostly the whole
    // frame is, where no transfer met damage.
    bool alike = true;
    for (size_t c = 0; c < n && alike; ++c) {
      alike = c == out.best || std::memcmp(BlockBytes(*copies[c], first), BlockBytes(best, first),
                                           size_t{kBlockBytes} * kBlocksPerSequence) == 0;
    }
    for (uint32_t i = first; i < first + kBlocksPerSequence; ++i) {
      if (alike) {
        out.blocksDamaged += !IsIntactBlock(best.blocks.block[i]);
        continue;
      }
      // The section of the place, from any copy the codec described.
      uint8_t section = DVBLOCK_VIDEO;
      for (const FramePtr& f : copies)
        if (f->dv) section = f->blocks.block[i].section;
      const std::vector<bool>& eligible = section == DVBLOCK_AUDIO ? donors[i / (blocks / 2)] : all;
      const size_t c = ChooseBlock(copies, eligible, i, out.best, codec);
      out.source[i] = static_cast<uint8_t>(c);
      if (!IsIntactBlock(copies[c]->blocks.block[i])) ++out.blocksDamaged;
      if (c == out.best || std::memcmp(BlockBytes(*copies[c], i), BlockBytes(best, i), kBlockBytes) == 0) continue;
      if (out.frame != &out.mixed) {
        out.mixed = best.bytes;
        out.frame = &out.mixed;
      }
      std::memcpy(out.mixed.data() + size_t{kBlockBytes} * i, BlockBytes(*copies[c], i), kBlockBytes);
      ++out.blocksReplaced;
    }
  }
  if (out.blocksReplaced == 0) return;

  // The check: the merged frame against the best copy, codes decoded.
  DV_DIF_BLOCKS mix;
  uint32_t mixVideo = UINT32_MAX, mixAudio = UINT32_MAX, bestVideo = 0, bestAudio = 0;
  if (codec->GetDifBlocks(out.mixed.data(), static_cast<uint32_t>(out.mixed.size()), DVBLOCKS_DECODE_VIDEO, &mix,
                          sizeof mix) == DVENGINE_OK) {
    CountConcealment(mix, &mixVideo, &mixAudio);
  }
  CountConcealment(copies[out.best]->DecodedBlocks(codec), &bestVideo, &bestAudio);
  if (best.dv && (mixVideo > bestVideo || mixAudio > bestAudio)) {
    out.frame = &best.bytes;
    out.source.assign(blocks, static_cast<uint8_t>(out.best));
    out.blocksReplaced = 0;
    out.blocksDamaged = best.damagedBlocks;
    out.tookBestWhole = true;
  }
}

}  // namespace qel::dvavi
