// The tick thread: waits for a run, then for each tick's absolute deadline on the
// monotonic clock (or less, for the quiet ticks it runs ahead) and calls the player.
// The callback runs without the clock's lock, so Start (which the player calls under
// its own lock) never waits for a tick. A tick is run by one thread at a time: the
// tick thread or a wait's RunDue.
//
// The thread's deadline is a timerfd rather than a condition's timed wait: a wait
// that runs the ticks itself moves the thread's next turn with timerfd_settime,
// which a thread asleep in poll() does not wake for.

#include "host/sound/tick_clock.h"

#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <system_error>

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

TickClock::TickClock(std::function<bool()> heard) : heard_(std::move(heard)) {
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create (tick clock)");
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    close(timer_fd_);
    throw;
  }
}

TickClock::~TickClock() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  WakeThread();
  thread_.join();
  close(timer_fd_);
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
    waited_tick_ = 0;
  }
  // The thread asks whether the run is heard (which may take the speaker's lock) on
  // its own side, not under the player's lock that Start is called with.
  WakeThread();
}

void TickClock::Stop() {
  assert(std::this_thread::get_id() != thread_.get_id() && "Stop from inside on_tick");
  std::unique_lock lock(mutex_);
  ++run_;
  running_ = false;
  tick_over_.wait(lock, [this] { return !in_tick_; });
  on_tick_ = nullptr;
  ArmLocked(Clock::time_point::max());
}

void TickClock::QuietAhead(std::uint64_t ticks) { quiet_ahead_.store(ticks, std::memory_order_relaxed); }

void TickClock::RunDue() {
  std::unique_lock lock(mutex_);
  const bool heard = HeardLocked();
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (in_tick_) {
      // Ticks run in order, so one under way ahead of its time leaves nothing due
      // behind it, and changes nothing that a wait looks at.
      if (DeadlineLocked(ticks_done_) > now) break;
      tick_over_.wait(lock, [this] { return !in_tick_; });
      continue;
    }
    if (!running_) break;
    if (DeadlineLocked(ticks_done_ + 1) <= now) {
      RunOneTickLocked(lock);
      continue;
    }
    // Where the ticks are heard, this thread, awake already, tops the speaker up as
    // far as the clock lets the quiet ticks go: the tick thread need not be woken for
    // a burst after the tick that ended the wait.
    if (!heard || quiet_ahead_.load(std::memory_order_relaxed) == 0) break;
    burst_until_ = std::max(burst_until_, TicksDueLocked(now) + kMostTicksAhead);
    if (!QuietTickDueLocked(now)) break;
    RunOneTickLocked(lock);
  }
  if (heard) RearmLocked();
}

std::chrono::milliseconds TickClock::UntilTick(std::uint64_t tick) {
  std::lock_guard lock(mutex_);
  if (!running_) return std::chrono::milliseconds(0);
  // The wait that asks runs the tick when it wakes; the thread need not wake for it too.
  waited_tick_ = tick;
  if (HeardLocked()) RearmLocked();
  const auto until = std::chrono::ceil<std::chrono::milliseconds>(DeadlineLocked(tick) - Clock::now());
  return std::max(until, std::chrono::milliseconds(0));
}

TickClock::Clock::time_point TickClock::DeadlineLocked(std::uint64_t tick) const {
  return start_ + std::chrono::nanoseconds(TickDeadlineNs(tick));
}

std::uint64_t TickClock::TicksDueLocked(Clock::time_point now) const {
  if (now < start_) return 0;
  const std::chrono::duration<double> elapsed = now - start_;
  auto due = static_cast<std::uint64_t>(elapsed.count() * console::kTimerClockHz / console::kTimerPeriodsPerTick);
  // The estimate in floating point may be one off either way; the deadlines decide.
  while (DeadlineLocked(due + 1) <= now) ++due;
  while (due > 0 && DeadlineLocked(due) > now) --due;
  return due;
}

bool TickClock::QuietTickDueLocked(Clock::time_point now) {
  if (quiet_ahead_.load(std::memory_order_relaxed) == 0) return false;
  if (ticks_done_ < burst_until_) return true;
  if (TopUpTimeLocked() > now) return false;
  burst_until_ = ticks_done_ + (kMostTicksAhead - kFewestTicksAhead);
  return true;
}

TickClock::Clock::time_point TickClock::ThreadsTurnLocked() const {
  if (!running_) return Clock::time_point::max();
  const std::uint64_t next = ticks_done_ + 1;
  if (quiet_ahead_.load(std::memory_order_relaxed) == 0) {
    const Clock::time_point due = DeadlineLocked(next);
    return next == waited_tick_ ? due + kWaitersTurn : due;
  }
  if (ticks_done_ < burst_until_) return Clock::time_point::min();
  return TopUpTimeLocked();
}

TickClock::Clock::time_point TickClock::TopUpTimeLocked() const {
  return DeadlineLocked(ticks_done_ > kFewestTicksAhead ? ticks_done_ - kFewestTicksAhead : 0);
}

void TickClock::ArmLocked(Clock::time_point when) {
  if (when == armed_) return;
  itimerspec expiry{};  // all zero: disarmed
  if (when != Clock::time_point::max()) {
    // An absolute time of zero would disarm the timer: one in the past fires at once.
    const auto since_epoch = std::max(when.time_since_epoch(), std::chrono::nanoseconds(1));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    expiry.it_value.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    expiry.it_value.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  }
  // Only a bad descriptor or value fails, neither of which this code makes.
  if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0) armed_ = when;
}

void TickClock::WakeThread() { wake_.Post(); }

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
  pollfd fds[2] = {{timer_fd_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (quit_) return;
      if (in_tick_) {  // a wait's RunDue is running one
        tick_over_.wait(lock, [this] { return !in_tick_; });
        continue;
      }
      if (running_ && HeardLocked()) {
        const Clock::time_point now = Clock::now();
        // A thread that wakes late, with ticks overdue, still leaves the tick a wait
        // sleeps until to that wait for its turn.
        const std::uint64_t next = ticks_done_ + 1;
        const Clock::time_point due = DeadlineLocked(next) + (next == waited_tick_ ? kWaitersTurn : Clock::duration{});
        if (due <= now || QuietTickDueLocked(now)) {
          RunOneTickLocked(lock);
          continue;
        }
        RearmLocked();
      } else {
        ArmLocked(Clock::time_point::max());
      }
    }
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {}
    DrainCounter(timer_fd_);
    wake_.Take();
  }
}

}  // namespace quendravil::host
