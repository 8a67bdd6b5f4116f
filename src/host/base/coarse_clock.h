#pragma once
// The monotonic clock at the kernel tick's resolution (a few milliseconds), read
// without a system call and at a fraction of the fine clock's cost. Enough for the
// frame pacing and the key look-ups that run once per printed line.

#include <time.h>

#include <chrono>

namespace quendravil::host {

inline std::chrono::steady_clock::time_point CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

// How far the coarse clock may trail the fine one: its resolution, one kernel tick.
inline std::chrono::nanoseconds CoarseResolution() {
  static const std::chrono::nanoseconds kResolution = [] {
    timespec found{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &found);
    return std::chrono::seconds(found.tv_sec) + std::chrono::nanoseconds(found.tv_nsec);
  }();
  return kResolution;
}

}  // namespace quendravil::host
