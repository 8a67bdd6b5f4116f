// The tone player against a scripted tick (the test runs each tick by hand on its
// own thread while PlayTone waits on another) and a speaker that records the state
// of every tick: the physical edge of the PC speaker, nothing more.

#include "console/tones.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quendravil::console {
namespace {

using namespace std::chrono_literals;

constexpr int kOff = -1;  // speaker log entries besides a tick's divisor
constexpr int kCut = -2;
constexpr auto kPatience = 10s;  // for a waiting call to come back on a loaded machine

// The speaker's log as runs: {divisor, ticks}, {kOff, 1}, {kCut, 1}.
using Runs = std::vector<std::pair<int, int>>;

class RecordingSpeaker final : public Speaker {
 public:
  void Tick(std::uint16_t divisor) override { Record(divisor); }
  void Off() override { Record(kOff); }
  void Cut() override { Record(kCut); }

  Runs Log() const {
    std::lock_guard lock(mutex_);
    Runs runs;
    for (const int entry : log_) {
      if (!runs.empty() && runs.back().first == entry && entry >= 0) {
        ++runs.back().second;
      } else {
        runs.emplace_back(entry, 1);
      }
    }
    return runs;
  }

 private:
  void Record(int entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
  }
  mutable std::mutex mutex_;
  std::vector<int> log_;
};

// A tick the test gives by hand. Advance runs the ticks synchronously on the calling
// thread; the ticks stop as the TickSource contract says when on_tick returns false.
class ScriptedTicks final : public TickSource {
 public:
  void Start(std::function<bool()> on_tick) override {
    std::lock_guard lock(mutex_);
    on_tick_ = std::move(on_tick);
    started_.push_back(on_tick_);
    running_ = true;
    ++run_;
  }
  void Stop() override {
    std::lock_guard lock(mutex_);
    on_tick_ = nullptr;
    running_ = false;
    ++run_;
  }

  // What the last tick said of the ticks after it (0 when it said nothing).
  void QuietAhead(std::uint64_t ticks) override {
    std::lock_guard lock(mutex_);
    quiet_ahead_ = ticks;
  }
  std::uint64_t LastQuietAhead() const {
    std::lock_guard lock(mutex_);
    return quiet_ahead_;
  }

  // Runs up to n ticks; fewer when the ticks stop. Returns how many ran.
  int Advance(int n) {
    int ran = 0;
    for (; ran < n; ++ran) {
      std::function<bool()> tick;
      std::uint64_t run = 0;
      {
        std::lock_guard lock(mutex_);
        if (!running_) break;
        tick = on_tick_;
        run = run_;
        ++count_;
        quiet_ahead_ = 0;
      }
      if (!tick()) {
        std::lock_guard lock(mutex_);
        if (run == run_) running_ = false;
      }
    }
    return ran;
  }

  bool Running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  // Ticks given since the start of the test.
  long Count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // The callback of the n-th Start (from 0), as a tick of that run arriving late would call it.
  std::function<bool()> StartedWith(std::size_t n) const {
    std::lock_guard lock(mutex_);
    return started_.at(n);
  }

 private:
  mutable std::mutex mutex_;
  std::function<bool()> on_tick_;
  std::vector<std::function<bool()>> started_;
  bool running_ = false;
  std::uint64_t run_ = 0;
  long count_ = 0;
  std::uint64_t quiet_ahead_ = 0;
};

// A wait on the test's own thread would never end, since that thread gives the
// ticks: it fails the test instead.
struct UnexpectedWait {};

class CountingWaitPoint final : public WaitPoint {
 public:
  void BeforeWait() override {
    if (std::this_thread::get_id() == test_thread_) throw UnexpectedWait{};
    ++before_waits;
    if (on_before_wait) on_before_wait();
  }
  void WhileWaiting() override {
    ++while_waitings;
    if (on_while_waiting) on_while_waiting();
  }
  void Sleep(std::chrono::milliseconds longest) override {
    if (on_sleep) on_sleep(true);
    WaitPoint::Sleep(longest);
    if (on_sleep) on_sleep(false);
  }
  std::atomic<int> before_waits{0};
  std::atomic<int> while_waitings{0};
  std::function<void()> on_before_wait;
  std::function<void()> on_while_waiting;
  // Told true as a waiting call goes to sleep and false as it wakes.
  std::function<void(bool)> on_sleep;

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
};

// Holds a thread inside a call until the test lets it go, or the test ends.
class Gate {
 public:
  void HoldHere() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return held_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

template <class Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The player running, R ticks left of the tone of divisor V, `waiting` behind it.
TonePlayerState Sounding(int remaining_ticks, std::uint16_t divisor, std::vector<Tone> waiting) {
  return {true, remaining_ticks, divisor, std::move(waiting)};
}

class TonePlayerTest : public ::testing::Test {
 public:
  // Runs PlayTone on another thread. The fixture keeps the call, and at the end of a
  // test (a failed one too) stops the player, which lets every waiting call return.
  std::future<void>& PlayAsync(int frequency_hz, float duration) {
    return calls_.emplace_back(
        std::async(std::launch::async, [this, frequency_hz, duration] { player.PlayTone(frequency_hz, duration); }));
  }
  std::future<void>& WaitUntilIdleAsync() {
    return calls_.emplace_back(std::async(std::launch::async, [this] { player.WaitUntilIdle(); }));
  }
  void TearDown() override {
    gate.Open();
    player.Stop();
    for (auto& call : calls_) {
      if (call.valid()) call.wait();
    }
  }
  static bool Returned(std::future<void>& call) { return call.wait_for(kPatience) == std::future_status::ready; }
  // A negative check: the call has had every chance to come back and has not.
  static bool StillWaiting(std::future<void>& call) { return call.wait_for(30ms) == std::future_status::timeout; }
  // Queues the first two tones of the completion signal from idle: Q = 2, nothing sounds yet.
  void QueueTwoSignalTones() {
    player.PlayTone(1000, 3);
    player.PlayTone(800, 4);
    ASSERT_EQ(player.State().waiting.size(), 2u);
  }
  static int ErrorNumberOf(std::future<void>& call) {
    try {
      call.get();
    } catch (const RunTimeError& error) {
      return error.Number();
    }
    return 0;
  }

  RecordingSpeaker speaker;
  ScriptedTicks ticks;
  CountingWaitPoint waits;
  TonePlayer player{speaker, ticks, waits};
  Gate gate;

 private:
  std::deque<std::future<void>> calls_;
};

// ---- The length of a tone from its duration ------------------------------------

struct LengthCase {
  const char* name;
  float duration;
  int length_ticks;  // 0: the call does nothing at all
};

const float kOneFortyFourth = 1.0f / 44.0f;

const LengthCase kLengthCases[] = {
    {"signal_1000Hz", 3, 99},
    {"signal_800Hz", 4, 132},
    {"signal_6000Hz", 2, 66},
    {"one_unit_is_33_ticks", 1, 33},
    {"half_unit_x11", 0.5f, 16},
    {"last_whole_duration_below_the_cap", 1985, 65505},
    {"first_whole_duration_at_the_cap", 1986, 65535},
    {"largest_duration", 65535, 65535},
    {"half_rounds_to_even_below_the_limit", 65534.5f, 65535},
    {"point_02_gives_x_0", 0.02f, 0},
    {"float_one_forty_fourth_gives_x_0", kOneFortyFourth, 0},
    {"float_above_one_forty_fourth_gives_x_1", std::nextafter(kOneFortyFourth, 1.0f), 1},
    {"smallest_positive", std::numeric_limits<float>::denorm_min(), 0},
};

class ToneLengthTest : public TonePlayerTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ToneLengthTest, QueuesOneToneOfTheLengthFromIdle) {
  const LengthCase& c = GetParam();
  player.PlayTone(1000, c.duration);
  const TonePlayerState state = player.State();
  if (c.length_ticks == 0) {
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(state.waiting.empty());
    EXPECT_FALSE(ticks.Running());
  } else {
    EXPECT_TRUE(state.running);
    EXPECT_EQ(state.waiting, (std::vector<Tone>{{c.length_ticks, 1193}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Durations, ToneLengthTest, ::testing::ValuesIn(kLengthCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(TonePlayerTest, LargestDurationSoundsForAll65535Ticks) {
  player.PlayTone(1000, 65535);
  EXPECT_EQ(ticks.Advance(70000), 65536);
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 65535}, {kOff, 1}}));
}

// ---- The divisor from the frequency --------------------------------------------

struct DivisorCase {
  int frequency_hz;
  int divisor;  // -1: RunTimeError 5
};

const DivisorCase kDivisorCases[] = {
    {1000, 1193}, {800, 1491}, {6000, 198}, {37, 32248}, {32767, 36}, {0, 0}, {36, -1}, {1, -1}, {-1, -1}, {-32768, -1},
};

class ToneDivisorTest : public TonePlayerTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(ToneDivisorTest, FromIdle) {
  const DivisorCase& c = GetParam();
  if (c.divisor < 0) {
    try {
      player.PlayTone(c.frequency_hz, 1);
      FAIL() << "no error for " << c.frequency_hz << " Hz";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 5);
    }
    EXPECT_FALSE(player.State().running);
    EXPECT_TRUE(player.State().waiting.empty());
  } else {
    player.PlayTone(c.frequency_hz, 1);
    EXPECT_EQ(player.State().waiting, (std::vector<Tone>{{33, static_cast<std::uint16_t>(c.divisor)}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ToneDivisorTest, ::testing::ValuesIn(kDivisorCases), [](const auto& test_case) {
  const int hz = test_case.param.frequency_hz;
  return (hz < 0 ? "minus_" : "") + std::to_string(std::abs(hz)) + "_Hz";
});

// ---- Arguments refused before any wait -----------------------------------------

class ToneRefusedTest : public TonePlayerTest, public ::testing::WithParamInterface<float> {};

TEST_P(ToneRefusedTest, RaisesFiveAtOnceEvenWithTheQueueFull) {
  QueueTwoSignalTones();
  const TonePlayerState before = player.State();
  const int line = __LINE__ + 2;
  try {
    player.PlayTone(1000, GetParam());
    FAIL() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 5);
    EXPECT_EQ(static_cast<int>(error.CalledFrom().line()), line);
  }
  EXPECT_EQ(waits.before_waits, 0);
  EXPECT_EQ(player.State(), before);
}

INSTANTIATE_TEST_SUITE_P(Durations, ToneRefusedTest,
                         ::testing::Values(-1.0f, -0.001f, 65536.0f, 65535.5f, 1e30f,
                                           std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()),
                         [](const auto& test_case) {
                           std::string name = ::testing::PrintToString(test_case.param);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(TonePlayerTest, TinyDurationDoesNothingAndDoesNotWait) {
  QueueTwoSignalTones();
  const TonePlayerState before = player.State();
  player.PlayTone(1000, 0.02f);
  EXPECT_EQ(waits.before_waits, 0);
  EXPECT_EQ(player.State(), before);
}

// ---- Duration 0 ------------------------------------------------------------------

TEST_F(TonePlayerTest, DurationZeroSilencesAtOnceWithoutLookingAtTheFrequency) {
  QueueTwoSignalTones();
  ticks.Advance(10);
  player.PlayTone(5, 0);  // 5 Hz would be refused with any other duration
  EXPECT_EQ(waits.before_waits, 0);
  EXPECT_EQ(player.State(), TonePlayerState{});
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 10}, {kCut, 1}}));
  EXPECT_LE(ticks.Advance(5), 1);  // the tick stops at its next beat
  EXPECT_FALSE(ticks.Running());
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 10}, {kCut, 1}}));
}

TEST_F(TonePlayerTest, DurationZeroWhileIdleIsQuiet) {
  player.PlayTone(-7, 0);
  EXPECT_EQ(speaker.Log(), Runs{});
  EXPECT_FALSE(ticks.Running());
}

TEST_F(TonePlayerTest, DurationZeroReleasesAWaitingCall) {
  QueueTwoSignalTones();
  auto& third = PlayAsync(6000, 2);
  ASSERT_TRUE(StillWaiting(third));
  player.PlayTone(0, 0);
  ASSERT_TRUE(Returned(third));
  third.get();
  EXPECT_EQ(player.State().waiting, (std::vector<Tone>{{66, 198}}));
}

TEST_F(TonePlayerTest, LateTickOfAnEarlierRunDoesNothing) {
  player.PlayTone(1000, 3);
  ticks.Advance(5);
  player.PlayTone(1000, 0);
  player.PlayTone(800, 1);  // a new run
  const auto late_tick = ticks.StartedWith(0);
  EXPECT_FALSE(late_tick());
  EXPECT_EQ(player.State().waiting, (std::vector<Tone>{{33, 1491}}));
  ticks.Advance(34);
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 5}, {kCut, 1}, {1491, 33}, {kOff, 1}}));
}

// ---- The waiting rule ------------------------------------------------------------

TEST_F(TonePlayerTest, FromIdleTheThirdCallReturnsWhenTheFirstToneIsInItsLastTick) {
  player.PlayTone(1000, 3);
  player.PlayTone(800, 4);
  EXPECT_EQ(waits.before_waits, 0);
  auto& third = PlayAsync(6000, 2);
  ticks.Advance(98);
  EXPECT_TRUE(StillWaiting(third));
  EXPECT_EQ(waits.before_waits, 1);
  ticks.Advance(1);
  ASSERT_TRUE(Returned(third));
  third.get();
  EXPECT_EQ(player.State(), Sounding(1, 1193, {{132, 1491}, {66, 198}}));
}

TEST_F(TonePlayerTest, NoWaitWhenOneToneWaitsAndTheSoundingOneIsInItsLastTick) {
  player.PlayTone(1000, 3);
  ticks.Advance(99);
  ASSERT_EQ(player.State().remaining_ticks, 1);
  player.PlayTone(800, 4);
  player.PlayTone(6000, 2);  // Q 1, R 1: at once
  EXPECT_EQ(waits.before_waits, 0);
  EXPECT_EQ(player.State().waiting, (std::vector<Tone>{{132, 1491}, {66, 198}}));
}

TEST_F(TonePlayerTest, BadFrequencyRaisesOnlyAfterTheWait) {
  QueueTwoSignalTones();
  auto& third = PlayAsync(36, 1);
  ticks.Advance(98);
  EXPECT_TRUE(StillWaiting(third));
  ticks.Advance(1);
  ASSERT_TRUE(Returned(third));
  EXPECT_EQ(ErrorNumberOf(third), 5);
  EXPECT_EQ(player.State().waiting, (std::vector<Tone>{{132, 1491}}));
  // The tones already queued play on.
  ticks.Advance(1 + 132);
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 99}, {1491, 132}, {kOff, 1}}));
}

TEST_F(TonePlayerTest, SilentPauseSoundsNothingAndCountsForTheWaitingRule) {
  player.PlayTone(0, 3);
  player.PlayTone(1000, 3);
  auto& third = PlayAsync(800, 4);
  ticks.Advance(98);
  EXPECT_TRUE(StillWaiting(third));
  ticks.Advance(1);
  ASSERT_TRUE(Returned(third));
  third.get();
  ticks.Advance(1000);
  EXPECT_EQ(speaker.Log(), (Runs{{0, 99}, {1193, 99}, {1491, 132}, {kOff, 1}}));
}

TEST_F(TonePlayerTest, WaitTellsTheMachineBeforeAndEveryFewMilliseconds) {
  QueueTwoSignalTones();
  auto& third = PlayAsync(6000, 2);
  EXPECT_TRUE(Eventually([&] { return waits.while_waitings >= 3; }));
  EXPECT_EQ(waits.before_waits, 1);
  ticks.Advance(99);
  ASSERT_TRUE(Returned(third));
}

struct Termination {};

TEST_F(TonePlayerTest, EndOfProgramDuringTheWaitLeavesThePlayerWhole) {
  QueueTwoSignalTones();
  waits.on_while_waiting = [] { throw Termination{}; };
  auto& third = PlayAsync(6000, 2);
  ASSERT_TRUE(Returned(third));
  EXPECT_THROW(third.get(), Termination);
  EXPECT_EQ(player.State().waiting.size(), 2u);
  ticks.Advance(3);
  player.Stop();
  EXPECT_EQ(player.State(), TonePlayerState{});
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 3}, {kCut, 1}}));
}

TEST_F(TonePlayerTest, WaiterThatWakesLateStillTakesTheTickItWaitedFor) {
  QueueTwoSignalTones();
  // The waiting thread is held in WhileWaiting while the tick it waits for comes
  // and goes: the 1000 Hz tone's last tick, then the first of the 800 Hz tone.
  waits.on_while_waiting = [this, first = true]() mutable {
    if (!first) return;
    first = false;
    gate.HoldHere();
  };
  auto& third = PlayAsync(6000, 2);
  ASSERT_TRUE(gate.WaitUntilHeld());
  ticks.Advance(100);
  gate.Open();
  ASSERT_TRUE(Returned(third));
  third.get();
  EXPECT_EQ(player.State(), Sounding(132, 1491, {{66, 198}}));
}

// ---- Idle and Stop ---------------------------------------------------------------

TEST_F(TonePlayerTest, TonesFollowWithoutGapAndThePlayerGoesIdleWhenTheQueueRunsEmpty) {
  QueueTwoSignalTones();
  EXPECT_EQ(ticks.Advance(1000), 99 + 132 + 1);
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 99}, {1491, 132}, {kOff, 1}}));
  EXPECT_EQ(player.State(), TonePlayerState{});
  EXPECT_FALSE(ticks.Running());
  // and starts again with the next tone
  player.PlayTone(6000, 2);
  EXPECT_TRUE(ticks.Running());
  ticks.Advance(1);
  EXPECT_EQ(player.State().remaining_ticks, 66);
}

TEST_F(TonePlayerTest, WaitUntilIdleReturnsAtOnceWhenIdle) {
  player.WaitUntilIdle();
  EXPECT_EQ(waits.before_waits, 0);
}

TEST_F(TonePlayerTest, WaitUntilIdleWaitsForTheTickAfterTheLastTone) {
  player.PlayTone(1000, 3);
  auto& idle = WaitUntilIdleAsync();
  ticks.Advance(99);  // the tone's last tick: PlayTone's wait would end here, this one not
  EXPECT_EQ(idle.wait_for(30ms), std::future_status::timeout);
  ticks.Advance(1);
  ASSERT_EQ(idle.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(waits.before_waits, 1);
}

TEST_F(TonePlayerTest, StopCutsTheSoundingToneAndStopsTheTick) {
  QueueTwoSignalTones();
  ticks.Advance(10);
  player.Stop();
  EXPECT_EQ(player.State(), TonePlayerState{});
  EXPECT_FALSE(ticks.Running());
  EXPECT_EQ(ticks.Advance(5), 0);
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 10}, {kCut, 1}}));
}

// ---- The quiet ticks ---------------------------------------------------------------

// The ticks that the player calls quiet (which a clock may run ahead of their time,
// and which a wait sleeps through) change nothing that a wait looks at: after each of
// them more than one tone is still ahead, or the sounding one has two ticks or more
// left, and the player runs on. Checked tick by tick against the state, for queues
// that take each branch of the rule: two tones waiting, one, a tone of a single tick.
struct QuietCase {
  const char* name;
  std::vector<std::pair<int, float>> tones;  // frequency, duration; queued from idle
};

const float kOneTickDuration = 1.0f / 22.0f;  // x = 1: one tick

const QuietCase kQuietCases[] = {
    {"signal_tones", {{1000, 3}, {800, 4}}},
    {"one_tone", {{1000, 1}}},
    {"pause_then_a_tone", {{0, 3}, {1000, 1}}},
    {"one_tick_then_a_tone", {{1000, kOneTickDuration}, {800, 1}}},
    {"a_tone_then_one_tick", {{1000, 1}, {800, kOneTickDuration}}},
    {"two_single_ticks", {{1000, kOneTickDuration}, {800, kOneTickDuration}}},
};

class QuietTicksTest : public TonePlayerTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietTicksTest, ChangeNothingThatAWaitLooksAt) {
  for (const auto& [frequency_hz, duration] : GetParam().tones) player.PlayTone(frequency_hz, duration);
  ASSERT_EQ(waits.before_waits, 0);
  std::uint64_t quiet_left = 0;
  long ticks_run = 0;
  long quiet_ticks = 0;
  while (ticks.Running()) {
    ASSERT_EQ(ticks.Advance(1), 1);
    ++ticks_run;
    const TonePlayerState state = player.State();
    const bool wait_may_end = !state.running || (state.waiting.size() < 2 && state.remaining_ticks < 2);
    if (quiet_left > 0) {
      ++quiet_ticks;
      --quiet_left;
      EXPECT_FALSE(wait_may_end) << "tick " << ticks_run << " was called quiet";
    }
    quiet_left = ticks.LastQuietAhead();
  }
  // Each tone's first and last ticks and the run's end are the ones a wait looks at.
  EXPECT_GE(quiet_ticks, ticks_run - 2 * static_cast<long>(GetParam().tones.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Queues, QuietTicksTest, ::testing::ValuesIn(kQuietCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- The completion signal -------------------------------------------------------

// The completion screen's loop on a thread of its own: poll, three PlayTone calls,
// until the poll numbered key_at_poll (from 1) has seen a key. The test gives one
// tick at a time, each only once the loop has come to rest: finished, or asleep in
// a call that the waiting rule holds. Asleep, not only past BeforeWait: a call
// whose wait has ended may still be on its way out, its tone already queued (the
// queue then looks as if the call were held), and a tick given then would land
// before the loop's next poll.
class SignalLoop {
 public:
  SignalLoop(TonePlayer& player, ScriptedTicks& ticks, CountingWaitPoint& waits, int key_at_poll)
      : player_(player), ticks_(ticks), waits_(waits) {
    waits.on_sleep = [this](bool asleep) { sleeping_call_ = asleep ? calls_begun_.load() : -1; };
    thread_ = std::thread([this, key_at_poll] {
      for (int poll = 1;; ++poll) {
        polls_at_tick.push_back(ticks_.Count());
        const bool key = poll >= key_at_poll;
        if (!Call(1000, 3) || !Call(800, 4) || !Call(6000, 2) || key) break;
      }
      done_ = true;
    });
  }
  // A loop that a failed test leaves behind is ended the way the program ends.
  ~SignalLoop() {
    if (thread_.joinable()) {
      abandon_ = true;
      player_.Stop();
      thread_.join();
    }
    waits_.on_sleep = nullptr;
  }

  // Gives ticks until the loop ends; checks after every tick that Q stays at two.
  void RunToTheEnd(long tick_budget) {
    while (true) {
      ASSERT_LT(ticks_.Count(), tick_budget) << "the loop has not ended";
      ASSERT_TRUE(Eventually([this] { return AtRest(); })) << "loop stuck at tick " << ticks_.Count();
      if (done_) break;
      ticks_.Advance(1);
      ASSERT_LE(player_.State().waiting.size(), 2u);
    }
    thread_.join();
  }

  std::vector<long> polls_at_tick;

 private:
  bool Call(int frequency_hz, float duration) {
    if (abandon_) return false;
    ++calls_begun_;
    player_.PlayTone(frequency_hz, duration);
    return true;
  }
  bool AtRest() const {
    if (done_) return true;
    if (sleeping_call_ != calls_begun_) return false;
    const TonePlayerState state = player_.State();
    return state.waiting.size() >= 2 || state.remaining_ticks >= 2;
  }

  TonePlayer& player_;
  ScriptedTicks& ticks_;
  CountingWaitPoint& waits_;
  std::atomic<bool> abandon_{false};
  std::atomic<int> calls_begun_{0};
  std::atomic<int> sleeping_call_{-1};  // the call asleep in its wait, -1 when none is
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The last tick of a 1000 Hz tone, the pass's other two tones queued.
const TonePlayerState kLastTickOf1000HzTone = Sounding(1, 1193, {{132, 1491}, {66, 198}});

TEST_F(TonePlayerTest, SignalLoopPassTakes297TicksWithoutAGap) {
  SignalLoop loop(player, ticks, waits, 4);
  loop.RunToTheEnd(2000);
  EXPECT_EQ(loop.polls_at_tick, (std::vector<long>{0, 99, 99 + 297, 99 + 2 * 297}));
  EXPECT_EQ(ticks.Count(), 99 + 3 * 297);
  // The loop ends in the last tick of the pass's 1000 Hz tone, the rest still queued.
  EXPECT_EQ(player.State(), kLastTickOf1000HzTone);
  Runs expected{{1193, 99}};
  for (int pass = 2; pass <= 4; ++pass) {
    expected.insert(expected.end(), {{1491, 132}, {198, 66}, {1193, 99}});
  }
  EXPECT_EQ(speaker.Log(), expected);
}

TEST_F(TonePlayerTest, KeyAlreadyWaitingLetsOnlyTheFirstToneSoundInFull) {
  SignalLoop loop(player, ticks, waits, 1);
  loop.RunToTheEnd(2000);
  EXPECT_EQ(loop.polls_at_tick, (std::vector<long>{0}));
  EXPECT_EQ(player.State(), kLastTickOf1000HzTone);
  player.Stop();  // the program's end
  EXPECT_EQ(speaker.Log(), (Runs{{1193, 99}, {kCut, 1}}));
  EXPECT_EQ(ticks.Advance(10), 0);
}

}  // namespace
}  // namespace quendravil::console
