// FrameCountTable.h - the sample counts of one stream's frames, as the walk
// to a sample and the copy of a sample range learn them, kept for the
// stream's later requests: counted ones, and apart from them the guesses
// that stand in for frames not counted yet.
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
  [[nodiscard]] bool IsAllocated() const { return m_counted && m_guessed && m_recorded; }

  // The count stored for `frame`: the counted one, else the guess (standIn),
  // else 0 samples.
  [[nodiscard]] FrameCount Stored(int64_t frame) const;
  // The frame has a count that is no guess: it is not counted again.
  [[nodiscard]] bool IsCounted(int64_t frame) const { return m_counted[frame] != 0; }
  // Stores a count of at most kFrameSampleRoom samples: a guess when it
  // stands in (the counted one then unknown), else counted (0: unknown).
  void Store(int64_t frame, const FrameCount& count);
  // The counts of frame's period before it.
  [[nodiscard]] PeriodSoFar BeforeInPeriod(const AudioPeriod& period, int64_t frame) const;

  // The frame's samples as it recorded them, before any rule placed them
  // (its own count, at its own rate), once a count or a decode has read
  // them; samples 0 until then.
  void NoteRecorded(int64_t frame, const RecordedCount& recorded);
  [[nodiscard]] RecordedCount Recorded(int64_t frame) const;

 private:
  static constexpr uint16_t kNoGuess = 0xFFFFu;  // above any count

  std::unique_ptr<uint16_t[]> m_counted;  // per frame; 0 while unknown
  std::unique_ptr<uint16_t[]> m_guessed;  // per frame; kNoGuess when none
  // Per frame: the rate in hundreds of Hz in the high 16 bits, the count
  // in the low; 0 while unknown.
  std::unique_ptr<uint32_t[]> m_recorded;
};

}  // namespace qel::dv

#endif  // QEL_DV_FRAME_COUNT_TABLE_H
