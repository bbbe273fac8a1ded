#include "merge/FrameAlignment.h"

#include <algorithm>
#include <limits>

namespace qel::dvavi {
namespace {

// A frame with the key of the frame given last and a DC picture this close
// to it is a capture's repeat of it. Time codes alone do not tell: a tape
// may hold the same time code again (it starts anew where a recording
// began on blank tape), and the picture of another frame differs.
constexpr uint32_t kRepeatDifference = DVENGINE_DIFFERENCE_SCALE / 1000;

long FirstKeyed(const std::deque<FramePtr>& window) {
  for (size_t i = 0; i < window.size(); ++i)
    if (window[i]->key.keyed) return static_cast<long>(i);
  return -1;
}

}  // namespace

CFrameAligner::CFrameAligner(std::vector<CMergeInput*> inputs, IQelDvEngine* codec, bool is625_50)
    : m_inputs(std::move(inputs)), m_codec(codec), m_is625_50(is625_50) {}

bool CFrameAligner::Next(std::vector<FramePtr>* copies) {
  while (m_ready.empty()) {
    if (!Step()) return false;
  }
  *copies = std::move(m_ready.front());
  m_ready.pop_front();
  std::sort(copies->begin(), copies->end(), [](const FramePtr& a, const FramePtr& b) { return a->input < b->input; });
  return true;
}

long CFrameAligner::Find(size_t input, const TapeKey& key) const {
  const std::deque<FramePtr>& w = m_inputs[input]->Window();
  for (size_t i = 0; i < w.size(); ++i)
    if (IsSameTapeFrame(w[i]->key, key)) return static_cast<long>(i);
  return -1;
}

uint32_t CFrameAligner::Difference(const InputFrame& a, const InputFrame& b) const {
  uint32_t d = 0;
  if (!a.dv || !b.dv) return a.dv == b.dv ? 0u : uint32_t{DVENGINE_DIFFERENCE_SCALE};
  (void)m_codec->GetFrameDifference(m_is625_50 ? 1 : 0, a.bytes.data(), b.bytes.data(), &d);
  return std::min<uint32_t>(d, DVENGINE_DIFFERENCE_SCALE);
}

std::vector<long> CFrameAligner::MatchByPicture(const std::vector<FramePtr>& from,
                                                const std::vector<FramePtr>& to) const {
  const size_t m = from.size(), n = to.size();
  std::vector<long> at(m, -1);
  if (m == 0 || n == 0) return at;
  // The shorter run is placed into the longer in order (each frame of it
  // at a later place than the one before), at the least total difference.
  const bool fromShorter = m <= n;
  const size_t s = fromShorter ? m : n, l = fromShorter ? n : m;
  auto cost = [&](size_t i, size_t j) {
    return static_cast<int64_t>(fromShorter ? Difference(*from[i], *to[j]) : Difference(*from[j], *to[i]));
  };
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max() / 4;
  // best[i][j]: the least cost of placing the first i+1 of the shorter with
  // the (i+1)-th at j of the longer.
  std::vector<std::vector<int64_t>> best(s, std::vector<int64_t>(l, kNone));
  std::vector<std::vector<long>> from_(s, std::vector<long>(l, -1));
  for (size_t j = 0; j < l; ++j) best[0][j] = cost(0, j);
  for (size_t i = 1; i < s; ++i) {
    int64_t lowest = kNone;
    long lowestAt = -1;
    for (size_t j = i; j < l; ++j) {
      if (best[i - 1][j - 1] < lowest) lowest = best[i - 1][j - 1], lowestAt = static_cast<long>(j - 1);
      if (lowest < kNone) best[i][j] = lowest + cost(i, j), from_[i][j] = lowestAt;
    }
  }
  long j = static_cast<long>(std::min_element(best[s - 1].begin(), best[s - 1].end()) - best[s - 1].begin());
  for (size_t i = s; i-- > 0;) {
    if (fromShorter) {
      at[i] = j;
    } else {
      at[static_cast<size_t>(j)] = static_cast<long>(i);
    }
    j = from_[i][static_cast<size_t>(j)];
  }
  return at;
}

void CFrameAligner::DropRepeats() {
  for (CMergeInput* in : m_inputs) {
    for (;;) {
      in->Fill(kAlignmentWindow);
      if (!m_lastAnchor || in->Window().empty()) break;
      const InputFrame& head = *in->Window().front();
      if (!IsSameTapeFrame(head.key, m_lastAnchor->key) ||
          Difference(head, *m_lastAnchor) > kRepeatDifference) {
        break;
      }
      in->Take();
      ++m_repeats;
    }
  }
}

bool CFrameAligner::Step() {
  DropRepeats();
  const size_t count = m_inputs.size();
  std::vector<long> firstKeyed(count, -1);
  bool any = false, anyKeyed = false;
  for (size_t j = 0; j < count; ++j) {
    if (m_inputs[j]->Window().empty()) continue;
    any = true;
    firstKeyed[j] = FirstKeyed(m_inputs[j]->Window());
    anyKeyed = anyKeyed || firstKeyed[j] >= 0;
  }
  if (!any) return false;
  if (!anyKeyed) {
    // No time code in any window: the transfers' next frames, place by place.
    std::vector<FramePtr> group;
    for (CMergeInput* in : m_inputs)
      if (!in->Window().empty()) group.push_back(in->Take());
    m_ready.push_back(std::move(group));
    return true;
  }

  // The next keyed frame of the tape: one that no transfer holds after a
  // keyed frame of its own (which would come first); among several such, or
  // where the transfers disagree, the earliest by its key.
  long chosen = -1;
  for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
    for (size_t c = 0; c < count; ++c) {
      if (firstKeyed[c] < 0) continue;
      const TapeKey& key = m_inputs[c]->Window()[static_cast<size_t>(firstKeyed[c])]->key;
      bool first = true;
      for (size_t j = 0; j < count && first && pass == 0; ++j) {
        if (j == c || firstKeyed[j] < 0) continue;
        first = Find(j, key) <= firstKeyed[j];
      }
      if (!first) continue;
      if (chosen < 0 ||
          IsEarlierByKey(key, m_inputs[static_cast<size_t>(chosen)]->Window()[static_cast<size_t>(firstKeyed[static_cast<size_t>(chosen)])]->key)) {
        chosen = static_cast<long>(c);
      }
    }
  }
  const TapeKey anchor = m_inputs[static_cast<size_t>(chosen)]->Window()[static_cast<size_t>(firstKeyed[static_cast<size_t>(chosen)])]->key;

  // Transfers that hold it, and the one with the most frames before it.
  std::vector<long> at(count, -1);
  size_t reference = static_cast<size_t>(chosen);
  for (size_t j = 0; j < count; ++j) {
    at[j] = Find(j, anchor);
    if (at[j] > at[reference]) reference = j;
  }
  const size_t places = static_cast<size_t>(at[reference]) + 1;  // the frames before it, and it
  std::vector<std::vector<FramePtr>> groups(places);
  // The reference's window as it stands before any frame is taken.
  const std::vector<FramePtr> ref(m_inputs[reference]->Window().begin(), m_inputs[reference]->Window().end());
  const std::vector<FramePtr> refRun(ref.begin(), ref.begin() + static_cast<long>(places));
  auto findInRef = [&ref](const TapeKey& key) {
    for (size_t i = 0; i < ref.size(); ++i)
      if (IsSameTapeFrame(ref[i]->key, key)) return static_cast<long>(i);
    return -1L;
  };

  for (size_t j = 0; j < count; ++j) {
    CMergeInput& in = *m_inputs[j];
    std::deque<FramePtr>& w = in.Window();
    if (w.empty()) continue;
    std::vector<long> placeOf;
    size_t take = 0;
    if (at[j] >= 0) {
      // Frames before the anchor, and the anchor at the last place.
      take = static_cast<size_t>(at[j]) + 1;
      std::vector<FramePtr> run(w.begin(), w.begin() + at[j]);
      if (take == places) {
        for (size_t t = 0; t < take; ++t) placeOf.push_back(static_cast<long>(t));
      } else {
        const std::vector<FramePtr> refGap(refRun.begin(), refRun.end() - 1);
        placeOf = MatchByPicture(run, refGap);
        placeOf.push_back(static_cast<long>(places) - 1);
      }
    } else if (firstKeyed[j] != 0) {
      // Frames without a time code before the transfer's next keyed frame:
      // by place where that frame is as far on in the reference; else by the
      // picture, against the reference's frames up to that frame (or all its
      // window). Those that fall on the anchor or before it are taken now,
      // the others wait for their own anchor.
      const size_t run = firstKeyed[j] < 0 ? w.size() : static_cast<size_t>(firstKeyed[j]);
      const long refNext = firstKeyed[j] < 0 ? -1 : findInRef(w[static_cast<size_t>(firstKeyed[j])]->key);
      if (refNext >= 0 && static_cast<size_t>(refNext) == run) {
        take = std::min(run, places);
        for (size_t t = 0; t < take; ++t) placeOf.push_back(static_cast<long>(t));
      } else {
        const size_t span = refNext > 0 ? static_cast<size_t>(refNext) : ref.size();
        placeOf = MatchByPicture(std::vector<FramePtr>(w.begin(), w.begin() + static_cast<long>(run)),
                                 std::vector<FramePtr>(ref.begin(), ref.begin() + static_cast<long>(span)));
        for (size_t t = 0; t < run; ++t)
          if (placeOf[t] >= 0 && static_cast<size_t>(placeOf[t]) < places) take = t + 1;
      }
    }
    for (size_t t = 0; t < take; ++t) {
      FramePtr f = in.Take();
      if (placeOf[t] >= 0) {
        groups[static_cast<size_t>(placeOf[t])].push_back(std::move(f));
      } else {
        ++m_repeats;  // more frames there than places: a repeat
      }
    }
  }
  if (!groups.back().empty()) m_lastAnchor = groups.back().front();
  for (std::vector<FramePtr>& g : groups) {
    if (!g.empty()) m_ready.push_back(std::move(g));
  }
  return true;
}

}  // namespace qel::dvavi
