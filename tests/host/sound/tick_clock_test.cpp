// The tick clock: its schedule, its thread's start and stop rules, catching up, the
// quiet ticks it runs ahead, the tick it leaves to a wait that sleeps until it, and
// the ticks it leaves to the waits where nobody hears them. The timing checks are one-sided (never early) or have
// margins of many ticks, so that a loaded machine cannot make them fail.

#include "host/sound/tick_clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/tones.h"
#include "console/wait_point.h"

namespace quendravil::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 10s;

template <class Condition>
bool Eventually(Condition condition) {
  const auto until = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TickClockSchedule, TickNFallsDueAtNTimes2048TimerPeriods) {
  struct Case {
    std::uint64_t tick;
    std::int64_t ns;
  };
  const Case cases[] = {
      {1, 1'716'421},
      {99, 169'925'744},
      {582, 998'957'407},
      {1'193'180, 2'048'000'000'000},
      // Far beyond any run: still exact, no overflow.
      {1'000'000'000'000, 1'716'421'663'118'724'752},
  };
  for (const Case& c : cases) EXPECT_EQ(TickClock::TickDeadlineNs(c.tick), c.ns) << c.tick;
}

class TickClockTest : public ::testing::Test {
 public:
  TickClock clock;
};

TEST_F(TickClockTest, TicksComeOnTheirOwnThreadAndNeverEarly) {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  std::thread::id tick_thread;
  const auto start = Clock::now();
  clock.Start([&] {
    std::lock_guard lock(mutex);
    times.push_back(Clock::now());
    tick_thread = std::this_thread::get_id();
    return times.size() < 100;
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mutex);
    return times.size() == 100;
  }));
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(times.size(), 100u) << "ticks went on after on_tick returned false";
  EXPECT_NE(tick_thread, std::this_thread::get_id());
  for (std::size_t n = 1; n <= times.size(); n += 33) {
    EXPECT_GE(times[n - 1] - start, std::chrono::nanoseconds(TickClock::TickDeadlineNs(n)))
        << "tick " << n << " came early";
  }
}

TEST_F(TickClockTest, NoTickAfterStopReturns) {
  std::atomic<int> count{0};
  clock.Start([&] {
    ++count;
    return true;
  });
  ASSERT_TRUE(Eventually([&] { return count >= 5; }));
  clock.Stop();
  const int at_stop = count;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(count, at_stop);
}

TEST_F(TickClockTest, StartDuringATickOfTheRunBeforeDoesNotWaitForIt) {
  // The player calls Start under its lock while the tick thread may be inside an
  // on_tick of the run before, blocked on that same lock.
  std::mutex player_lock;
  std::atomic<bool> in_old_tick{false};
  std::atomic<int> new_ticks{0};
  clock.Start([&] {
    in_old_tick = true;
    std::lock_guard lock(player_lock);
    return false;  // the old run ends
  });
  {
    std::lock_guard lock(player_lock);
    ASSERT_TRUE(Eventually([&] { return in_old_tick.load(); }));
    clock.Start([&] {
      ++new_ticks;
      return new_ticks < 10;
    });
  }
  // The old run's "false" does not stop the new one.
  ASSERT_TRUE(Eventually([&] { return new_ticks == 10; }));
}

TEST_F(TickClockTest, RestartAfterTheTicksStoppedThemselves) {
  std::atomic<int> count{0};
  for (int run = 1; run <= 3; ++run) {
    clock.Start([&] { return ++count % 5 != 0; });
    ASSERT_TRUE(Eventually([&] { return count == 5 * run; })) << "run " << run;
  }
}

TEST_F(TickClockTest, FallingBehindRunsTheMissedTicksAtOnce) {
  // Tick 1 takes 300 ms, about 175 ticks' time. The ticks due meanwhile follow at
  // once: tick 150 comes well before it would if each tick slept a period anew
  // (300 ms + 149 x 1.7 ms = 556 ms).
  std::vector<Clock::time_point> times;
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  clock.Start([&] {
    if (times.empty()) std::this_thread::sleep_for(300ms);
    times.push_back(Clock::now());
    if (times.size() < 150) return true;
    done = true;
    return false;
  });
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  EXPECT_LT(times.back() - start, 450ms);
}

// Ticks that on_tick calls quiet come in bursts ahead of their time, but never more
// than kMostTicksAhead ticks ahead; the first tick of a run, and a tick after one
// that said nothing was quiet, keep their time.
TEST_F(TickClockTest, QuietTicksComeAheadOfTheirTimeButNoFurther) {
  constexpr std::size_t kTicks = 400;
  constexpr std::size_t kLastQuiet = 350;  // tick 351 is not quiet
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  const auto start = Clock::now();
  clock.Start([&] {
    std::lock_guard lock(mutex);
    times.push_back(Clock::now());
    const std::size_t tick = times.size();
    clock.QuietAhead(tick < kLastQuiet ? kLastQuiet - tick : 0);
    return tick < kTicks;
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mutex);
    return times.size() == kTicks;
  }));
  std::lock_guard lock(mutex);
  const auto since_start = [&](std::size_t tick) { return times[tick - 1] - start; };
  const auto deadline = [](std::size_t tick) { return std::chrono::nanoseconds(TickClock::TickDeadlineNs(tick)); };
  EXPECT_GE(since_start(1), deadline(1)) << "the run's first tick came early";
  // Tick 200 is due after 343 ms; it comes in the first burst, just after tick 1.
  EXPECT_LT(since_start(200), deadline(200) - 100ms);
  for (std::size_t tick = TickClock::kMostTicksAhead + 1; tick <= kLastQuiet; ++tick) {
    ASSERT_GE(since_start(tick), deadline(tick - TickClock::kMostTicksAhead))
        << "tick " << tick << " ran more than " << TickClock::kMostTicksAhead << " ticks ahead";
  }
  for (std::size_t tick = kLastQuiet + 1; tick <= kTicks; ++tick) {
    ASSERT_GE(since_start(tick), deadline(tick)) << "tick " << tick << " was not quiet and came early";
  }
}

// A tick that a wait sleeps until (it asked UntilTick) is left to that wait, which runs
// it when it wakes, and the burst of quiet ticks after it with it; should the wait not
// come, the thread runs the tick kWaitersTurn late. Whichever thread runs it, never
// early. The wait here is late on purpose for tick 5, and then on time for a tick 30
// ticks on, after which 20 ticks are quiet.
TEST_F(TickClockTest, LeavesATickToTheWaitThatSleepsUntilIt) {
  constexpr std::size_t kQuiet = 20;
  struct Ran {
    Clock::time_point time;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Ran> ran;
  std::atomic<std::size_t> waited{0};  // the kQuiet ticks after this one are quiet
  std::atomic<std::size_t> last{1000};
  const auto deadline = [](std::size_t tick) { return std::chrono::nanoseconds(TickClock::TickDeadlineNs(tick)); };
  const auto on_tick = [&] {
    std::lock_guard lock(mutex);
    ran.push_back({Clock::now(), std::this_thread::get_id()});
    const std::size_t tick = ran.size();
    const std::size_t quiet_from = waited;
    clock.QuietAhead(quiet_from != 0 && tick >= quiet_from && tick < quiet_from + kQuiet ? quiet_from + kQuiet - tick
                                                                                         : 0);
    return tick < last;
  };
  const auto ran_count = [&] {
    std::lock_guard lock(mutex);
    return ran.size();
  };
  // The wait must ask for tick 5 before its time (8.6 ms into the run; no tick runs
  // early here, none being quiet). A loaded machine may keep this thread away longer;
  // the run then starts again.
  Clock::time_point start;
  for (int attempt = 1;; ++attempt) {
    {
      std::lock_guard lock(mutex);
      ran.clear();
    }
    start = Clock::now();
    clock.Start(on_tick);
    clock.UntilTick(5);
    if (Clock::now() - start < deadline(5)) break;
    clock.Stop();
    ASSERT_LT(attempt, 100) << "the wait never asked for tick 5 before its time";
  }
  // Not woken for tick 5: the thread runs it once the wait's turn is over.
  std::this_thread::sleep_until(start + deadline(5) + TickClock::kWaitersTurn + 30ms);
  ASSERT_TRUE(Eventually([&] { return ran_count() >= 5; }));
  const std::size_t target = ran_count() + 30;
  waited = target;
  last = target + kQuiet + 10;
  std::this_thread::sleep_for(clock.UntilTick(target));
  const auto woke = Clock::now();
  clock.RunDue();
  ASSERT_TRUE(Eventually([&] { return ran_count() == last; }));

  std::lock_guard lock(mutex);
  const auto since_start = [&](std::size_t tick) { return ran[tick - 1].time - start; };
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(ran[4].thread, caller);
  EXPECT_GE(since_start(5), deadline(5) + TickClock::kWaitersTurn) << "the thread did not leave tick 5 to the wait";
  for (std::size_t tick = 1; tick <= target; ++tick) {
    ASSERT_GE(since_start(tick), deadline(tick)) << "tick " << tick << " came early";
  }
  // The wait ran its tick and the quiet ticks after it, unless it came too late for its
  // turn (a loaded machine) and the thread ran the tick.
  if (woke - start < deadline(target) + TickClock::kWaitersTurn && ran[target - 1].thread == caller) {
    for (std::size_t tick = target; tick <= target + kQuiet; ++tick) {
      EXPECT_EQ(ran[tick - 1].thread, caller) << "tick " << tick << " ran on the clock's thread";
    }
  }
  for (std::size_t tick = target + kQuiet + 1; tick <= last; ++tick) {
    ASSERT_GE(since_start(tick), deadline(tick)) << "tick " << tick << " was not quiet and came early";
  }
}

// Where nobody hears the ticks, the clock's thread runs none; a wait that asks runs
// what has come due on its own thread.
TEST(UnheardTickClock, LeavesTheTicksToTheWaits) {
  TickClock clock([] { return false; });
  std::atomic<int> count{0};
  std::atomic<bool> on_another_thread{false};
  const auto caller = std::this_thread::get_id();
  const auto start = Clock::now();
  clock.Start([&] {
    ++count;
    if (std::this_thread::get_id() != caller) on_another_thread = true;
    return true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(count, 0);
  clock.RunDue();
  const auto elapsed = Clock::now() - start;
  // Every tick due by the call ran, and none that was not due at its end.
  EXPECT_GE(count, 29);  // 50 ms / 1.716 ms
  EXPECT_LE(std::chrono::nanoseconds(TickClock::TickDeadlineNs(static_cast<std::uint64_t>(count.load()))), elapsed);
  EXPECT_FALSE(on_another_thread);
  // The next tick's time, for a wait that sleeps until it: at most one tick away.
  EXPECT_LE(clock.UntilTick(static_cast<std::uint64_t>(count.load()) + 1), 2ms);
  EXPECT_GE(clock.UntilTick(static_cast<std::uint64_t>(count.load()) + 100), 160ms);
  clock.Stop();
  EXPECT_EQ(clock.UntilTick(1), 0ms);
}

// A speaker that takes every tick and sounds nothing.
class SilentSpeaker final : public console::Speaker {
 public:
  void Tick(std::uint16_t) override {}
  void Off() override {}
};

// Counts the wait's steps; each Sleep really sleeps what it is allowed.
class SleepingWaitPoint final : public console::WaitPoint {
 public:
  void BeforeWait() override {}
  void WhileWaiting() override { ++steps; }
  void Sleep(std::chrono::milliseconds longest) override { std::this_thread::sleep_for(longest); }
  int steps = 0;
};

// PlayTone's wait sleeps until the tick that can end it, whether the clock's thread
// runs the ticks (heard) or the wait does (not heard): the 1000 Hz tone's 99 ticks
// take a step or two, not one every few milliseconds.
class ToneWaitTest : public ::testing::TestWithParam<bool> {};

TEST_P(ToneWaitTest, SleepsUntilTheTickThatEndsIt) {
  const bool heard = GetParam();
  TickClock clock([heard] { return heard; });
  SilentSpeaker speaker;
  SleepingWaitPoint waits;
  console::TonePlayer player(speaker, clock, waits);
  const auto start = Clock::now();
  player.PlayTone(1000, 3);
  player.PlayTone(800, 4);
  player.PlayTone(6000, 2);  // returns in the last tick of the first tone
  EXPECT_GE(Clock::now() - start, std::chrono::nanoseconds(TickClock::TickDeadlineNs(99)));
  EXPECT_LE(waits.steps, 3);
  // The 6000 Hz tone is queued; the clock may already have taken the 800 Hz tone, in
  // a tick it ran ahead.
  const console::TonePlayerState state = player.State();
  ASSERT_FALSE(state.waiting.empty());
  EXPECT_EQ(state.waiting.back(), (console::Tone{66, 198}));
  player.Stop();
}

INSTANTIATE_TEST_SUITE_P(Clocks, ToneWaitTest, ::testing::Bool(),
                         [](const auto& test_case) { return test_case.param ? "heard" : "not_heard"; });

}  // namespace
}  // namespace quendravil::host
