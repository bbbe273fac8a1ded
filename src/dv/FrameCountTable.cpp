// The per-frame sample counts of one stream.
#include "dv/FrameCountTable.h"

#include <new>

namespace qel::dv {

bool FrameCountTable::Allocate(size_t frames) {
  const size_t entries = frames > 0 ? frames : 1u;
  m_samples.reset(new (std::nothrow) uint16_t[entries]());
  m_standIn.reset(new (std::nothrow) uint8_t[entries]());
  if (IsAllocated()) return true;
  m_samples.reset();
  m_standIn.reset();
  return false;
}

FrameCount FrameCountTable::Stored(int64_t frame) const {
  return FrameCount{m_samples[frame], m_standIn[frame] != 0};
}

bool FrameCountTable::IsCounted(int64_t frame) const { return m_samples[frame] != 0 && m_standIn[frame] == 0; }

void FrameCountTable::Store(int64_t frame, const FrameCount& count) {
  m_samples[frame] = static_cast<uint16_t>(count.samples);
  m_standIn[frame] = count.standIn ? 1u : 0u;
}

PeriodSoFar FrameCountTable::BeforeInPeriod(const AudioPeriod& period, int64_t frame) const {
  PeriodSoFar sum;
  for (int64_t k = period.FirstFrameOfPeriod(frame); k < frame; ++k) sum.Add(Stored(k));
  return sum;
}

// Stand-ins among them.
uint32_t FrameCountTable::Earlier::CountOf(int64_t frame) { return m_table.m_samples[frame]; }

}  // namespace qel::dv
