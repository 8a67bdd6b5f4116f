// Rendering ticks into samples. Each sample moves the wave on by 1193180/48000 timer
// periods; the output is high for the first half of each period of V timer periods
// and low for the second, as the PC's timer drove the speaker in its square-wave mode.

#include "host/sound/square_wave.h"

#include "console/tones.h"

namespace quendravil::host {
namespace {

constexpr auto kTimerClockHz = static_cast<std::uint64_t>(console::kTimerClockHz);
constexpr std::uint64_t kSampleShareOfTick = std::uint64_t{console::kTimerPeriodsPerTick} * SquareWave::kSampleRateHz;

std::uint64_t PeriodUnits(std::uint16_t divisor) { return std::uint64_t{divisor} * SquareWave::kSampleRateHz; }

}  // namespace

std::uint64_t SquareWave::SamplesForTicks(std::uint64_t ticks) { return ticks * kSampleShareOfTick / kTimerClockHz; }

std::uint64_t SquareWave::AdvanceSampleClock() {
  sample_remainder_ += kSampleShareOfTick;
  const std::uint64_t count = sample_remainder_ / kTimerClockHz;
  sample_remainder_ %= kTimerClockHz;
  return count;
}

void SquareWave::RenderTick(std::uint16_t divisor, std::vector<std::int16_t>& samples) {
  const std::uint64_t count = AdvanceSampleClock();

  if (divisor == 0) {
    samples.insert(samples.end(), count, std::int16_t{0});
    return;
  }
  const std::uint64_t period = PeriodUnits(divisor);
  if (divisor != divisor_) {
    // The same fraction of the new period, so a change of pitch makes no jump.
    phase_ = divisor_ == 0 ? 0 : phase_ * period / PeriodUnits(divisor_);
    divisor_ = divisor;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    samples.push_back(phase_ < period / 2 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude));
    // The remainder of a division, by subtraction: a period is longer than a step for
    // every divisor above 24, so the loop runs once at most there.
    phase_ += kTimerClockHz;
    while (phase_ >= period) phase_ -= period;
  }
}

std::uint64_t SquareWave::SkipTick() { return AdvanceSampleClock(); }

}  // namespace quendravil::host
