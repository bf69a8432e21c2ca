#pragma once
// The percentage of a run's progress, shared by the engine's reports and the download run.

#include <cstdint>

namespace core {

// currentDuration × 100 / totalDuration within 0 to 100, in double so that no timestamp,
// however corrupt, can overflow it; -1 when the total is unknown.
inline int ProgressPercent(int64_t currentDuration, int64_t totalDuration) {
  if (totalDuration <= 0) return -1;
  const double percent = static_cast<double>(currentDuration) * 100.0 /
                         static_cast<double>(totalDuration);
  if (!(percent > 0)) return 0;  // negative, or not a number
  return percent >= 100 ? 100 : static_cast<int>(percent);
}

}  // namespace core
