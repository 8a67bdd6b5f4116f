#pragma once
// The tone player's tick from the monotonic clock: 2048 periods of the 1193180 Hz
// timer clock, about 1.716 ms. Tick n of a run falls due at start + n x 2048/1193180 s
// and is slept for with an absolute deadline, so no error builds up; a thread that
// falls behind runs the missed ticks at once to catch up. No sound device paces it.
//
// One thread lives as long as the clock and sleeps on a condition between runs, so
// that Start never waits for a thread to come or go.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "console/tones.h"

namespace quendravil::host {

class TickClock final : public console::TickSource {
 public:
  TickClock();
  ~TickClock() override;
  TickClock(const TickClock&) = delete;
  TickClock& operator=(const TickClock&) = delete;

  void Start(std::function<bool()> on_tick) override;
  void Stop() override;

  // The nanoseconds from a run's start to its tick n.
  static std::int64_t TickDeadlineNs(std::uint64_t tick);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> on_tick_;
  std::uint64_t run_ = 0;  // a new number for each Start and Stop
  bool running_ = false;
  bool in_tick_ = false;
  bool quit_ = false;
  std::int64_t start_ns_ = 0;     // CLOCK_MONOTONIC at Start
  std::uint64_t ticks_done_ = 0;  // ticks of the current run so far
  std::thread thread_;
};

}  // namespace quendravil::host
