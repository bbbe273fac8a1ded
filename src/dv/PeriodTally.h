// PeriodTally.h - the count each frame takes in its period, as the walk to
// a sample and the copy of a sample range meet the frames front to back:
// its own count, but for a period's last frame, which takes the rest of the
// period's total (dv/AudioPeriod.h), so that every period holds its total
// whatever the frames report.
//
// Counts are samples of one stream; frame numbers count from 0.
#ifndef QEL_DV_PERIOD_TALLY_H
#define QEL_DV_PERIOD_TALLY_H

#include <cstdint>

#include "dv/AudioPeriod.h"

namespace qel::dv {

// Room of one frame's PCM, in samples: no count a frame takes is larger.
constexpr int64_t kFrameSampleRoom = 2944;

// A count as the count tables and the PCM buffers hold it: 0 to
// kFrameSampleRoom. A count from the codec or a period's rest outside that
// range (a damaged or inconsistent stream) is cut to it.
[[nodiscard]] constexpr int64_t BoundCount(int64_t count) {
  return count < 0 ? 0 : count > kFrameSampleRoom ? kFrameSampleRoom : count;
}

// One frame's count. standIn: it stands in for a frame that could not be
// read (or derives from one that does), and is counted again once the frame
// reads.
struct FrameCount {
  int64_t samples = 0;
  bool standIn = false;
};

// The counts of a period's frames so far; standIn when one of them stands in.
struct PeriodSoFar {
  int64_t samples = 0;
  bool standIn = false;
  void Add(const FrameCount& count) {
    samples += count.samples;
    standIn = standIn || count.standIn;
  }
};

// Frames met in order, each the one after the frame met before it.
class PeriodTally {
 public:
  // The first frame met is preceded in its period by frames counting
  // `beforeFirst`. period must have figures and outlive the tally.
  PeriodTally(const AudioPeriod& period, const PeriodSoFar& beforeFirst) : m_period(period), m_soFar(beforeFirst) {}

  // The count `frame` takes, whose own count is `own`: own, bounded; for a
  // period's last frame the period's total minus the frames before it,
  // bounded, standing in when one of them does. The frame is then met.
  [[nodiscard]] FrameCount Place(int64_t frame, const FrameCount& own) {
    Enter(frame);
    FrameCount placed{BoundCount(own.samples), own.standIn};
    if (m_period.IsLastOfPeriod(frame)) {
      placed = FrameCount{BoundCount(m_period.TotalOfPeriodEndingWith(frame) - m_soFar.samples), m_soFar.standIn};
    }
    m_soFar.Add(placed);
    return placed;
  }

  // Meets `frame` with the count it took before.
  void Add(int64_t frame, const FrameCount& placed) {
    Enter(frame);
    m_soFar.Add(placed);
  }

 private:
  // A period's first frame begins the next period's tally.
  void Enter(int64_t frame) {
    if (m_period.FirstFrameOfPeriod(frame) == frame) m_soFar = PeriodSoFar();
  }

  const AudioPeriod& m_period;
  PeriodSoFar m_soFar;
};

}  // namespace qel::dv

#endif  // QEL_DV_PERIOD_TALLY_H
