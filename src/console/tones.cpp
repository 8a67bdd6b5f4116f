// PlayTone's argument rules and waiting rule, and the player's tick.
//
// A duration unit is a PC clock tick (65536 timer periods) and a player tick is
// 2048 timer periods, so a unit would be 32 player ticks; the length is reckoned as
// x = 22 x duration and then L = x + x/2, which makes it 33, and the user hears
// exactly those lengths. The steps, their rounding and their caps stay as they are.

#include "console/tones.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quendravil::console {
namespace {

constexpr int kMaxTicks = 65535;
constexpr int kMinFrequencyHz = 37;  // lower ones need a divisor above 16 bits

// Round to the nearest whole number, halves to even, whatever the FPU's mode is.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// x = 22 x duration, in single precision: the float nearest 1/44 lies just above
// 1/44, and only its single-precision product is exactly 0.5, which rounds to 0 —
// so a duration of 1/44 or less does nothing, for the value a program can write as
// 1/44 too. (In double precision that value would give x = 1.)
int ScaledDuration(float duration_clock_ticks) {
  const float product = 22.0f * duration_clock_ticks;
  return static_cast<int>(std::min(RoundHalfEven(product), double{kMaxTicks}));
}

}  // namespace

void ToneQueue::Append(Tone tone) {
  assert(count_ < kCapacity && "the waiting rule keeps the queue at two tones");
  tones_[(first_ + count_) % kCapacity] = tone;
  ++count_;
}

Tone ToneQueue::TakeFirst() {
  assert(count_ > 0);
  const Tone tone = tones_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return tone;
}

std::vector<Tone> ToneQueue::Waiting() const {
  std::vector<Tone> waiting;
  for (int i = 0; i < count_; ++i) waiting.push_back(tones_[(first_ + i) % kCapacity]);
  return waiting;
}

TonePlayer::TonePlayer(Speaker& speaker, TickSource& ticks, WaitPoint& waits)
    : speaker_(speaker), ticks_(ticks), waits_(waits) {}

TonePlayer::~TonePlayer() { Stop(); }

void TonePlayer::PlayTone(int frequency_hz, float duration_clock_ticks, Where where) {
  if (duration_clock_ticks < 0) throw RunTimeError(error::kIllegalFunctionCall, where);
  if (duration_clock_ticks == 0) {
    std::lock_guard lock(mutex_);
    SilenceLocked();
    return;
  }
  // Written so that a NaN or an infinity fails the check too.
  if (!(RoundHalfEven(duration_clock_ticks) <= kMaxTicks)) {
    throw RunTimeError(error::kIllegalFunctionCall, where);
  }
  const int x = ScaledDuration(duration_clock_ticks);
  if (x == 0) return;
  const int length_ticks = std::min(x + x / 2, kMaxTicks);

  ticks_.RunDue();
  std::unique_lock lock(mutex_);
  // The wait ends at the first tick after which at most one tone waits and the
  // sounding one is in its last tick, even if this thread only wakes after it.
  const std::uint64_t openings_seen = openings_;
  WaitWhile(lock, [&] { return openings_ == openings_seen && (queue_.Count() >= 2 || remaining_ticks_ >= 2); });

  // The frequency is looked at only now: a bad one still waits its turn first.
  std::uint16_t divisor = 0;
  if (frequency_hz >= kMinFrequencyHz) {
    divisor = static_cast<std::uint16_t>(static_cast<int>(kTimerClockHz) / frequency_hz);
  } else if (frequency_hz != 0) {
    throw RunTimeError(error::kIllegalFunctionCall, where);
  }
  queue_.Append({length_ticks, divisor});
  if (!running_) {
    running_ = true;
    ticks_run_ = 0;
    ticks_.Start([this, run = ++run_] { return OnTick(run); });
  }
}

void TonePlayer::WaitUntilIdle() {
  ticks_.RunDue();
  std::unique_lock lock(mutex_);
  WaitWhile(lock, [this] { return running_; });
}

void TonePlayer::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    SilenceLocked();
  }
  ticks_.Stop();
}

TonePlayerState TonePlayer::State() const {
  ticks_.RunDue();
  std::lock_guard lock(mutex_);
  return {running_, remaining_ticks_, divisor_, queue_.Waiting()};
}

bool TonePlayer::OnTick(std::uint64_t run) {
  std::lock_guard lock(mutex_);
  if (!running_ || run != run_) return false;
  ++ticks_run_;
  if (remaining_ticks_ > 0) --remaining_ticks_;
  bool more = true;
  if (remaining_ticks_ == 0) {
    if (queue_.Count() > 0) {
      const Tone next = queue_.TakeFirst();
      remaining_ticks_ = next.length_ticks;
      divisor_ = next.divisor;
    } else {
      running_ = false;
      divisor_ = 0;
      more = false;
    }
  }
  if (more) {
    speaker_.Tick(divisor_);
  } else {
    speaker_.Off();
  }
  if (queue_.Count() < 2 && remaining_ticks_ < 2) ++openings_;
  if (more) ticks_.QuietAhead(QuietTicksLocked());
  return more;
}

// The coming ticks that only count the sounding tone down: no opening for a PlayTone
// wait (at most one tone waiting and the sounding one in its last tick) and no end of
// the run. The tick that takes the next tone is one of them when that tone is there
// already and longer than a tick, whatever is queued after it meanwhile.
std::uint64_t TonePlayer::QuietTicksLocked() const {
  if (!running_) return 0;
  const int remaining = remaining_ticks_;
  if (queue_.Count() < 2 && remaining >= 2) return static_cast<std::uint64_t>(remaining - 2);
  // 0 before the run's first tick: that tick takes the first tone.
  const int to_next_tone = std::max(remaining, 1);
  if (queue_.Count() > 0 && queue_.First().length_ticks >= 2) {
    return static_cast<std::uint64_t>(to_next_tone + queue_.First().length_ticks - 2);
  }
  return static_cast<std::uint64_t>(to_next_tone - 1);
}

void TonePlayer::SilenceLocked() {
  if (running_) speaker_.Cut();
  running_ = false;
  remaining_ticks_ = 0;
  divisor_ = 0;
  queue_.Clear();
  ++openings_;
}

// The wait of PlayTone and of code 7: asleep until the tick that can end it (the
// first one that is not quiet), or until the machine has something due; then the
// ticks due are run, for a source that leaves them to the waits. The machine is told
// before the wait and after each sleep that leaves it going on, always without the
// lock held, since it may repaint the screen or end the program by throwing. A
// silencing call from another thread is seen when the sleep ends.
template <class MustWait>
void TonePlayer::WaitWhile(std::unique_lock<std::mutex>& lock, MustWait must_wait) {
  if (!must_wait()) return;
  lock.unlock();
  waits_.BeforeWait();
  lock.lock();
  while (must_wait()) {
    const std::uint64_t deciding_tick = ticks_run_ + QuietTicksLocked() + 1;
    lock.unlock();
    waits_.Sleep(ticks_.UntilTick(deciding_tick));
    ticks_.RunDue();
    lock.lock();
    if (!must_wait()) break;
    lock.unlock();
    waits_.WhileWaiting();
    lock.lock();
  }
}

}  // namespace quendravil::console
