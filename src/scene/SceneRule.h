// SceneRule.h - the arithmetic of scene detection: the threshold a
// sensitivity sets, the test that opens a new scene, and the progress values
// in ten-thousandths of a run.
#ifndef QEL_SCENE_SCENE_RULE_H
#define QEL_SCENE_SCENE_RULE_H

#include <cstdint>

namespace qel::scene {

// (10 - sensitivity) x 20000 in unsigned 32-bit arithmetic: 180000 for 1,
// 0 for 10; sensitivities above 10 wrap (11 gives 4294947296).
[[nodiscard]] constexpr uint32_t SceneThreshold(uint32_t sensitivity) { return (10u - sensitivity) * 20000u; }

// A scene begins at a frame whose difference from the frame before it,
// difference, is above the threshold and more than twice the difference that
// led to the frame before, previous. Strict, unsigned, and 2 x previous is
// taken in 32 bits (it wraps for previous >= 2^31).
[[nodiscard]] constexpr bool IsSceneStart(uint32_t difference, uint32_t previous, uint32_t threshold) {
  return difference > threshold && difference > static_cast<uint32_t>(previous * 2u);
}

// Progress of a scan at frame offset `offset` of a range whose last frame
// has offset `lastOffset`: offset x 10000 / (lastOffset + 1), below 10000
// for offset <= lastOffset. Ranges too long for the product in 64 bits
// (beyond 2^49 frames, which no file holds) divide first.
[[nodiscard]] constexpr uint32_t ScanProgress(uint64_t offset, uint64_t lastOffset) {
  return lastOffset < (uint64_t{1} << 49) ? static_cast<uint32_t>(offset * 10000u / (lastOffset + 1u))
                                          : static_cast<uint32_t>(offset / (lastOffset / 10000u + 1u));
}

// Progress of a replay at entry `index` of a cached list of `count` entries:
// index x 10000 / count, taken in 64 bits so that lists beyond 429496
// entries still rise steadily.
[[nodiscard]] constexpr uint32_t ReplayProgress(uint32_t index, uint32_t count) {
  return count == 0 ? 0u : static_cast<uint32_t>(uint64_t{index} * 10000u / count);
}

}  // namespace qel::scene

#endif  // QEL_SCENE_SCENE_RULE_H
