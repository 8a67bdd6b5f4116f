#pragma once
// The tone player's tick from the monotonic clock: 2048 periods of the 1193180 Hz
// timer clock, about 1.716 ms. Tick n of a run falls due at start + n x 2048/1193180 s
// and is waited for with an absolute deadline, so no error builds up; whoever finds
// ticks overdue runs them at once to catch up. No sound device paces it.
//
// One thread lives as long as the clock and sleeps in poll() on a timer and a wake
// between its runs, so that Start never waits for a thread to come or go. It runs the
// ticks for the speaker: a tick the player calls quiet it runs ahead of time, in
// bursts that keep the speaker between kFewestTicksAhead and kMostTicksAhead ticks
// ahead, so that it wakes a few times a tone rather than 583 times a second; every
// other tick it runs at its time. A wait that sleeps until a tick (UntilTick) runs it
// itself when it wakes (RunDue), with the burst after it, and the thread leaves that
// tick to it for kWaitersTurn: whoever changes what the thread waits for re-arms its
// timer without waking it, so a tone signal with the program waiting for each
// opening wakes the thread not at all. Where nobody hears the ticks (the speaker has
// no device) the thread sleeps through the run, and the waits that look at the player
// run what has come due when they wake for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "console/tones.h"
#include "host/base/wake.h"

namespace quendravil::host {

class TickClock final : public console::TickSource {
 public:
  // How far ahead of their time the quiet ticks are run: 440 ms at the most,
  // topped up when 14 ms are left.
  static constexpr std::uint64_t kMostTicksAhead = 256;
  static constexpr std::uint64_t kFewestTicksAhead = 8;
  // How long past its time the thread leaves a tick to the wait that sleeps until it:
  // far less than a sound device's buffer, so a wait kept from running is not heard.
  static constexpr std::chrono::milliseconds kWaitersTurn{20};

  // `heard` tells whether the ticks reach anyone; empty: they always do.
  explicit TickClock(std::function<bool()> heard = {});
  ~TickClock() override;
  TickClock(const TickClock&) = delete;
  TickClock& operator=(const TickClock&) = delete;

  void Start(std::function<bool()> on_tick) override;
  void Stop() override;
  void QuietAhead(std::uint64_t ticks) override;
  void RunDue() override;
  std::chrono::milliseconds UntilTick(std::uint64_t tick) override;

  // The nanoseconds from a run's start to its tick n.
  static std::int64_t TickDeadlineNs(std::uint64_t tick);

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  Clock::time_point DeadlineLocked(std::uint64_t tick) const;
  // How many ticks of the run have fallen due by `now`.
  std::uint64_t TicksDueLocked(Clock::time_point now) const;
  // Whether the quiet tick after the last one may run now: inside a burst, or once no
  // more than kFewestTicksAhead are left ahead, which begins one.
  bool QuietTickDueLocked(Clock::time_point now);
  // When no more than kFewestTicksAhead ticks run ahead are left: a burst is due.
  Clock::time_point TopUpTimeLocked() const;
  // When the thread is to run the next tick; Clock::time_point::max() for never.
  Clock::time_point ThreadsTurnLocked() const;
  void ArmLocked(Clock::time_point when);
  void RearmLocked() { ArmLocked(ThreadsTurnLocked()); }
  void WakeThread();
  void RunOneTickLocked(std::unique_lock<std::mutex>& lock);
  bool HeardLocked() const { return !heard_ || heard_(); }

  const std::function<bool()> heard_;
  std::mutex mutex_;
  std::condition_variable tick_over_;  // a tick run by one thread that another waits out
  std::function<bool()> on_tick_;
  std::uint64_t run_ = 0;  // a new number for each Start and Stop
  bool running_ = false;
  bool in_tick_ = false;
  bool quit_ = false;
  Clock::time_point start_;       // of the current run
  std::uint64_t ticks_done_ = 0;  // ticks of the current run so far
  // What the last tick said of the ticks after it: set by the thread running that tick,
  // without the lock, which a burst would otherwise take once more a tick.
  std::atomic<std::uint64_t> quiet_ahead_{0};
  std::uint64_t burst_until_ = 0;  // the quiet ticks up to this one run at once
  std::uint64_t waited_tick_ = 0;  // a wait sleeps until this tick and runs it itself
  int timer_fd_ = -1;              // the thread's next turn (absolute, monotonic)
  // Posted by a Start, a Stop, the end.
  Wake wake_{"eventfd (tick clock)"};
  Clock::time_point armed_ = Clock::time_point::max();
  std::thread thread_;
};

}  // namespace quendravil::host
