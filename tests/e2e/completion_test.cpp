// The completion screen of the built program: the blinking completion line, light
// red on what the screen had (black after a print run, blue after an empty list), the
// key that ends the signal, the farewell, the terminal given back; and the signal
// itself, with ALSA's default device pointed at a file, measured by its zero
// crossings.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCompletionLine = "   Quendravil jobs completed ... press any key to exit.";
constexpr const char* kFarewell = "Quendravil terminated normally. Thanks for trying shareware!";
constexpr int kCompletionRow = 12;
constexpr int kCompletionColumn = 10;

std::string CompletionRow() { return std::string(kCompletionColumn - 1, ' ') + kCompletionLine; }

struct CompletionCase {
  const char* name;
  std::string control_file;
  std::string listed;  // the one file the control file lists, if any
  int background;      // the colour the screen is cleared in
  const char* status;  // the status line still standing on row 21; none after an empty list
};

void PrintTo(const CompletionCase& completion, std::ostream* out) { *out << completion.name; }

// The screen while the signal sounds, with the completion line shown or in its
// hidden phase.
std::string SignalScreenProblems(const VtScreen& s, const CompletionCase& completion) {
  std::string problems;
  const std::string line = s.RowText(kCompletionRow);
  if (line != std::string(80, ' ')) problems += RowProblems(s, kCompletionRow, {CompletionRow()});
  const int last_cleared = completion.status ? 20 : 24;
  for (int row = 1; row <= 25; ++row) {
    if (row == kCompletionRow || (row > last_cleared && row < 25)) continue;
    problems += RowProblems(s, row, {""});
    for (int column = 1; column <= 80; ++column) {
      if (s.Cell(row, column).background != PcRgb(completion.background)) {
        problems +=
            "row " + std::to_string(row) + " is not all in colour " + std::to_string(completion.background) + "\n";
        break;
      }
    }
  }
  if (completion.status) problems += StatusAreaProblems(s, completion.status);
  return problems;
}

class CompletionScreen : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionScreen, BlinksUntilAKeyThenTheFarewellStandsAloneAndTheTerminalIsGivenBack) {
  const CompletionCase& completion = GetParam();
  QuendravilRun run;
  run.WriteFile("CONTROL.FIL", completion.control_file);
  if (!completion.listed.empty()) run.WriteFile(completion.listed, "Only line\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();

  // Shown once in full, in light red on the screen's colour...
  ASSERT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems = RowProblems(s, kCompletionRow, {CompletionRow()}) + SignalScreenProblems(s, completion);
    for (int column = kCompletionColumn + 3; column <= kCompletionColumn + 54; ++column) {
      const ScreenCell cell = s.Cell(kCompletionRow, column);
      if (cell.code_point != U' ' &&
          (cell.foreground != PcRgb(12) || cell.background != PcRgb(completion.background))) {
        problems += "the completion line is not light red on colour " + std::to_string(completion.background) + "\n";
        break;
      }
    }
    return problems;
  }));
  // ...and blinking, the rest of the screen standing meanwhile.
  EXPECT_TRUE(screen.SeesBlinking(kCompletionRow, kCompletionColumn + 3)) << screen.Dump();
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) { return SignalScreenProblems(s, completion); }));

  const auto key_typed = Clock::now();
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, kFarewell, std::chrono::seconds(5))) << screen.Dump();
  EXPECT_LT(Clock::now() - key_typed, std::chrono::seconds(2)) << "the signal goes on for about half a second";
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  // The farewell on row 1 of a black screen, the cursor visible under it.
  std::vector<std::string> rows(25, "");
  rows[0] = kFarewell;
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) {
    std::string problems = RowProblems(s, 1, rows);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (s.Cell(row, column).background != PcRgb(0)) {
          problems += "row " + std::to_string(row) + " is not all black\n";
          break;
        }
      }
    }
    if (s.Cell(1, 1).foreground != PcRgb(15)) problems += "the farewell is not bright white\n";
    return problems;
  }));
  const CursorState cursor = screen.Cursor();
  EXPECT_EQ(cursor.row, 2);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
  EXPECT_TRUE(SameSettings(screen.Settings(), UntouchedTerminalSettings()))
      << SettingsText(screen.Settings()) << " / " << SettingsText(UntouchedTerminalSettings());
  if (completion.listed.empty()) {
    EXPECT_EQ(run.PrinterBytes(), "") << "an empty list prints nothing";
  } else {
    EXPECT_EQ(Difference("Only line\r\n\f\r\n", run.PrinterBytes()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, CompletionScreen,
                         ::testing::Values(CompletionCase{"AfterAPrintRun", "LAST.TXT\r\n", "LAST.TXT", 0,
                                                          "   Printing: LAST.TXT which is  1  of  1 to print."},
                                           CompletionCase{"AfterAnEmptyList", "\r\n\r\n\r\n", "", 1, nullptr}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- The signal ------------------------------------------------------------------

constexpr double kSampleRateHz = 48000;  // the speaker's rate: S16_LE, one channel
constexpr double kTimerClockHz = 1193180;

struct Tone {
  double frequency_hz;
  double samples;  // the tone's length in samples
};

// A stretch of the square wave of one pitch: its length and its sign changes.
struct Stretch {
  double half_period;  // the class it was sorted into, in samples
  std::size_t samples = 0;
  std::size_t crossings = 0;
};

// The samples cut into stretches of one pitch each, by the length of each half
// period. A change of pitch leaves one odd half period at the seam; it is counted
// with the stretch before it.
std::vector<Stretch> Stretches(const std::vector<std::int16_t>& samples, const std::vector<Tone>& tones) {
  std::vector<Stretch> stretches;
  std::size_t run = 1;
  auto close_run = [&] {
    double best = 0;
    for (const Tone& tone : tones) {
      const double half = kSampleRateHz / tone.frequency_hz / 2;
      if (best == 0 || std::abs(half - static_cast<double>(run)) < std::abs(best - static_cast<double>(run)))
        best = half;
    }
    if (stretches.empty() || stretches.back().half_period != best) stretches.push_back(Stretch{best});
    stretches.back().samples += run;
    stretches.back().crossings += 1;
  };
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i] >= 0) != (samples[i - 1] >= 0)) {
      close_run();
      run = 1;
    } else {
      ++run;
    }
  }
  // Seams: a stretch of a few half periods belongs to the one before it.
  std::vector<Stretch> merged;
  for (const Stretch& stretch : stretches) {
    if (!merged.empty() && stretch.samples < 200) {
      merged.back().samples += stretch.samples;
      merged.back().crossings += stretch.crossings;
    } else if (!merged.empty() && merged.back().half_period == stretch.half_period) {
      merged.back().samples += stretch.samples;
      merged.back().crossings += stretch.crossings;
    } else {
      merged.push_back(stretch);
    }
  }
  return merged;
}

// 1000 Hz for 99 ticks, 800 Hz for 132, 6000 Hz (a divisor of 198: 6026 Hz) for 66;
// a tick is 2048 periods of the timer clock.
std::vector<Tone> SignalTones() {
  const double tick_samples = 2048 * kSampleRateHz / kTimerClockHz;
  return {{kTimerClockHz / 1193, 99 * tick_samples},
          {kTimerClockHz / 1491, 132 * tick_samples},
          {kTimerClockHz / 198, 66 * tick_samples}};
}

// A run whose ALSA default device writes the samples to a file of the test's.
class SpeakerToFile {
 public:
  SpeakerToFile()
      : sound_file_(dir_ / "speaker.raw"),
        config_(dir_.Write("asound.conf", "pcm.!default { type file slave.pcm { type null } file \"" +
                                              sound_file_.string() + "\" format \"raw\" }\n")) {}

  QuendravilOptions Options() const {
    return {.lpt1 = "", .environment = {"ALSA_CONFIG_PATH=" + config_.string()}, .shell_command = {}};
  }
  const std::filesystem::path& SoundFile() const { return sound_file_; }
  std::vector<std::int16_t> Samples() const {
    const std::string bytes = std::filesystem::exists(sound_file_) ? ReadAll(sound_file_) : std::string();
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  TempDir dir_;
  std::filesystem::path sound_file_;
  std::filesystem::path config_;
};

TEST(CompletionSignal, SoundsThreePitchesInOrderAgainAndAgain) {
  SpeakerToFile speaker;
  QuendravilRun run(speaker.Options());
  run.WriteFile("CONTROL.FIL", "\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(kCompletionRow, "Quendravil jobs completed")) << screen.Dump();

  // Let it sound three passes.
  const std::vector<Tone> tones = SignalTones();
  const std::filesystem::path& sound_file = speaker.SoundFile();
  const double pass_samples = tones[0].samples + tones[1].samples + tones[2].samples;
  const auto enough_bytes = static_cast<std::uintmax_t>(3 * pass_samples * 2);
  EXPECT_TRUE(screen.WaitFor([&](const VtScreen&) {
    std::error_code ignored;
    return std::filesystem::file_size(sound_file, ignored) >= enough_bytes && !ignored;
  })) << "the signal did not reach the sound device";
  screen.Type("x");
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);

  const std::vector<Stretch> stretches = Stretches(speaker.Samples(), tones);
  ASSERT_GE(stretches.size(), 7u) << "fewer than two passes and a bit";
  // Every stretch but the last, which the end cut off, is a whole tone, in turn.
  for (std::size_t i = 0; i + 1 < stretches.size(); ++i) {
    const Tone& tone = tones[i % 3];
    const Stretch& stretch = stretches[i];
    const double measured_hz =
        static_cast<double>(stretch.crossings) / 2 / (static_cast<double>(stretch.samples) / kSampleRateHz);
    SCOPED_TRACE("stretch " + std::to_string(i) + ": " + std::to_string(measured_hz) + " Hz for " +
                 std::to_string(stretch.samples) + " samples");
    EXPECT_NEAR(measured_hz, tone.frequency_hz, tone.frequency_hz * 0.01);
    EXPECT_NEAR(static_cast<double>(stretch.samples), tone.samples, tone.samples * 0.03);
  }
}

// A key typed before the completion screen, and not taken by the print run, is read
// by the signal's first poll: the first 1000 Hz tone sounds in full, then the end
// cuts off the two tones queued behind it.
TEST(CompletionSignal, KeyAlreadyWaitingLetsOnlyTheFirstToneSoundInFull) {
  SpeakerToFile speaker;
  QuendravilRun run(speaker.Options());
  ASSERT_NO_FATAL_FAILURE(PrintOneLineTypingAheadToTheEnd(run));

  const std::vector<Tone> tones = SignalTones();
  const std::vector<Stretch> stretches = Stretches(speaker.Samples(), tones);
  ASSERT_GE(stretches.size(), 1u) << "no sound at all";
  const double first_hz =
      static_cast<double>(stretches[0].crossings) / 2 / (static_cast<double>(stretches[0].samples) / kSampleRateHz);
  EXPECT_NEAR(first_hz, tones[0].frequency_hz, tones[0].frequency_hz * 0.01);
  EXPECT_NEAR(static_cast<double>(stretches[0].samples), tones[0].samples, tones[0].samples * 0.03);
  // Of the 800 Hz tone no more than the moments before the end; no 6026 Hz at all.
  ASSERT_LE(stretches.size(), 2u);
  if (stretches.size() == 2) {
    EXPECT_LT(static_cast<double>(stretches[1].samples), tones[1].samples / 2);
  }
}

}  // namespace
}  // namespace quendravil::testing
