#pragma once
// The PC speaker's tones: PlayTone queues a tone and returns, waiting first while
// more than one tone is still ahead of it; the TonePlayer sounds the queue on its
// own tick (2048 periods of the 1193180 Hz timer clock) beside the program.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "console/run_time_error.h"
#include "console/wait_point.h"

namespace quendravil::console {

inline constexpr double kTimerClockHz = 1193180.0;
inline constexpr int kTimerPeriodsPerTick = 2048;

// The speaker: silent, or a square wave of kTimerClockHz / divisor.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Called by the player on every tick while it runs: the speaker's state for that tick.
  // divisor 0 means silent.
  virtual void Tick(std::uint16_t divisor) = 0;
  // The player went idle (or the program ends): the speaker is switched off at once.
  virtual void Off() = 0;
};

// The player's tick: calls on_tick once per tick from its own thread while started.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void Start(std::function<void()> on_tick) = 0;
  // Stops the ticks; no on_tick runs after Stop returns. Safe to call from on_tick's
  // caller side only (never from inside on_tick).
  virtual void Stop() = 0;
};

class TonePlayer {
 public:
  TonePlayer(Speaker& speaker, TickSource& ticks, WaitPoint& waits);
  ~TonePlayer();

  void PlayTone(int frequency_hz, float duration_clock_ticks, Where where = Where::current());

  // Code 7 on the screen waits until every tone has finished.
  void WaitUntilIdle();

  // The end of the program: the sounding tone stops at once, waiting tones are dropped.
  void Stop() noexcept;

 private:
  Speaker& speaker_;
  TickSource& ticks_;
  WaitPoint& waits_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace quendravil::console
