#pragma once
// The program's command line. The files named are the run's job list, made on Linux;
// without them the control file's name is asked for at the prompt. The options say
// where LPT1 prints, whether the exit status tells how the run ended and whether a
// control file is a Linux file. --help, --version, a command line that is wrong and
// a named file that cannot be read are answered before anything touches the
// terminal, so a script or a curious user gets an answer and a terminal left as it
// was.

#include <optional>
#include <string>
#include <vector>

#include "console/errors_and_end.h"

namespace quendravil::host {

struct CommandLine {
  enum class Answer { Run, Help, Version, ListPrinters, Usage };
  Answer answer = Answer::Run;
  // --lpt1 TARGET: takes the place of QUENDRAVIL_LPT1.
  std::optional<std::string> lpt1;
  // --exit-status: the exit status tells a failed run from a good one.
  bool exit_status = false;
  // --linux-files: the control file and its names are Linux files.
  bool linux_files = false;
  // The files named, in the order given; host paths as the shell gave them.
  std::vector<std::string> files;
  // For Answer::Usage: what was wrong, in one phrase.
  std::string fault;
};

// getopt_long over argv; argv[0] is the program's name.
CommandLine ParseCommandLine(int argc, char* const argv[]);

// For an answer other than Run and ListPrinters (host/list_printers.h): writes it
// (help and version to standard output, the usage line to standard error) and
// returns the exit status to end with.
std::optional<int> AnswerWithoutRunning(const CommandLine& command_line);

// Every named file that cannot be read, or is neither a regular file, a FIFO nor a
// character device: one line each on standard error, and the exit status to end
// with; nullopt when all can be read. Nothing is opened that a reader could take
// from a writer.
std::optional<int> RefuseUnreadableFiles(const CommandLine& command_line);

// The value LPT1 is made from: the option, else QUENDRAVIL_LPT1; nullptr when neither.
const char* Lpt1Setting(const CommandLine& command_line);

std::string HelpText();
std::string VersionText();
std::string UsageLine();

// How a run ended, as far as its exit status goes.
struct RunEnd {
  console::EndCause cause = console::EndCause::Orderly;
  int error_number = 0;  // the RunTimeError's, for EndCause::Error
  // The printer refused the run's output when it was closed at the end (a command's
  // status, a CUPS document refused), after the screen's own end.
  bool printer_failed_at_close = false;
  // The control file listed more names than the job list holds: those were not printed.
  bool names_left_out = false;
};

inline constexpr int kExitBreak = 1;
inline constexpr int kExitPrinterFailedAtClose = 25;  // "Device fault"
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNamesLeftOut = 3;  // not every listed file was printed

// 0 for every end without --exit-status; with it: the error's number after a
// run-time error, 1 after a break, 25 when only the final close failed, 3 when
// names of the control file were left out and nothing else failed, else 0.
int ExitStatusFor(const CommandLine& command_line, const RunEnd& end);

}  // namespace quendravil::host
