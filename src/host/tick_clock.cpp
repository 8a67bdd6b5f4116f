// The tick thread: waits for a run, then sleeps to each tick's absolute deadline on
// CLOCK_MONOTONIC and calls the player. The callback runs without the clock's lock,
// so Start (which the player calls under its own lock) never waits for a tick.

#include "host/tick_clock.h"

#include <errno.h>
#include <time.h>

#include <cassert>

#include "console/tones.h"

namespace quendravil::host {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kTimerClockHz = static_cast<std::int64_t>(console::kTimerClockHz);

std::int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(deadline_ns % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

}  // namespace

std::int64_t TickClock::TickDeadlineNs(std::uint64_t tick) {
  // Whole seconds and the rest apart, so that no product overflows however long a run.
  const std::uint64_t periods = tick * console::kTimerPeriodsPerTick;
  const auto seconds = static_cast<std::int64_t>(periods / kTimerClockHz);
  const auto rest = static_cast<std::int64_t>(periods % kTimerClockHz);
  return seconds * kNsPerSecond + rest * kNsPerSecond / kTimerClockHz;
}

TickClock::TickClock() : thread_([this] { Run(); }) {}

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
    start_ns_ = MonotonicNowNs();
    ticks_done_ = 0;
  }
  changed_.notify_all();
}

void TickClock::Stop() {
  assert(std::this_thread::get_id() != thread_.get_id() && "Stop from inside on_tick");
  std::unique_lock lock(mutex_);
  ++run_;
  running_ = false;
  changed_.wait(lock, [this] { return !in_tick_; });
  on_tick_ = nullptr;
}

void TickClock::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || running_; });
    if (quit_) return;
    const std::uint64_t run = run_;
    const std::int64_t deadline_ns = start_ns_ + TickDeadlineNs(ticks_done_ + 1);
    lock.unlock();
    SleepUntilNs(deadline_ns);
    lock.lock();
    // A Start or Stop while this thread slept: begin again from what is now asked.
    if (run != run_ || !running_) continue;
    ++ticks_done_;
    // A copy, so that a Start during the call cannot destroy the function it runs.
    std::function<bool()> on_tick = on_tick_;
    in_tick_ = true;
    lock.unlock();
    const bool more = on_tick();
    lock.lock();
    in_tick_ = false;
    if (!more && run == run_) running_ = false;
    changed_.notify_all();
  }
}

}  // namespace quendravil::host
