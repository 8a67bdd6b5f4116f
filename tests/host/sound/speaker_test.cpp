// The speaker's real sample path: the square wave that the ticks render, and the
// samples that reach ALSA's default device when a private configuration points it
// at a file. No test here touches the machine's own sound card: every one of them
// sets ALSA_CONFIG_PATH to a configuration of its own.

#include "host/sound/speaker.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/tones.h"
#include "console/wait_point.h"
#include "host/sound/square_wave.h"
#include "host/sound/tick_clock.h"
#include "support/temp_dir.h"

namespace quendravil::host {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<std::int16_t>;

constexpr double kSampleRateHz = SquareWave::kSampleRateHz;

struct SignalTone {
  int length_ticks;
  std::uint16_t divisor;
  double pitch_hz;
  double pitch_tolerance_hz;
};

// The completion signal: 1000, 800 and 6000 Hz as the timer divides them.
const SignalTone kSignal[] = {
    {99, 1193, 1000.15, 0.5},
    {132, 1491, 800.25, 0.5},
    {66, 198, 6026.16, 2.0},
};

// The stretches of equal sign, in order: the wave's half periods.
std::vector<int> HalfPeriods(const Samples& samples, std::size_t from, std::size_t to) {
  std::vector<int> runs;
  for (std::size_t i = from; i < to; ++i) {
    if (i == from || (samples[i] >= 0) != (samples[i - 1] >= 0)) {
      runs.push_back(1);
    } else {
      ++runs.back();
    }
  }
  return runs;
}

// The pitch from the mean of the whole half periods inside [from, to).
double PitchHz(const Samples& samples, std::size_t from, std::size_t to) {
  const std::vector<int> runs = HalfPeriods(samples, from, to);
  if (runs.size() < 3) return 0;
  long inner = 0;
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) inner += runs[i];
  const double half_period = static_cast<double>(inner) / static_cast<double>(runs.size() - 2);
  return kSampleRateHz / (2 * half_period);
}

// ---- The square wave -----------------------------------------------------------

class SquareWaveTest : public ::testing::Test {
 public:
  // Renders the signal tones one tick at a time and notes where each tone begins.
  Samples RenderSignal(int passes, std::vector<std::size_t>& tone_starts) {
    Samples samples;
    for (int pass = 0; pass < passes; ++pass) {
      for (const SignalTone& tone : kSignal) {
        tone_starts.push_back(samples.size());
        for (int tick = 0; tick < tone.length_ticks; ++tick) wave.RenderTick(tone.divisor, samples);
      }
    }
    tone_starts.push_back(samples.size());
    return samples;
  }
  SquareWave wave;
};

TEST_F(SquareWaveTest, SampleCountFollowsTheTicksExactly) {
  struct Case {
    std::uint64_t ticks;
    std::uint64_t samples;
  };
  // floor(ticks x 2048 x 48000 / 1193180)
  const Case cases[] = {{1, 82}, {99, 8156}, {297, 24469}, {582, 47949}, {1193180, 98304000}};
  for (const Case& c : cases) {
    EXPECT_EQ(SquareWave::SamplesForTicks(c.ticks), c.samples) << c.ticks << " ticks";
  }
  Samples samples;
  std::uint64_t ticks = 0;
  for (const Case& c : cases) {
    if (c.ticks > 100000) break;
    for (; ticks < c.ticks; ++ticks) wave.RenderTick(ticks % 2 ? 1193 : 0, samples);
    EXPECT_EQ(samples.size(), c.samples) << c.ticks << " ticks";
  }
}

TEST_F(SquareWaveTest, SignalTonesHaveTheirPitchAndLengthWithNoGap) {
  std::vector<std::size_t> starts;
  const Samples samples = RenderSignal(2, starts);
  ASSERT_EQ(samples.size(), SquareWave::SamplesForTicks(2 * 297));
  std::uint64_t ticks = 0;
  for (std::size_t tone = 0; tone + 1 < starts.size(); ++tone) {
    const SignalTone& expected = kSignal[tone % 3];
    ticks += static_cast<std::uint64_t>(expected.length_ticks);
    EXPECT_EQ(starts[tone + 1], SquareWave::SamplesForTicks(ticks)) << "tone " << tone;
    EXPECT_NEAR(PitchHz(samples, starts[tone], starts[tone + 1]), expected.pitch_hz, expected.pitch_tolerance_hz)
        << "tone " << tone;
  }
  for (const std::int16_t sample : samples) {
    ASSERT_TRUE(sample == SquareWave::kAmplitude || sample == -SquareWave::kAmplitude);
  }
}

TEST_F(SquareWaveTest, PhaseCarriesOnAcrossTicks) {
  // A tick is 82.39 samples and a half period of 1193 about 24: were the phase
  // restarted at each tick, short stretches would appear at the tick edges.
  Samples samples;
  for (int tick = 0; tick < 99; ++tick) wave.RenderTick(1193, samples);
  const std::vector<int> runs = HalfPeriods(samples, 0, samples.size());
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    ASSERT_TRUE(runs[i] == 23 || runs[i] == 24) << "half period " << i << " is " << runs[i];
  }
}

TEST_F(SquareWaveTest, PhaseCarriesOnAcrossTonesAndPauses) {
  Samples samples;
  for (int tick = 0; tick < 50; ++tick) wave.RenderTick(1193, samples);
  const std::size_t pause_from = samples.size();
  for (int tick = 0; tick < 10; ++tick) wave.RenderTick(0, samples);
  const std::size_t pause_to = samples.size();
  for (int tick = 0; tick < 50; ++tick) wave.RenderTick(1491, samples);

  for (std::size_t i = pause_from; i < pause_to; ++i) ASSERT_EQ(samples[i], 0);
  // Across the change of pitch no stretch is shorter than the shorter half period
  // (a jump of phase would leave one) nor longer than the longer one (a gap).
  Samples sounding(samples.begin(), samples.begin() + static_cast<long>(pause_from));
  sounding.insert(sounding.end(), samples.begin() + static_cast<long>(pause_to), samples.end());
  const std::vector<int> runs = HalfPeriods(sounding, 0, sounding.size());
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    ASSERT_GE(runs[i], 23) << "half period " << i;
    ASSERT_LE(runs[i], 30) << "half period " << i;
  }
}

// ---- The speaker on ALSA -------------------------------------------------------

struct WaitedTooLong {};

// Ends a wait that goes on far longer than any of these tests needs, so that a
// player that never goes idle fails the test instead of hanging it.
class PatientWaitPoint final : public console::WaitPoint {
 public:
  void BeforeWait() override {}
  void WhileWaiting() override {
    if (std::chrono::steady_clock::now() > give_up_) throw WaitedTooLong{};
  }

 private:
  const std::chrono::steady_clock::time_point give_up_ = std::chrono::steady_clock::now() + 20s;
};

// A private ALSA configuration for the test process, and fd 2 caught in a file.
class AlsaConfigTest : public ::testing::Test {
 public:
  void UseConfig(const std::string& text) { setenv("ALSA_CONFIG_PATH", dir.Write("asound.conf", text).c_str(), 1); }
  void UseFileDevice(const std::string& output) {
    UseConfig(
        "pcm.!default {\n"
        "  type file\n"
        "  slave.pcm { type null }\n"
        "  file { @func getenv vars [ TONE_OUT ] default \"/dev/null\" }\n"
        "  format raw\n"
        "}\n");
    setenv("TONE_OUT", output.c_str(), 1);
  }
  void CatchStderr() {
    fflush(stderr);
    saved_stderr_ = dup(2);
    const int caught = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(caught, 2);
    close(caught);
  }
  std::string CaughtStderr() {
    fflush(stderr);
    return testing::ReadAll(dir / "stderr");
  }
  void TearDown() override {
    if (saved_stderr_ >= 0) {
      dup2(saved_stderr_, 2);
      close(saved_stderr_);
    }
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("TONE_OUT");
  }

  static Samples ReadSamples(const std::filesystem::path& file) {
    const std::string bytes = testing::ReadAll(file);
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto low = static_cast<unsigned char>(bytes[2 * i]);
      const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
      samples[i] = static_cast<std::int16_t>(low | (high << 8));
    }
    return samples;
  }

  // Plays `passes` passes of the completion signal as the program does and waits
  // until the player is idle. Returns the time until the first pass's third call
  // came back.
  static std::chrono::nanoseconds PlaySignal(console::TonePlayer& player, int passes) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds first_pass{};
    for (int pass = 0; pass < passes; ++pass) {
      player.PlayTone(1000, 3);
      player.PlayTone(800, 4);
      player.PlayTone(6000, 2);
      if (pass == 0) first_pass = std::chrono::steady_clock::now() - start;
    }
    player.WaitUntilIdle();
    return first_pass;
  }

  testing::TempDir dir;

 private:
  int saved_stderr_ = -1;
};

TEST_F(AlsaConfigTest, SignalReachesTheFileDeviceWithItsPitchesAndLengths) {
  UseFileDevice((dir / "tones.raw").string());
  constexpr int kPasses = 2;
  {
    TickClock clock;
    Speaker speaker;
    PatientWaitPoint waits;
    console::TonePlayer player(speaker, clock, waits);
    PlaySignal(player, kPasses);
    ASSERT_TRUE(speaker.WaitUntilWritten(10s));
    EXPECT_EQ(speaker.DeviceState(), Speaker::Device::Open);
  }
  const Samples samples = ReadSamples(dir / "tones.raw");
  ASSERT_EQ(samples.size(), SquareWave::SamplesForTicks(kPasses * 297));

  // Cut the samples where the length of the half periods changes class.
  const auto nearest_tone = [](int half_period) {
    int best = 0;
    for (int tone = 1; tone < 3; ++tone) {
      const auto distance = [&](int t) {
        return std::abs(kSampleRateHz / (2 * kSignal[t].pitch_hz) - static_cast<double>(half_period));
      };
      if (distance(tone) < distance(best)) best = tone;
    }
    return best;
  };
  // A stretch that spans a change of pitch may be of neither length; one stretch
  // alone never makes a tone.
  const std::vector<int> runs = HalfPeriods(samples, 0, samples.size());
  struct Segment {
    int tone;
    std::size_t start;
    int runs;
  };
  std::vector<Segment> segments;
  std::size_t at = 0;
  for (const int run : runs) {
    const int tone = nearest_tone(run);
    if (segments.empty() || segments.back().tone != tone) {
      if (!segments.empty() && segments.back().runs == 1) segments.pop_back();
    }
    if (segments.empty() || segments.back().tone != tone) segments.push_back({tone, at, 0});
    ++segments.back().runs;
    at += static_cast<std::size_t>(run);
  }
  std::vector<std::size_t> starts;
  for (const Segment& segment : segments) starts.push_back(segment.start);
  starts.push_back(samples.size());

  ASSERT_EQ(starts.size(), kPasses * 3 + 1u);
  std::uint64_t ticks = 0;
  const double one_tick = static_cast<double>(SquareWave::SamplesForTicks(1)) + 1;
  for (std::size_t tone = 0; tone + 1 < starts.size(); ++tone) {
    const SignalTone& expected = kSignal[tone % 3];
    ticks += static_cast<std::uint64_t>(expected.length_ticks);
    EXPECT_NEAR(static_cast<double>(starts[tone + 1]), static_cast<double>(SquareWave::SamplesForTicks(ticks)),
                one_tick)
        << "end of tone " << tone;
    EXPECT_NEAR(PitchHz(samples, starts[tone], starts[tone + 1]), expected.pitch_hz, expected.pitch_tolerance_hz)
        << "tone " << tone;
  }
}

TEST_F(AlsaConfigTest, SilenceWritesNoSamples) {
  UseFileDevice((dir / "tones.raw").string());
  {
    TickClock clock;
    Speaker speaker;
    PatientWaitPoint waits;
    console::TonePlayer player(speaker, clock, waits);
    player.PlayTone(0, 1);
    player.PlayTone(1000, 1);
    player.WaitUntilIdle();
    ASSERT_TRUE(speaker.WaitUntilWritten(10s));
    // Idle for a while: nothing more is written.
    std::this_thread::sleep_for(50ms);
  }
  const Samples samples = ReadSamples(dir / "tones.raw");
  ASSERT_EQ(samples.size(), SquareWave::SamplesForTicks(66));
  const std::size_t pause = SquareWave::SamplesForTicks(33);
  for (std::size_t i = 0; i < pause; ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_NEAR(PitchHz(samples, pause, samples.size()), 1000.15, 1.0);
}

// Three machines without a working sound device. ALSA's file device opens even when
// its file cannot be written: there the writes fail, and the device is given up.
struct MissingDevice {
  const char* name;
  const char* config;  // nullptr: the file device with a file that cannot be written
};

class NoSoundDeviceTest : public AlsaConfigTest, public ::testing::WithParamInterface<MissingDevice> {
 protected:
  // The case's missing device: a file device in a folder that is not there, or the
  // case's configuration.
  void UseMissingDevice() {
    if (GetParam().config == nullptr) {
      UseFileDevice((dir / "no-such-dir" / "tones.raw").string());
    } else {
      UseConfig(GetParam().config);
    }
  }
};

TEST_P(NoSoundDeviceTest, FailsQuietlyAndTonesKeepTheirTime) {
  UseMissingDevice();
  CatchStderr();
  TickClock clock;
  Speaker speaker;
  PatientWaitPoint waits;
  console::TonePlayer player(speaker, clock, waits);
  // 99 ticks of the 1000 Hz tone come before the third call returns: 169.9 ms.
  const auto first_pass = PlaySignal(player, 1);
  EXPECT_GE(first_pass, 150ms);
  ASSERT_TRUE(speaker.WaitUntilWritten(10s));
  EXPECT_EQ(speaker.DeviceState(), Speaker::Device::Unavailable);
  EXPECT_EQ(CaughtStderr().find("ALSA lib"), std::string::npos) << CaughtStderr();
}

// Asked as soon as the first tone is queued, before any sample is rendered: the
// device is tried for the answer.
TEST_P(NoSoundDeviceTest, IsNotHeardFromTheFirstTone) {
  UseMissingDevice();
  CatchStderr();
  TickClock clock;
  Speaker speaker;
  PatientWaitPoint waits;
  console::TonePlayer player(speaker, clock, waits);
  player.PlayTone(1000, 3);
  // The unwritable file's device opens; it is given up at its first write.
  if (GetParam().config != nullptr) {
    EXPECT_FALSE(player.Heard());
  }
  player.WaitUntilIdle();
  ASSERT_TRUE(speaker.WaitUntilWritten(10s));
  EXPECT_FALSE(player.Heard());
}

TEST_F(AlsaConfigTest, IsHeardWhereTheDeviceTakesTheSamples) {
  UseFileDevice((dir / "tones.raw").string());
  TickClock clock;
  Speaker speaker;
  PatientWaitPoint waits;
  console::TonePlayer player(speaker, clock, waits);
  player.PlayTone(1000, 3);
  EXPECT_TRUE(player.Heard());
  player.WaitUntilIdle();
  ASSERT_TRUE(speaker.WaitUntilWritten(10s));
  EXPECT_TRUE(player.Heard());
  EXPECT_GT(std::filesystem::file_size(dir / "tones.raw"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, NoSoundDeviceTest,
                         ::testing::Values(MissingDevice{"empty_config", ""},
                                           MissingDevice{"no_such_card", "pcm.!default { type hw card 7 }\n"},
                                           MissingDevice{"unwritable_file", nullptr}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quendravil::host
