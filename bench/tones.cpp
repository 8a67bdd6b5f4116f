// Figures for the tones: how late the tick clock's ticks come, what opening a sound
// device that is not there costs, what rendering a tick costs, how long the
// completion signal's passes take on the real clock and how much processor time
// the player takes while the program waits on it. It prints; it never fails.

#include "console/tones.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "console/wait_point.h"
#include "host/sound/alsa_pcm.h"
#include "host/sound/speaker.h"
#include "host/sound/square_wave.h"
#include "host/sound/tick_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace quendravil;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Adds user and system time over all the process's threads, so time spent asleep does not count;
// only the difference of two calls means anything.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void TickLateness() {
  constexpr std::size_t kTicks = 1165;  // about 2 s
  host::TickClock clock;
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  // Room for every tick is made first, so the callback never reallocates and adds that time to the
  // lateness it records.
  times.reserve(kTicks);
  bool done = false;
  const auto start = Clock::now();
  // The last tick returns false. The figures below read the times without the lock, so no tick may
  // follow it.
  clock.Start([&] {
    std::lock_guard lock(mutex);
    times.push_back(Clock::now());
    done = times.size() == kTicks;
    return !done;
  });
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken after the sleep and dropped at the end of each round, so the callback is held up only
    // for the check.
    std::lock_guard lock(mutex);
    if (done) break;
  }
  std::vector<double> late_us;
  for (std::size_t n = 1; n <= kTicks; ++n) {
    // Deadlines count from the start, with n from 1, so lateness is against a fixed schedule and
    // one late tick does not shift the next one's due time.
    const auto due = std::chrono::nanoseconds(host::TickClock::TickDeadlineNs(n));
    late_us.push_back(std::chrono::duration<double, std::micro>(times[n - 1] - start - due).count());
  }
  std::vector<double> sorted = late_us;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "tick clock, %zu ticks: lateness median %.1f us, p99 %.1f us, max %.1f us; "
      "last tick at %.3f ms (due %.3f ms)\n",
      kTicks, sorted[kTicks / 2], sorted[kTicks * 99 / 100], sorted.back(), Ms(times.back() - start),
      static_cast<double>(host::TickClock::TickDeadlineNs(kTicks)) / 1e6);
}

void OpenWithoutDevice(const char* label) {
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    host::AlsaPcm pcm;
    const auto start = Clock::now();
    const bool opened = pcm.Open("default", 48000, 50000);
    ms.push_back(Ms(Clock::now() - start));
    // A successful open is not the cost being measured, so the run ends without figures.
    if (opened) {
      std::printf("ALSA open, %s: a device opened\n", label);
      return;
    }
  }
  // Saved before the sort loses the order of the attempts; the first still counts in the median,
  // the upper middle of 20 values.
  const double first = ms.front();
  std::sort(ms.begin(), ms.end());
  std::printf("ALSA open, %s: fails in %.2f ms the first time, then median %.2f ms\n", label, first, ms[10]);
}

void RenderCost() {
  host::SquareWave wave;
  std::vector<std::int16_t> samples;
  samples.reserve(100);
  constexpr int kTicks = 200000;
  const auto start = Clock::now();
  for (int tick = 0; tick < kTicks; ++tick) {
    // Clearing keeps the capacity, so ticks of up to 100 samples cost no allocation.
    samples.clear();
    wave.RenderTick(tick % 3 == 0 ? 198 : 1193, samples);
  }
  std::printf("square wave: %.0f ns a tick (%zu samples)\n", Ms(Clock::now() - start) * 1e6 / kTicks, samples.size());
}

void SignalPasses() {
  host::TickClock clock;
  host::Speaker speaker;
  console::NoWaitPoint waits;
  console::TonePlayer player(speaker, clock, waits);
  const double cpu_before = CpuSeconds();
  auto mark = Clock::now();
  // The durations add up to 9, so 297 ticks make 33 a unit, and the first tone lasts 99. The
  // expected times thus fit a player that holds one tone waiting: in pass 1 the third call returns
  // once the first tone ends, and later passes take the full 297.
  for (int pass = 1; pass <= 4; ++pass) {
    player.PlayTone(1000, 3);
    player.PlayTone(800, 4);
    player.PlayTone(6000, 2);
    const auto now = Clock::now();
    std::printf("signal pass %d: %.1f ms (%s)\n", pass, Ms(now - mark),
                pass == 1 ? "99 ticks: 169.9 ms" : "297 ticks: 509.8 ms");
    mark = now;
  }
  // The tones still pending after the last pass must end before the processor time is read.
  player.WaitUntilIdle();
  std::printf("signal, 4 passes and idle: %.3f s of processor time in all threads\n", CpuSeconds() - cpu_before);
}

}  // namespace

int main() {
  testing::TempDir dir;
  setenv("ALSA_CONFIG_PATH", dir.Write("asound.conf", "").c_str(), 1);
  OpenWithoutDevice("empty private configuration");
  unsetenv("ALSA_CONFIG_PATH");
  OpenWithoutDevice("this machine's configuration");
  // Put back because SignalPasses makes a Speaker, which should not run under the machine's own
  // configuration.
  setenv("ALSA_CONFIG_PATH", dir.Write("asound.conf", "").c_str(), 1);
  TickLateness();
  RenderCost();
  SignalPasses();
  return 0;
}
