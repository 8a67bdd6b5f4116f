#pragma once
// The PC speaker's tones: PlayTone queues a tone and returns, waiting first while
// more than one tone is still ahead of it; the TonePlayer sounds the queue on its
// own tick (2048 periods of the 1193180 Hz timer clock) beside the program.
//
// The player's state is one mutex's: PlayTone appends under it, the tick takes
// tones off under it, so an append with its count is atomic for the player. The
// tick runs only while the player runs; it stops itself when the queue runs dry.
// A wait sleeps until the tick that can end it, not from tick to tick: the player
// knows how many of the coming ticks only count down the sounding tone.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "console/run_time_error.h"
#include "console/wait_point.h"

namespace quendravil::console {

inline constexpr double kTimerClockHz = 1193180.0;
inline constexpr int kTimerPeriodsPerTick = 2048;

// The speaker: silent, or a square wave of kTimerClockHz / divisor. The player
// calls it under its lock, one call at a time, and expects each call to return
// at once.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Called by the player on every tick while it runs: the speaker's state for that tick.
  // divisor 0 means silent.
  virtual void Tick(std::uint16_t divisor) = 0;
  // The player went idle after its last tick: nothing sounds after the ticks reported.
  virtual void Off() = 0;
  // A tone is cut short (a silencing call, the program end): the sound stops at once,
  // including whatever the device still holds of the ticks already reported.
  virtual void Cut() { Off(); }
  // Whether what the speaker plays reaches anyone: false where the machine has no
  // sound device. Called from the program's thread, outside the player's lock; it may
  // wait a moment for the device's first answer.
  virtual bool Heard() { return true; }
};

// The player's tick: calls on_tick once per tick from its own thread while started.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // Starts (or restarts) the ticks: the first on_tick comes one tick after Start. The
  // ticks go on while on_tick returns true; when it returns false they stop by
  // themselves until the next Start. Start returns at once: it may be called from
  // any thread, also while an on_tick of an earlier run is under way.
  virtual void Start(std::function<bool()> on_tick) = 0;
  // Stops the ticks; no on_tick runs after Stop returns. It waits for an on_tick under
  // way, so it must never be called from inside on_tick or while holding a lock that
  // on_tick takes.
  virtual void Stop() = 0;

  // Told from inside on_tick: the `ticks` ticks after this one change nothing that a
  // wait looks at, so the source may run them ahead of their time (a sound device is
  // then given their samples early). A source that keeps every tick to its time
  // ignores it.
  virtual void QuietAhead(std::uint64_t ticks) { static_cast<void>(ticks); }

  // Runs now, on the calling thread, the ticks of the current run whose time has come
  // and that have not run yet, and may run the quiet ticks after them too: a source
  // may leave its ticks to the waits that look at what they change. Never from inside
  // on_tick, nor holding a lock that on_tick takes.
  virtual void RunDue() {}

  // How long a wait may sleep before tick `tick` of the current run (the first after
  // Start is 1) falls due, rounded up; kWaitStepMs from a source without a clock,
  // whose ticks come when they come. The wait that asks runs the tick itself when it
  // wakes (RunDue), so the source need not wake anyone else for it.
  virtual std::chrono::milliseconds UntilTick(std::uint64_t tick) {
    static_cast<void>(tick);
    return std::chrono::milliseconds(kWaitStepMs);
  }
};

// One tone: length_ticks ticks of the square wave of `divisor` (0: a silent pause).
struct Tone {
  int length_ticks = 0;
  std::uint16_t divisor = 0;
  friend bool operator==(const Tone&, const Tone&) = default;
};

// The tones that wait behind the sounding one. The waiting rule keeps it at two.
class ToneQueue {
 public:
  static constexpr int kCapacity = 2;
  int Count() const { return count_; }
  const Tone& First() const { return tones_[first_]; }
  void Append(Tone tone);
  Tone TakeFirst();
  void Clear() { count_ = 0; }
  std::vector<Tone> Waiting() const;

 private:
  std::array<Tone, kCapacity> tones_{};
  int first_ = 0;
  int count_ = 0;
};

// What the player is doing, as a test or a diagnosis sees it.
struct TonePlayerState {
  bool running = false;
  int remaining_ticks = 0;    // ticks left to the sounding tone, 0 when none sounds
  std::uint16_t divisor = 0;  // the sounding tone's divisor
  std::vector<Tone> waiting;  // the ToneQueue's tones, first to sound first
  friend bool operator==(const TonePlayerState&, const TonePlayerState&) = default;
};

class TonePlayer {
 public:
  TonePlayer(Speaker& speaker, TickSource& ticks, WaitPoint& waits);
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // frequency in hertz (0: a pause), duration in PC clock ticks of 65536/1193180 s.
  void PlayTone(int frequency_hz, float duration_clock_ticks, Where where = Where::current());

  // Code 7 on the screen waits until every tone has finished.
  void WaitUntilIdle();

  // Whether the tones are heard at all: the speaker has a sound device.
  bool Heard() { return speaker_.Heard(); }

  // The end of the program: the sounding tone stops at once, waiting tones are dropped.
  void Stop() noexcept;

  TonePlayerState State() const;

 private:
  bool OnTick(std::uint64_t run);
  std::uint64_t QuietTicksLocked() const;
  void SilenceLocked();
  template <class MustWait>
  void WaitWhile(std::unique_lock<std::mutex>& lock, MustWait must_wait);

  Speaker& speaker_;
  TickSource& ticks_;
  WaitPoint& waits_;
  mutable std::mutex mutex_;

  ToneQueue queue_;
  bool running_ = false;
  int remaining_ticks_ = 0;
  std::uint16_t divisor_ = 0;
  // Each start of the player is a new run; a tick of an earlier run that arrives late
  // (after a silencing call and a restart) finds its run gone and does nothing.
  std::uint64_t run_ = 0;
  std::uint64_t ticks_run_ = 0;  // ticks of the current run so far, as the source counts them
  // Counts the ticks after which a PlayTone wait may end, so that a waiter that wakes
  // late still takes the moment it was waiting for (the PC's busy wait never missed it).
  std::uint64_t openings_ = 0;
};

}  // namespace quendravil::console
