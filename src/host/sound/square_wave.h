#pragma once
// The PC speaker's sound as samples: for each player tick its share of a 48000 Hz
// sample clock, holding a square wave of 1193180 / divisor Hz (or silence).
//
// Both clocks are counted exactly in whole numbers: a tick is 2048 x 48000 / 1193180
// (about 82.39) samples, and the remainder is carried from tick to tick, so the
// samples of n ticks are always floor(n x 98304000 / 1193180). The wave's phase is a
// position within its period carried across ticks and tones, so a tone is one
// unbroken wave and the next begins where it left off.

#include <cstdint>
#include <vector>

namespace quendravil::host {

class SquareWave {
 public:
  static constexpr int kSampleRateHz = 48000;
  static constexpr std::int16_t kAmplitude = 8000;

  // Appends the samples of one tick at `divisor` (0: silent) to `samples`.
  void RenderTick(std::uint16_t divisor, std::vector<std::int16_t>& samples);

  // Counts one tick's samples without making them, for a speaker that has no device
  // to hear them: the wave's phase is left where it was.
  std::uint64_t SkipTick();

  // The number of samples that `ticks` ticks make from the start.
  static std::uint64_t SamplesForTicks(std::uint64_t ticks);

 private:
  // The samples of the next tick, the remainder carried.
  std::uint64_t AdvanceSampleClock();

  std::uint64_t sample_remainder_ = 0;  // in 1/1193180 of a sample
  // The position within the period, in 1/48000 of a timer period; the period of
  // divisor V is V x 48000 of these.
  std::uint64_t phase_ = 0;
  std::uint16_t divisor_ = 0;  // the divisor phase_ belongs to; 0 before the first tone
};

}  // namespace quendravil::host
