// FrameCountTable.h - the sample counts of one stream's frames, as the walk
// to a sample and the copy of a sample range learn them, kept for the
// stream's later requests.
#ifndef QEL_DV_FRAME_COUNT_TABLE_H
#define QEL_DV_FRAME_COUNT_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dv/PeriodTally.h"
#include "dv/SilentFrameCount.h"

namespace qel::dv {

// Every operation but Allocate expects a frame below the frames allocated.
class FrameCountTable {
 public:
  // Room for `frames` counts (at least one), all unknown; false without
  // memory, the table then empty.
  [[nodiscard]] bool Allocate(size_t frames);
  [[nodiscard]] bool IsAllocated() const { return m_samples && m_standIn; }

  // The count stored for `frame` (0 samples: none), standing in or not.
  [[nodiscard]] FrameCount Stored(int64_t frame) const;
  // The frame has a count that does not stand in: it is not counted again.
  [[nodiscard]] bool IsCounted(int64_t frame) const;
  // Stores a count of at most kFrameSampleRoom samples.
  void Store(int64_t frame, const FrameCount& count);
  // The counts of frame's period before it.
  [[nodiscard]] PeriodSoFar BeforeInPeriod(const AudioPeriod& period, int64_t frame) const;

  // The earlier counts the silence rule asks about, from this table.
  class Earlier final : public IEarlierCounts {
   public:
    explicit Earlier(const FrameCountTable& table) : m_table(table) {}
    uint32_t CountOf(int64_t frame) override;

   private:
    const FrameCountTable& m_table;
  };

 private:
  std::unique_ptr<uint16_t[]> m_samples;  // per frame; 0 while unknown
  std::unique_ptr<uint8_t[]> m_standIn;   // per frame; nonzero: the count only stands in
};

}  // namespace qel::dv

#endif  // QEL_DV_FRAME_COUNT_TABLE_H
