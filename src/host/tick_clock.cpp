// The tick thread: waits for a run, then for each tick's absolute deadline on the
// monotonic clock (or less, for the quiet ticks it runs ahead) and calls the player.
// The callback runs without the clock's lock, so Start (which the player calls under
// its own lock) never waits for a tick. A tick is run by one thread at a time: the
// tick thread or a wait's RunDue.

#include "host/tick_clock.h"

#include <algorithm>
#include <cassert>

#include "console/tones.h"

namespace quendravil::host {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kTimerClockHz = static_cast<std::int64_t>(console::kTimerClockHz);

}  // namespace

std::int64_t TickClock::TickDeadlineNs(std::uint64_t tick) {
  // Whole seconds and the rest apart, so that no product overflows however long a run.
  const std::uint64_t periods = tick * console::kTimerPeriodsPerTick;
  const auto seconds = static_cast<std::int64_t>(periods / kTimerClockHz);
  const auto rest = static_cast<std::int64_t>(periods % kTimerClockHz);
  return seconds * kNsPerSecond + rest * kNsPerSecond / kTimerClockHz;
}

TickClock::TickClock(std::function<bool()> heard) : heard_(std::move(heard)), thread_([this] { Run(); }) {}

TickClock::~TickClock() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  changed_.notify_all();
  thread_.join();
}

void TickClock::Start(std::function<bool()> on_tick) {
  {
    std::lock_guard lock(mutex_);
    on_tick_ = std::move(on_tick);
    ++run_;
    running_ = true;
    start_ = Clock::now();
    ticks_done_ = 0;
    quiet_ahead_.store(0, std::memory_order_relaxed);
    burst_until_ = 0;
  }
  changed_.notify_all();
}

void TickClock::Stop() {
  assert(std::this_thread::get_id() != thread_.get_id() && "Stop from inside on_tick");
  std::unique_lock lock(mutex_);
  ++run_;
  running_ = false;
  changed_.notify_all();
  tick_over_.wait(lock, [this] { return !in_tick_; });
  on_tick_ = nullptr;
}

void TickClock::QuietAhead(std::uint64_t ticks) { quiet_ahead_.store(ticks, std::memory_order_relaxed); }

void TickClock::RunDue() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (in_tick_) {
      // Ticks run in order, so one under way ahead of its time leaves nothing due
      // behind it, and changes nothing that a wait looks at.
      if (DeadlineLocked(ticks_done_) > now) return;
      tick_over_.wait(lock, [this] { return !in_tick_; });
      continue;
    }
    if (!running_ || DeadlineLocked(ticks_done_ + 1) > now) return;
    RunOneTickLocked(lock);
  }
}

std::chrono::milliseconds TickClock::UntilTick(std::uint64_t tick) {
  std::lock_guard lock(mutex_);
  if (!running_) return std::chrono::milliseconds(0);
  const auto until = std::chrono::ceil<std::chrono::milliseconds>(DeadlineLocked(tick) - Clock::now());
  return std::max(until, std::chrono::milliseconds(0));
}

TickClock::Clock::time_point TickClock::DeadlineLocked(std::uint64_t tick) const {
  return start_ + std::chrono::nanoseconds(TickDeadlineNs(tick));
}

TickClock::Clock::time_point TickClock::NextRunLocked(Clock::time_point now) {
  if (quiet_ahead_.load(std::memory_order_relaxed) == 0) return DeadlineLocked(ticks_done_ + 1);
  if (ticks_done_ < burst_until_) return now;
  // A burst begins once no more than kFewestTicksAhead ticks are left ahead.
  const std::uint64_t low = ticks_done_ > kFewestTicksAhead ? ticks_done_ - kFewestTicksAhead : 0;
  const Clock::time_point top_up = DeadlineLocked(low);
  if (top_up > now) return top_up;
  burst_until_ = ticks_done_ + (kMostTicksAhead - kFewestTicksAhead);
  return now;
}

void TickClock::RunOneTickLocked(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t run = run_;
  ++ticks_done_;
  quiet_ahead_.store(0, std::memory_order_relaxed);  // until the tick says otherwise
  // A copy, so that a Start during the call cannot destroy the function it runs.
  std::function<bool()> on_tick = on_tick_;
  in_tick_ = true;
  lock.unlock();
  const bool more = on_tick();
  lock.lock();
  in_tick_ = false;
  if (!more && run == run_) running_ = false;
  tick_over_.notify_all();
}

void TickClock::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (running_ && HeardLocked()); });
    if (quit_) return;
    if (in_tick_) {  // a wait's RunDue is running one
      tick_over_.wait(lock, [this] { return !in_tick_; });
      continue;
    }
    const std::uint64_t run = run_;
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = NextRunLocked(now);
    if (next > now) {
      // A Start or Stop meanwhile: begin again from what is now asked.
      changed_.wait_until(lock, next, [&] { return quit_ || run != run_ || !running_; });
      continue;
    }
    RunOneTickLocked(lock);
  }
}

}  // namespace quendravil::host
