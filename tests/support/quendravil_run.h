#pragma once
// The built program, run end to end on a pseudo-terminal of 80x25 in a temp
// directory of its own, with LPT1 a file there unless the test says otherwise.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace quendravil::testing {

struct QuendravilOptions {
  // QUENDRAVIL_LPT1; empty: the file "lpt1.out" in the run's directory.
  std::string lpt1;
  // More "NAME=VALUE" (or "NAME" to remove) over the harness's clean environment.
  std::vector<std::string> environment;
  // A shell command line that starts the program, with "$Q" standing for its path,
  // for runs with standard input or output redirected; empty: the program itself.
  std::string shell_command;
};

class QuendravilRun {
 public:
  explicit QuendravilRun(QuendravilOptions options = {});

  TempDir& Dir() { return dir_; }
  PtyProcess& Screen() { return *process_; }
  std::filesystem::path PrinterFile() const { return dir_ / "lpt1.out"; }
  std::string PrinterBytes() const;

  // Files of the batch, written before Start.
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // Starts the program and waits for the name entry ("? " on row 11).
  void Start();

  // Types the name, Enter, Y at the question and a key at the ready line.
  void SelectControlFile(const std::string& name);

  // Waits for the program to end; fails the test if it does not within the timeout.
  ExitStatus WaitForExit(std::chrono::milliseconds timeout = kScreenTimeout);

  // Starts the program and returns at once, while the title may still show.
  void Launch();

 private:
  QuendravilOptions options_;
  TempDir dir_;
  std::unique_ptr<PtyProcess> process_;
};

// The settings a new pseudo-terminal starts with: those the program finds on its
// terminal and must leave there at every end.
termios NewPtySettings();

// The report line of a run-time error as it stands on a row: the message, the
// module and an address of two groups of four upper-case hexadecimal digits.
bool IsReportLine(const std::string& row_text, const std::string& message);

// Empty when `text` (code page 437 bytes) stands at (row, column) in PC colour
// `foreground` on `background` (-1: any colour), without the terminal's own blink
// attribute (the screen's blink is the painter's); else what differs, for a
// failure message.
std::string TextDifference(const VtScreen& screen, int row, int column, std::string_view text, int foreground,
                           int background);

// True as soon as `check` finds nothing wrong (returns empty); else a failure that
// names what was still wrong at the deadline, with the screen.
::testing::AssertionResult Eventually(const PtyScreen& screen,
                                      const std::function<std::string(const VtScreen&)>& check,
                                      std::chrono::milliseconds timeout = kScreenTimeout);

// Answers the key request that follows a report: a key every 100 ms until the
// program ends (keys that come during the request's pause are discarded).
std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& screen, std::chrono::milliseconds timeout = kScreenTimeout);

}  // namespace quendravil::testing
