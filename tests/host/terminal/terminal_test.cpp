// The terminal's settings on a real pseudo-terminal: raw while the program runs,
// the user's own settings given back exactly (also from a signal handler), and which
// terminal the process has when its standard input or output is redirected.

#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include <gtest/gtest.h>

#include "host/base/descriptors.h"
#include "support/pty_harness.h"
#include "support/signal_handler.h"

namespace quendravil::host {
namespace {

using quendravil::testing::PtyPair;

using quendravil::testing::SameSettings;
using quendravil::testing::SettingsText;
using quendravil::testing::VtScreen;

// Runs a Terminal on the slave end of a pseudo-terminal and judges it from the other end, by the
// line settings in force and by an emulated screen fed with the output. The process-wide tests
// need other standard descriptors, so RunInChild forks a child for them, and the child's exit
// status carries the verdict back.
class TerminalTest : public ::testing::Test {
 public:
  // Waits until the far end has counted the new bytes, so that a check of the screen does not run
  // ahead of them. A failed ASSERT leaves only this helper, not the calling test.
  void Send(std::string_view bytes) {
    const auto before = pty.BytesReceived();
    ASSERT_TRUE(WriteFully(pty.SlaveFd(), bytes.data(), bytes.size()));
    ASSERT_TRUE(pty.WaitForBytes(before + bytes.size()));
  }
  PtyPair pty{25, 80};
};

TEST_F(TerminalTest, RawModeTakesAwaySignalsFlowControlAndTranslations) {
  Terminal terminal(pty.SlaveFd(), pty.SlaveFd());
  const termios raw = pty.Settings();
  EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "a line feed must stay a line feed";
  // With VMIN 1 and VTIME 0 a read blocks until one byte is there, with no timeout.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_TRUE(terminal.HasScreen());
  EXPECT_EQ(terminal.Size(), (WindowSize{25, 80}));
  pty.Resize(30, 100);
  EXPECT_EQ(terminal.Size(), (WindowSize{30, 100}));
}

TEST_F(TerminalTest, RestoreGivesTheUsersOwnSettingsBackExactly) {
  termios own = pty.Settings();
  // Changes in three separate fields, so that putting back fixed defaults would not pass for the
  // user's own settings.
  own.c_cc[VINTR] = 0x18;
  own.c_lflag &= ~tcflag_t{ECHOE};
  own.c_iflag |= IXANY;
  ASSERT_EQ(tcsetattr(pty.SlaveFd(), TCSANOW, &own), 0);
  // Read back rather than taken from `own`, since tcsetattr reports success even if only some
  // changes were made.
  const termios before = pty.Settings();
  {
    Terminal terminal(pty.SlaveFd(), pty.SlaveFd());
    // Without a visible change here, the checks after Restore would prove nothing.
    EXPECT_FALSE(SameSettings(pty.Settings(), before));
    terminal.Restore();
    EXPECT_TRUE(SameSettings(pty.Settings(), before)) << SettingsText(pty.Settings()) << " / " << SettingsText(before);
    terminal.Restore();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
  }
  EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

TEST_F(TerminalTest, TheEndOfTheTerminalObjectRestores) {
  const termios before = pty.Settings();
  { Terminal terminal(pty.SlaveFd(), pty.SlaveFd()); }
  EXPECT_TRUE(SameSettings(pty.Settings(), before)) << SettingsText(pty.Settings()) << " / " << SettingsText(before);
}

TEST_F(TerminalTest, RestoreFromASignalHandlerGivesBackSettingsCursorAndAttributes) {
  const termios before = pty.Settings();
  Terminal terminal(pty.SlaveFd(), pty.SlaveFd());
  // What a painter may have left: cursor hidden and underlined, a scroll region, a colour.
  Send("\x1b[?25l\x1b[4 q\x1b[1;20r\x1b[31m\x1b[10;5H");
  // Shows that the sequences took effect; otherwise a visible cursor later would prove nothing.
  ASSERT_FALSE(pty.Cursor().visible);

  ASSERT_TRUE(testing::RaiseWithHandler([](int) { Terminal::RestoreFromSignal(); }));

  EXPECT_TRUE(SameSettings(pty.Settings(), before)) << SettingsText(pty.Settings()) << " / " << SettingsText(before);
  // Output reaches the screen with a delay, so this waits, while the settings above can be
  // compared at once.
  EXPECT_TRUE(pty.WaitFor([](const VtScreen& screen) { return screen.Cursor().visible; }));
  const auto cursor = pty.Cursor();
  EXPECT_EQ(cursor.shape, quendravil::testing::CursorShape::Block);
  EXPECT_TRUE(cursor.blinking) << "the terminal's own shape";
  // Resetting a scroll region sends a VT cursor home, so 10;5 holds only if the position is kept
  // across the reset.
  EXPECT_EQ(cursor.row, 10) << "the cursor stays where it was";
  EXPECT_EQ(cursor.column, 5);
  // The `$` lands on row 10, then a line feed on row 25 scrolls it to row 9. Were the region still
  // 1 to 20, row 25 would lie outside it and the `$` would stay on row 10.
  Send("$\x1b[25;1H\n");
  EXPECT_TRUE(pty.Cell(9, 5).default_foreground) << "plain attributes";
  EXPECT_EQ(pty.Cell(9, 5).code_point, U'$') << "the whole screen scrolls again";

  terminal.Restore();  // after the handler: nothing left to do
  EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

// Runs `check` in a child process whose standard input and output are as given;
// its exit status is the result. With `on_pty` the child's controlling terminal is a
// fresh pseudo-terminal, else it has none.
int RunInChild(bool on_pty, bool input_redirected, bool output_redirected, int (*check)()) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t pid = on_pty ? forkpty(&master, nullptr, nullptr, &size) : fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so /dev/tty cannot be opened in it.
    if (!on_pty) setsid();
    const int null = open("/dev/null", O_RDWR);
    if (!on_pty || input_redirected) dup2(null, STDIN_FILENO);
    if (!on_pty || output_redirected) dup2(null, STDOUT_FILENO);
    // Skips the exit handlers and buffered output that the child inherited from the test program.
    _exit(check());
  }
  int status = -1;
  // The master stays open until the child has ended, as closing it sooner would hang up the
  // child's terminal.
  waitpid(pid, &status, 0);
  if (master >= 0) close(master);
  // Adding 100 keeps a death by signal apart from the checks' small codes: SIGABRT, 6, gives 106.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(TerminalOfTheProcess, WithNoTerminalAtAllThereIsNoScreen) {
  EXPECT_EQ(RunInChild(false, true, true,
                       [] {
                         Terminal terminal;
                         return terminal.HasScreen() || terminal.InputFd() >= 0 ? 1 : 0;
                       }),
            0);
}

TEST(TerminalOfTheProcess, RedirectedOutputShowsTheScreenOnDevTty) {
  EXPECT_EQ(RunInChild(true, false, true,
                       [] {
                         termios before{};
                         tcgetattr(STDIN_FILENO, &before);
                         Terminal terminal;
                         termios raw{};
                         tcgetattr(STDIN_FILENO, &raw);
                         // Descriptors 0 to 2 are taken, so a higher one was opened by Terminal
                         // itself. Each check has its own code, because an EXPECT failing in the
                         // child would not reach the parent.
                         if (!terminal.HasScreen() || terminal.OutputFd() <= STDERR_FILENO) return 1;
                         if (terminal.InputFd() != STDIN_FILENO) return 2;
                         if (raw.c_lflag & ICANON) return 3;
                         terminal.Restore();
                         termios after{};
                         tcgetattr(STDIN_FILENO, &after);
                         return SameSettings(before, after) ? 0 : 4;
                       }),
            0);
}

TEST(TerminalOfTheProcess, RedirectedInputLeavesTheKeysOnDevTty) {
  EXPECT_EQ(RunInChild(true, true, false,
                       [] {
                         Terminal terminal;
                         if (terminal.OutputFd() != STDOUT_FILENO) return 1;
                         return terminal.InputFd() > STDERR_FILENO ? 0 : 2;
                       }),
            0);
}

}  // namespace
}  // namespace quendravil::host
