// The tick clock: its schedule, its thread's start and stop rules, and catching up.
// The timing checks are one-sided (never early) or have margins of many ticks, so
// that a loaded machine cannot make them fail.

#include "host/tick_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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
 protected:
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

}  // namespace
}  // namespace quendravil::host
