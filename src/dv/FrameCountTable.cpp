// The per-frame sample counts of one stream, counted and guessed apart.
#include "dv/FrameCountTable.h"

#include <algorithm>
#include <new>

namespace qel::dv {

// Keeps three parallel arrays indexed by frame. Store files a count as counted or guessed, Stored
// prefers the counted one, and BeforeInPeriod sums what Stored gives. The recorded counts are
// packed apart and never enter that sum. Allocate must succeed before the rest is used.
static_assert(kFrameSampleRoom < 0xFFFF, "a count never reads as the table's mark of no guess");

bool FrameCountTable::Allocate(size_t frames) {
  const size_t entries = frames > 0 ? frames : 1u;
  m_counted.reset(new (std::nothrow) uint16_t[entries]());
  m_guessed.reset(new (std::nothrow) uint16_t[entries]);
  m_recorded.reset(new (std::nothrow) uint32_t[entries]());
  if (IsAllocated()) {
    // A guess of 0 samples is valid, so zeroed entries would read as guesses.
    std::fill(m_guessed.get(), m_guessed.get() + entries, kNoGuess);
    return true;
  }
  m_counted.reset();
  m_guessed.reset();
  m_recorded.reset();
  return false;
}

FrameCount FrameCountTable::Stored(int64_t frame) const {
  if (m_counted[frame] != 0) return FrameCount{m_counted[frame], false};
  if (m_guessed[frame] != kNoGuess) return FrameCount{m_guessed[frame], true};
  return FrameCount{};
}

void FrameCountTable::Store(int64_t frame, const FrameCount& count) {
  const auto samples = static_cast<uint16_t>(count.samples);
  m_counted[frame] = count.standIn ? uint16_t{0} : samples;
  m_guessed[frame] = count.standIn ? samples : kNoGuess;
}

PeriodSoFar FrameCountTable::BeforeInPeriod(const AudioPeriod& period, int64_t frame) const {
  PeriodSoFar sum;
  // The frame itself is left out, so a period's first frame gets an empty sum.
  for (int64_t k = period.FirstFrameOfPeriod(frame); k < frame; ++k) sum.Add(Stored(k));
  return sum;
}

void FrameCountTable::NoteRecorded(int64_t frame, const RecordedCount& recorded) {
  const auto samples = static_cast<uint32_t>(BoundCount(recorded.samples));
  // 1920 samples at 48000 Hz pack as 480 << 16 | 1920; a rate that is no multiple of 100 reads
  // back rounded down.
  m_recorded[frame] = samples == 0 ? 0u : (recorded.sampleRate / 100u) << 16 | samples;
}

RecordedCount FrameCountTable::Recorded(int64_t frame) const {
  const uint32_t entry = m_recorded[frame];
  return RecordedCount{entry & 0xFFFFu, (entry >> 16) * 100u};
}

}  // namespace qel::dv
