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

// The report line of a run-time error as it stands on a row: the message, the
// module and an address of two groups of four upper-case hexadecimal digits.
bool IsReportLine(const std::string& row_text, const std::string& message);

// Empty when `text` (code page 437 bytes) stands at (row, column) in PC colour
// `foreground` on `background` (-1: any colour), without the terminal's own blink
// attribute (the screen's blink is the painter's); else what differs, for a
// failure message.
std::string TextDifference(const VtScreen& screen, int row, int column, std::string_view text, int foreground,
                           int background);

// The screen comes in frames, a frame in several writes: a test looks once all that
// it expects has come. True as soon as `check` finds nothing wrong (returns "");
// else a failure that names what was still wrong at the deadline, with the screen.
::testing::AssertionResult Eventually(const PtyScreen& screen,
                                      const std::function<std::string(const VtScreen&)>& check,
                                      std::chrono::milliseconds timeout = kScreenTimeout);

// Answers the key request that follows a report: a key every 100 ms until the
// program ends (keys that come during the request's pause are discarded); none if
// it still runs at the deadline.
std::optional<ExitStatus> AnswerKeyRequest(PtyProcess& program, std::chrono::milliseconds timeout = kScreenTimeout);

}  // namespace quendravil::testing

// --- For the print run's tests -----------------------------------------------------

#include <gtest/gtest.h>

#include <functional>

namespace quendravil::testing {

// The settings of a terminal no program has touched: those every harness pty starts with.
termios UntouchedTerminalSettings();

// Waits until `count` bytes typed are in the program's terminal input, ready for its
// next read: a pty hands typed bytes on to the program's side a moment later.
bool WaitUntilTypedKeysArrive(const PtyProcess& program, int count = 1,
                              std::chrono::milliseconds timeout = kScreenTimeout);

// PC colour 0-15 as RGB: the VGA text palette.
host::Rgb PcRgb(int colour);

// "" when `actual` is `expected`; else where they part, both sides shown in hex.
std::string Difference(std::string_view expected, std::string_view actual);

// What differs from rows `first_row` on reading `rows` (each padded with blanks to 80).
std::string RowProblems(const VtScreen& screen, int first_row, const std::vector<std::string>& rows);

// What differs on rows 21 to 24 from the print run's status area (black on cyan: the
// status line as given, the command hint, a notice in magenta, a blank row).
std::string StatusAreaProblems(const VtScreen& screen, std::string_view status_line);

// LPT1 as a FIFO whose reader is the test, holding one page. The program hands on
// each line's bytes as they come and waits while the printer takes no more, its
// screen painted, so once the pipe has no room for another line the program waits
// inside the line it has just echoed, until the test reads on.
class HeldPrinter {
 public:
  explicit HeldPrinter(std::filesystem::path fifo);  // makes the FIFO and opens its reader
  ~HeldPrinter();
  HeldPrinter(const HeldPrinter&) = delete;
  HeldPrinter& operator=(const HeldPrinter&) = delete;

  std::string Path() const { return path_.string(); }
  std::size_t Capacity() const { return capacity_; }
  // Empties the pipe if the program was held, and waits until it is held again: the
  // room left is less than `line_bytes`, the most that one line sends. Returns the
  // number of bytes the program has handed on, so the held line is the one that
  // holds byte number HoldNext() (from 0) of the output; 0 if it is not held in time.
  std::size_t HoldNext(std::size_t line_bytes, std::chrono::milliseconds timeout = kScreenTimeout);
  // Reads until `count` bytes in all have come (or the program closed the FIFO);
  // returns every byte read from the start.
  std::string ReadUntil(std::size_t count, std::chrono::milliseconds timeout = kScreenTimeout);
  // Reads until the program closes the FIFO; returns every byte read from the start.
  std::string ReadToEnd(std::chrono::milliseconds timeout = kScreenTimeout);
  // The reader goes away: what the pipe held is lost, and the program's writes fail.
  void HangUp();

 private:
  bool ReadSome(std::size_t most, int timeout_ms, bool* ended);

  std::filesystem::path path_;
  int fd_ = -1;
  std::size_t capacity_ = 0;
  bool held_ = false;
  std::string received_;
};

// From the completion screen to the program's end: the completion line, a key,
// the farewell, exit status 0 and the terminal's settings given back.
void FinishAtTheCompletionScreen(QuendravilRun& run);

}  // namespace quendravil::testing
