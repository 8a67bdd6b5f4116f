#pragma once
// The built program, run end to end on a pseudo-terminal of 80x25 in a temp
// directory of its own, with LPT1 a file there unless the test says otherwise; and
// the few steps every run takes through its screens.

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/screen_checks.h"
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
  // The terminal's size: the screen's own unless a test needs a larger or smaller one.
  int rows = 25;
  int columns = 80;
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

  // Types the name, Enter, Y at the question and then `ready_keys` in one write at
  // the ready line: the first is the ready key, the others wait in the keyboard's
  // buffer for the print run's polls (one dropped before each file, one after each
  // line).
  void SelectControlFile(const std::string& name, const std::string& ready_keys = " ");

  // Waits for the program to end; fails the test if it does not within the timeout.
  ExitStatus WaitForExit(std::chrono::milliseconds timeout = kScreenTimeout);

  // Answers the key request after a report (below) until the program ends; fails
  // the test if it does not within the timeout.
  ExitStatus AnswerKeyRequest(std::chrono::milliseconds timeout = kScreenTimeout);

  // Starts the program and returns at once, while the title may still show.
  void Launch();

 private:
  QuendravilOptions options_;
  TempDir dir_;
  std::unique_ptr<PtyProcess> process_;
};

// Answers the key request that follows a report: a key every 100 ms until the
// program ends (keys that come during the request's pause are discarded); none if
// it still runs at the deadline.
std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& program, std::chrono::milliseconds timeout = kScreenTimeout);

// From the completion screen to the program's end: the completion line (within
// `printing`, for a printer that takes its time), a key, the farewell, exit status 0
// and the terminal's settings given back.
void FinishAtTheCompletionScreen(QuendravilRun& run, std::chrono::milliseconds printing = kScreenTimeout);

// A control file CONTROL.FIL listing ONE.TXT, a file of one line, and every key
// typed ahead at the ready line: x dropped before the file, a after its line, z
// waiting for the completion screen, which it answers. Returns once the farewell
// stands and the program ended with status 0.
void PrintOneLineTypingAheadToTheEnd(QuendravilRun& run);

// The settings of a terminal no program has touched: those every harness pty starts with.
termios UntouchedTerminalSettings();

// Whether the program's terminal has those settings again; else both, for the message.
::testing::AssertionResult GaveTheTerminalBack(const PtyScreen& screen);

// Waits until `count` bytes typed are in the program's terminal input, ready for its
// next read: a pty hands typed bytes on to the program's side a moment later.
bool WaitUntilTypedKeysArrive(const PtyProcess& program, int count = 1,
                              std::chrono::milliseconds timeout = kScreenTimeout);

}  // namespace quendravil::testing
