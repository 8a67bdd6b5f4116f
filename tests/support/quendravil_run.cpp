/*
 * Runs the program under test on a pseudo-terminal in a directory of its own and leads it through
 * its prompts by waiting for text on given rows before typing. Start launches it and waits for the
 * first prompt, SelectControlFile answers the prompts up to the ready key, and the remaining
 * helpers finish the run and check its exit status and terminal settings. The order matters,
 * because each step expects the screen the one before it left. Failures are reported through
 * GoogleTest with a dump of the screen.
 */
#include "support/quendravil_run.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace quendravil::testing {

QuendravilRun::QuendravilRun(QuendravilOptions options) : options_(std::move(options)) {}

// A printer file that was never made counts as nothing printed. Only the default file is read, not
// a target set through the lpt1 option.
std::string QuendravilRun::PrinterBytes() const {
  return std::filesystem::exists(PrinterFile()) ? ReadAll(PrinterFile()) : std::string();
}

// A failed ASSERT leaves only this function; the caller goes on unless it checks for a fatal
// failure itself.
void QuendravilRun::Start() {
  Launch();
  ASSERT_TRUE(process_->WaitForText(11, "? ")) << process_->Dump();
}

void QuendravilRun::SelectControlFile(const std::string& name, const std::string& ready_keys) {
  auto& screen = *process_;
  screen.Type(name + "\r");
  ASSERT_TRUE(screen.WaitFor([](const VtScreen& s) {
    return s.RowText(15).find("Correct (y/n)?") != std::string::npos ||
           s.RowText(16).find("Correct (y/n)?") != std::string::npos;
  })) << screen.Dump();
  screen.Type("y");
  ASSERT_TRUE(screen.WaitForText(18, "Ready printer .... then press any key when ready.")) << screen.Dump();
  // All the keys go at once. Those after the first wait in the terminal's input until the program
  // reads them.
  screen.Type(ready_keys);
}

ExitStatus QuendravilRun::AnswerKeyRequest(std::chrono::milliseconds timeout) {
  // The qualifier is needed: the member of the same name hides the free function.
  const auto status = testing::AnswerKeyRequest(*process_, timeout);
  EXPECT_TRUE(status.has_value()) << "the key request did not end the program\n" << process_->Dump();
  // The stand-by value is {false, 0, 0}, which never equals a normal exit with code 0, so a later
  // comparison fails too.
  return status.value_or(ExitStatus{});
}

ExitStatus QuendravilRun::WaitForExit(std::chrono::milliseconds timeout) {
  const auto status = process_->WaitForExit(timeout);
  EXPECT_TRUE(status.has_value()) << "the program did not end\n" << process_->Dump();
  return status.value_or(ExitStatus{});
}

void QuendravilRun::Launch() {
  ProgramRun run;
  if (options_.shell_command.empty()) {
    run.argv = {QUENDRAVIL_BINARY};
  } else {
    run.argv = {"/bin/sh", "-c", options_.shell_command};
    // The shell command can start the program as "$Q", whatever its path.
    run.environment.push_back(std::string("Q=") + QUENDRAVIL_BINARY);
  }
  run.working_directory = dir_.Path();
  run.rows = options_.rows;
  run.columns = options_.columns;
  run.environment.push_back("QUENDRAVIL_LPT1=" + (options_.lpt1.empty() ? PrinterFile().string() : options_.lpt1));
  // No sound card is needed, and none is heard from a test run.
  run.environment.push_back("ALSA_CONFIG_PATH=" + dir_.Write(".asound.conf", "pcm.!default { type null }\n").string());
  // Added last, so a test's entry can replace or remove the printer and sound settings above.
  for (const auto& entry : options_.environment) run.environment.push_back(entry);
  process_ = std::make_unique<PtyProcess>(run);
}

// The key is typed again about every 100 ms, since one typed before the request may be consumed or
// discarded. At least one key is sent even with a zero timeout, and the wait can overrun the
// deadline by one round.
std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& program, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    program.Type("z");
    if (auto status = program.WaitForExit(std::chrono::milliseconds(100))) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

// The printing timeout covers only the wait for the completion screen; later steps use the
// default. The settings are compared after the exit, when the program can no longer change them.
void FinishAtTheCompletionScreen(QuendravilRun& run, std::chrono::milliseconds printing) {
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(12, "Quendravil jobs completed ... press any key to exit.", printing))
      << screen.Dump();
  screen.Type("x");
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
  EXPECT_TRUE(GaveTheTerminalBack(screen));
}

void PrintOneLineTypingAheadToTheEnd(QuendravilRun& run) {
  run.WriteFile("CONTROL.FIL", "ONE.TXT\r\n");
  run.WriteFile("ONE.TXT", "One line\r\n");
  run.Start();
  // The ready key; x before the file; a after its line; z waits for the completion screen.
  run.SelectControlFile("control.fil", " xaz");
  auto& screen = run.Screen();
  ASSERT_TRUE(screen.WaitForText(1, "Quendravil terminated normally. Thanks for trying shareware!")) << screen.Dump();
  const ExitStatus status = run.WaitForExit();
  EXPECT_EQ(status, (ExitStatus{true, 0, 0})) << Describe(status);
}

// Read from a fresh pty that no program has touched. The temporary lives until the settings have
// been copied out.
termios UntouchedTerminalSettings() { return PtyPair().Settings(); }

::testing::AssertionResult GaveTheTerminalBack(const PtyScreen& screen) {
  // Works as a baseline because both kinds of pty are opened without settings of their own and so
  // start with the system's defaults.
  const termios found = UntouchedTerminalSettings();
  if (SameSettings(screen.Settings(), found)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "settings " << SettingsText(screen.Settings()) << ", found "
                                       << SettingsText(found);
}

// Counts bytes still unread, not keys: Ctrl-Left alone is six. Bytes the program has already read
// no longer count, so this suits a program that is not reading at the moment.
bool WaitUntilTypedKeysArrive(const PtyProcess& program, int count, std::chrono::milliseconds timeout) {
  // The program's terminal, opened a second time only to look at its input queue.
  const std::string terminal = std::filesystem::read_symlink("/proc/" + std::to_string(program.Pid()) + "/fd/0");
  // O_NOCTTY keeps this terminal from becoming the test's controlling one.
  const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool arrived = false;
  for (;;) {
    int queued = 0;
    // Checked before the deadline, so even a zero timeout looks once.
    if (ioctl(fd, FIONREAD, &queued) == 0 && queued >= count) arrived = true;
    if (arrived || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);  // held open, it would keep the pty's end from being seen
  return arrived;
}

}  // namespace quendravil::testing
