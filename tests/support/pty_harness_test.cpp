// The pty harness that every screen test stands on, tried against small shell
// programs: what they print reads back, keys and answers to queries reach them,
// a resize and a signal arrive, the exit status and all of the output are there.

#include "support/pty_harness.h"

#include <csignal>

#include <gtest/gtest.h>

namespace quendravil::testing {
namespace {

ProgramRun Shell(const std::string& script, std::vector<std::string> environment = {}) {
  return ProgramRun{{"/bin/sh", "-c", script}, std::move(environment)};
}

TEST(PtyProcess, ReadsBackTextColoursAndTheExitStatus) {
  PtyProcess program(
      Shell(R"(printf 'plain \033[31mred\033[0m \033[38;2;255;255;85;48;2;0;0;170mvga\033[0m'; exit 3)"));
  ASSERT_EQ(program.WaitForExit(), (ExitStatus{true, 3, 0}));
  EXPECT_TRUE(program.OutputEnded());
  EXPECT_EQ(program.RowText(1).substr(0, 14), "plain red vga ");
  // "plain " fills columns 1 to 6, so "red" starts at 7 and, after its blank, "vga" at 11.
  EXPECT_EQ(program.Cell(1, 7).foreground_index, 1);
  EXPECT_TRUE(program.Cell(1, 1).default_foreground);
  const ScreenCell vga = program.Cell(1, 11);
  EXPECT_EQ(vga.foreground, (host::Rgb{255, 255, 85}));
  EXPECT_EQ(vga.background, (host::Rgb{0, 0, 170}));
  EXPECT_TRUE(vga.ShowsText());
}

TEST(PtyProcess, ReadsGlyphsBackAsCodePage437) {
  // The octal escapes are UTF-8. For example, \342\230\272 is U+263A, byte 01 in code page 437,
  // and \302\240 is the no-break space, byte FF, which must stay distinct from the plain blank
  // before it.
  PtyProcess program(Shell(R"(printf '\342\230\272\342\226\221\342\226\210\303\207 \302\240x')"));
  ASSERT_TRUE(program.WaitForExit());
  EXPECT_EQ(program.RowText(1).substr(0, 7), "\x01\xB0\xDB\x80 \xFFx");
}

TEST(PtyProcess, TheProgramSees80x25AndAnEnvironmentOfItsOwn) {
  PtyProcess program(Shell(R"(echo "$(stty size) $TERM $COLORTERM ${EXTRA:-none} ${HOME:-nohome} ${CI:-noci}")",
                           {"COLORTERM", "EXTRA=given", "HOME=/nowhere"}));
  ASSERT_TRUE(program.WaitForExit());
  // COLORTERM removed leaves two blanks; CI, set on the CI machine, does not come through.
  EXPECT_EQ(program.RowText(1).substr(0, 42), "25 80 xterm-256color  given /nowhere noci ");
}

TEST(PtyProcess, TypedKeysReachTheProgram) {
  // Raw mode comes before "ready": in cooked mode Ctrl-C would raise a signal and the rest would
  // wait for a newline. The 11 bytes are F1 (3), Ctrl-Left (6), Ctrl-C (1) and "a" (1); the "\r"
  // is left unread.
  PtyProcess program(Shell(R"(stty raw -echo; echo ready; od -An -tx1 -N11)"));
  ASSERT_TRUE(program.WaitForText(1, "ready"));
  program.PressKey(FunctionKey(1));
  program.PressKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  program.PressCtrl('c');
  program.Type("a\r");
  ASSERT_TRUE(program.WaitForExit());
  EXPECT_NE(program.Dump().find("1b 4f 50 1b 5b 31 3b 35 44 03 61"), std::string::npos) << program.Dump();
}

TEST(PtyProcess, QueriesAreAnswered) {
  // The cursor goes to row 3, column 7 and the program asks where it is. The test types nothing:
  // the six bytes can only come from the reader thread passing on the emulator's answer.
  PtyProcess program(Shell(R"(stty raw -echo; printf '\033[3;7H\033[6n'; od -An -tx1 -N6)"));
  ASSERT_TRUE(program.WaitForExit());
  EXPECT_NE(program.Dump().find("1b 5b 33 3b 37 52"), std::string::npos) << program.Dump();  // ESC[3;7R
}

TEST(PtyProcess, ResizeIsSeenByTheProgram) {
  // The trap is set before "ready", so the resize cannot come too early. The sleeps are short
  // because the shell runs a trap only after the current command ends.
  PtyProcess program(Shell(R"(trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.02; done)"));
  ASSERT_TRUE(program.WaitForText(1, "ready"));
  program.Resize(30, 100);
  ASSERT_TRUE(program.WaitForExit());
  EXPECT_EQ(program.RowText(2).substr(0, 6), "30 100");
  EXPECT_EQ(program.RowText(2).size(), 100u);
}

TEST(PtyProcess, ASignalEndsTheProgram) {
  // exec puts sleep in the shell's place under the same pid, so the signal ends the very process
  // the harness waits for.
  PtyProcess program(Shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(program.WaitForText(1, "ready"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), (ExitStatus{false, 0, SIGTERM}));
}

TEST(PtyProcess, OutputIsDrainedWhileTheTestDoesOtherThings) {
  // Far beyond what a pty holds unread: the program would block without the reader.
  PtyProcess program(Shell("head -c 300000 /dev/zero | tr '\\0' x; printf '\\033[2J\\033[Hdone'"));
  ASSERT_TRUE(program.WaitForExit());
  // At least, not exactly: the clearing sequence and "done" are counted too.
  EXPECT_GE(program.BytesReceived(), 300000u);
  EXPECT_EQ(program.RowText(1).substr(0, 4), "done");
}

// Each shell first waits for a line, so that the settings read before it goes on
// are surely the ones the pty started with: a shell left to run at once may have
// made the terminal raw already when they are read.
TEST(PtyProcess, SettingsShowWhetherTheProgramGaveTheTerminalBack) {
  struct Case {
    const char* name;
    const char* script;  // what the shell does to the terminal before "ready"
    bool gives_back;
  };
  const Case cases[] = {{"tidy", R"(saved=$(stty -g); stty raw -echo; stty "$saved")", true},
                        {"untidy", "stty raw -echo", false}};
  for (const auto& [name, script, gives_back] : cases) {
    SCOPED_TRACE(name);
    PtyProcess program(Shell(std::string("read go; ") + script + "; echo ready; read line"));
    const termios before = program.Settings();
    program.Type("\r");  // echoed: "ready" comes on row 2
    ASSERT_TRUE(program.WaitForText(2, "ready")) << program.Dump();
    EXPECT_EQ(SameSettings(program.Settings(), before), gives_back)
        << SettingsText(program.Settings()) << " / " << SettingsText(before);
  }
}

TEST(PtyProcess, TheTerminalsOwnBlinkIsNotTakenForTheScreensBlink) {
  PtyProcess program(Shell(R"(printf '\033[5mX'; sleep 5)"));
  ASSERT_TRUE(program.WaitForText(1, "X"));
  EXPECT_TRUE(program.Cell(1, 1).blink);
  // The blink attribute leaves the glyph shown, so the wait for it to be hidden uses up the 600 ms
  // and fails.
  EXPECT_FALSE(program.SeesBlinking(1, 1, std::chrono::milliseconds(600)));
}

TEST(PtyProcess, AProgramThatCannotStartEndsWith127) {
  // Construction succeeds because the fork does; only the child finds that the path does not
  // exist, so the failure arrives as an exit status.
  PtyProcess program(ProgramRun{{"/nonexistent/program"}, {}});
  EXPECT_EQ(program.WaitForExit(), (ExitStatus{true, 127, 0}));
}

}  // namespace
}  // namespace quendravil::testing
