// The built program on terminals of different abilities: the cursor-shape sequence
// read back from the pty only where the terminal's terminfo entry has Ss; 24-bit
// colour from COLORTERM or from the entry's RGB / Tc; and the terminal's bell once
// for each pass of the completion signal where ALSA has no device, none where it has.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/terminal/palette.h"
#include "support/quendravil_run.h"

namespace quendravil::testing {
namespace {

constexpr const char* kCompletionText = "Quendravil jobs completed ... press any key to exit.";
constexpr const char* kFarewell = "Quendravil terminated normally. Thanks for trying shareware!";

// Terminfo entries of the test's own, compiled by tic, for the program's TERMINFO.
class MadeTerminfo {
 public:
  MadeTerminfo() {
    const auto source = dir_.Write("entries.src",
                                   "qv-tc|screen with tmux's direct-colour flag,\n\tTc, use=screen,\n"
                                   "qv-rgb|xterm with ncurses' direct-colour flag,\n\tRGB, use=xterm-256color,\n");
    const std::string command = "tic -x -o '" + dir_.Path().string() + "' '" + source.string() + "' 2>&1";
    compiled_ = std::system(command.c_str()) == 0;
  }
  bool Compiled() const { return compiled_; }
  std::string Variable() const { return "TERMINFO=" + dir_.Path().string(); }

 private:
  TempDir dir_;
  bool compiled_ = false;
};

// Every DECSCUSR in the bytes, as its parameter and final ("4 q,0 q,").
std::string ShapeSequences(const std::string& sent) {
  static const std::regex kShape("\x1b\\[([0-9]*) q");
  std::string found;
  for (auto it = std::sregex_iterator(sent.begin(), sent.end(), kShape); it != std::sregex_iterator(); ++it) {
    found += (*it)[1].str() + " q,";
  }
  return found;
}

// ---- The cursor's shape ---------------------------------------------------------

struct ShapeCase {
  const char* term;
  bool takes_shapes;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.term; }

class CursorShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// The whole run: the name entry (underline cursor), the completion screen, the end.
TEST_P(CursorShapeTest, TheShapeSequenceIsSentOnlyWhereTerminfoHasSs) {
  QuendravilRun run({.lpt1 = "", .environment = {std::string("TERM=") + GetParam().term}, .shell_command = {}});
  run.WriteFile("CONTROL.FIL", "\r\n");
  run.Start();
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.Cursor().visible; })) << "no cursor at the entry";
  run.SelectControlFile("control.fil");
  FinishAtTheCompletionScreen(run);

  const std::string sent = screen.Received();
  const std::string shapes = ShapeSequences(sent);
  if (GetParam().takes_shapes) {
    EXPECT_NE(shapes.find("4 q,"), std::string::npos) << "no underline at the entry: " << shapes;
    EXPECT_TRUE(shapes.ends_with("0 q,")) << "the terminal's own shape is not given back: " << shapes;
  } else {
    EXPECT_EQ(shapes, "");
  }
  // Shown and hidden either way.
  EXPECT_NE(sent.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[?25l"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorShapeTest,
                         ::testing::Values(ShapeCase{"screen", false}, ShapeCase{"screen-256color", false},
                                           ShapeCase{"xterm-256color", true}, ShapeCase{"tmux-256color", true}),
                         [](const auto& test) {
                           std::string name = test.param.term;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// ---- Colour depth ---------------------------------------------------------------

enum class Depth { TrueColour, Colours256, Colours16 };

struct DepthCase {
  const char* name;
  const char* term;
  const char* colorterm;  // nullptr: not set
  Depth depth;
};

void PrintTo(const DepthCase& depth, std::ostream* out) { *out << depth.name; }

class ColourDepthTest : public ::testing::TestWithParam<DepthCase> {};

// The name entry is drawn in light red on blue: how the blue comes back tells the mode.
TEST_P(ColourDepthTest, TheBlueOfTheNameEntryComesInTheChosenDepth) {
  const DepthCase& c = GetParam();
  MadeTerminfo terminfo;
  ASSERT_TRUE(terminfo.Compiled());
  QuendravilOptions options;
  options.environment = {std::string("TERM=") + c.term, terminfo.Variable(),
                         c.colorterm ? std::string("COLORTERM=") + c.colorterm : std::string("COLORTERM")};
  QuendravilRun run(options);
  run.Start();
  auto& screen = run.Screen();
  EXPECT_TRUE(Eventually(screen, [&](const VtScreen& s) -> std::string {
    const ScreenCell cell = s.Cell(1, 1);
    switch (c.depth) {
      case Depth::TrueColour:
        if (cell.background_index || cell.background != PcRgb(1)) return "the blue is not 0000AA as 24-bit colour";
        break;
      case Depth::Colours256:
        if (cell.background_index != host::NearestIndex256(1)) return "the blue is not its 256-colour index";
        break;
      case Depth::Colours16:
        if (cell.background_index != host::AnsiIndex16(1)) return "the blue is not ANSI blue";
        break;
    }
    return "";
  }));
  screen.PressCtrl('c');
  ASSERT_TRUE(AnswerKeyRequest(screen).has_value()) << screen.Dump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColourDepthTest,
                         ::testing::Values(DepthCase{"ColortermOnXterm", "xterm-256color", "truecolor",
                                                     Depth::TrueColour},
                                           DepthCase{"ColortermOnScreen", "screen", "24bit", Depth::TrueColour},
                                           DepthCase{"TcInTheEntry", "qv-tc", nullptr, Depth::TrueColour},
                                           DepthCase{"RgbInTheEntry", "qv-rgb", nullptr, Depth::TrueColour},
                                           DepthCase{"XtermWithout", "xterm-256color", nullptr, Depth::Colours256},
                                           DepthCase{"TmuxWithout", "tmux-256color", nullptr, Depth::Colours256},
                                           DepthCase{"ScreenWithout", "screen", nullptr, Depth::Colours16}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- The bell beside a silent completion signal ---------------------------------

struct SoundCase {
  const char* name;
  const char* config;  // ALSA's whole configuration; nullptr: the default device writes to a file
};

void PrintTo(const SoundCase& sound, std::ostream* out) { *out << sound.name; }

// ALSA for one run: a configuration with no device, or a file device.
class AlsaForRun {
 public:
  explicit AlsaForRun(const char* config)
      : sound_file_(dir_ / "speaker.raw"),
        config_(dir_.Write("asound.conf", config ? std::string(config)
                                                 : "pcm.!default { type file slave.pcm { type null } file \"" +
                                                       sound_file_.string() + "\" format \"raw\" }\n")) {}
  QuendravilOptions Options() const {
    return {.lpt1 = "", .environment = {"ALSA_CONFIG_PATH=" + config_.string()}, .shell_command = {}};
  }
  std::uintmax_t SoundBytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(sound_file_, ignored);
    return ignored ? 0 : size;
  }

 private:
  TempDir dir_;
  std::filesystem::path sound_file_;
  std::filesystem::path config_;
};

const SoundCase kNoDevice[] = {{"EmptyConfiguration", ""}, {"NoSuchCard", "pcm.!default { type hw card 7 }\n"}};

class SilentSignalTest : public ::testing::TestWithParam<SoundCase> {};

// The bell keeps ringing while the signal repeats, until a key ends it.
TEST_P(SilentSignalTest, TheBellRingsWithEveryPassUntilAKey) {
  AlsaForRun alsa(GetParam().config);
  QuendravilRun run(alsa.Options());
  run.WriteFile("CONTROL.FIL", "\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletionText)) << screen.Dump();
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) { return s.BellCount() >= 3; })) << "bells: " << screen.BellCount();
  FinishAtTheCompletionScreen(run);

  // Every BEL byte sent was a bell the terminal rang (none hid inside a sequence).
  const std::string sent = screen.Received();
  EXPECT_EQ(static_cast<int>(std::count(sent.begin(), sent.end(), '\a')), screen.BellCount());
}

INSTANTIATE_TEST_SUITE_P(NoDevice, SilentSignalTest, ::testing::ValuesIn(kNoDevice),
                         [](const auto& test) { return std::string(test.param.name); });

// A key already waiting when the signal begins makes exactly one pass: one bell
// without a device, none with one.
struct OnePassCase {
  SoundCase sound;
  int bells;
};

void PrintTo(const OnePassCase& pass, std::ostream* out) { *out << pass.sound.name; }

class OnePassTest : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePassTest, OnePassRingsOnceWhereNothingIsHeard) {
  AlsaForRun alsa(GetParam().sound.config);
  QuendravilRun run(alsa.Options());
  ASSERT_NO_FATAL_FAILURE(PrintOneLineTypingAheadToTheEnd(run));
  auto& screen = run.Screen();
  const std::string sent = screen.Received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), GetParam().bells);
  EXPECT_EQ(screen.BellCount(), GetParam().bells);
}

INSTANTIATE_TEST_SUITE_P(Devices, OnePassTest,
                         ::testing::Values(OnePassCase{kNoDevice[0], 1}, OnePassCase{kNoDevice[1], 1},
                                           OnePassCase{{"FileDevice", nullptr}, 0}),
                         [](const auto& test) { return std::string(test.param.sound.name); });

// With a device the signal is heard and the terminal stays quiet, pass after pass.
TEST(HeardSignal, RingsNoBell) {
  AlsaForRun alsa(nullptr);
  QuendravilRun run(alsa.Options());
  run.WriteFile("CONTROL.FIL", "\r\n");
  run.Start();
  run.SelectControlFile("control.fil");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, kCompletionText)) << screen.Dump();
  // Three passes of 297 ticks, 2048 timer periods each, as 16-bit samples at 48 kHz.
  const auto three_passes = static_cast<std::uintmax_t>(3 * 297 * 2048 * 48000.0 / 1193180.0 * 2);
  EXPECT_TRUE(screen.WaitFor([&](const VtScreen&) { return alsa.SoundBytes() >= three_passes; }))
      << "the signal did not reach the sound device: " << alsa.SoundBytes() << " bytes";
  FinishAtTheCompletionScreen(run);
  const std::string sent = screen.Received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\a'), 0);
  EXPECT_EQ(screen.BellCount(), 0);
}

}  // namespace
}  // namespace quendravil::testing
