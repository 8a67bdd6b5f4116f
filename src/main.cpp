// Start-up: the host builds the machine (host::HostMachine) and hands it to the
// console; the batch driver runs; whatever way it ends, the end sequence runs once
// and the terminal is given back as it was found.
//
// A RunTimeError, a break and EndProgram unwind to here. A terminating signal from
// another process unwinds the same way out of the wait it interrupts, and the
// process then ends by that signal. The host refusing a resource at start is
// reported as too little memory is.

#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "batch/batch_driver.h"
#include "batch/job_list.h"
#include "batch/print_run.h"
#include "console/console.h"
#include "console/errors_and_end.h"
#include "host/host_machine.h"
#include "host/list_printers.h"
#include "host/process/command_line.h"
#include "host/process/diagnostic.h"
#include "host/process/process_signals.h"

namespace {

using namespace quendravil;

// Where the run ended, and whether a signal asked for it.
struct Outcome {
  console::EndCause cause = console::EndCause::Orderly;
  int error_number = 0;
  std::string error_cause;
  int signal_number = 0;
};

// The line after the end: the screen's message with its number, and what the host
// refused and why where a device said so.
void TellError(host::LinesAfterTheEnd& lines, int error_number, const std::string& cause) noexcept {
  try {
    std::string line(console::MessageFor(error_number));
    line += " (error " + std::to_string(error_number) + ")";
    if (!cause.empty()) line += ": " + cause;
    lines.Write(line);
  } catch (const std::bad_alloc&) {
    // The screen's report and the exit status still tell.
  }
}

// The lines after the end for the files that did not print as they stand.
void TellFileNotes(host::LinesAfterTheEnd& lines, const std::vector<console::FileNote>& notes) noexcept {
  try {
    for (const console::FileNote& note : notes) {
      if (note.lines_end_in_lf) {
        lines.Write(note.name +
                    ": printed as one line: its lines end in LF; run `quendravil --linux-files` or `unix2dos` it");
      }
      if (note.unmapped > 0) {
        lines.Write(note.name + ": " + std::to_string(note.unmapped) +
                    (note.unmapped == 1 ? " character has" : " characters have") +
                    " no code page 437 form and printed as '?'");
      }
    }
  } catch (const std::bad_alloc&) {
    // Advice only; the run's own end is told all the same.
  }
}

// The names the job list could not hold, said whatever else ended the run.
void TellLeftOutNames(host::LinesAfterTheEnd& lines, const batch::RunState& state) noexcept {
  try {
    lines.Write(batch::LeftOutNamesText(state));
  } catch (const std::bad_alloc&) {
    // The exit status still tells.
  }
}

// The files the run reads, which LPT1 must never be: the control file once it is
// named, and every listed name once the list is loaded.
std::vector<host::HostMachine::RunInput> RunInputs(const batch::RunState& state) {
  std::vector<host::HostMachine::RunInput> inputs;
  const bool host_paths = state.linux_files;
  if (!state.control_file_name.empty()) {
    inputs.push_back({"the control file", state.control_file_name, host_paths});
  }
  const std::string role = state.files_named ? "named file " : "listed file ";
  for (int entry = 1; entry <= state.job_count; ++entry) {
    inputs.push_back({role + std::to_string(entry), state.job_list[entry], host_paths});
  }
  return inputs;
}

Outcome RunDriver(console::Console& console, batch::BatchDriver& driver) {
  Outcome outcome;
  try {
    driver.Run();
  } catch (const console::RunTimeError& error) {
    console::WriteErrorReport(console, error);
    outcome.cause = console::EndCause::Error;
    outcome.error_number = error.Number();
    try {
      outcome.error_cause = error.Cause();
    } catch (const std::bad_alloc&) {
      // Without memory the line after the end gives the message and number alone.
    }
  } catch (const console::BreakRequest&) {
    console::WriteBreak(console);
    outcome.cause = console::EndCause::Break;
  } catch (const console::EndOfProgram&) {
  } catch (const host::TerminationRequest& request) {
    outcome.signal_number = request.signal_number;
  } catch (const std::bad_alloc&) {
    console::WriteErrorReport(console, console::RunTimeError(console::error::kOutOfMemory));
    outcome.cause = console::EndCause::Error;
    outcome.error_number = console::error::kOutOfMemory;
  }
  return outcome;
}

int Run(const host::CommandLine& command_line) {
  host::HostMachine machine(command_line);
  std::unique_ptr<console::Console> console;
  std::unique_ptr<batch::BatchDriver> driver;
  try {
    console = std::make_unique<console::Console>(machine.Machine());
    driver =
        std::make_unique<batch::BatchDriver>(*console, batch::RunRequest{command_line.files, command_line.linux_files});
  } catch (const std::bad_alloc&) {
    machine.ReportAtStart(console::StartUpReport(console::MessageFor(console::error::kOutOfMemory)));
    host::LinesAfterTheEnd lines = machine.AfterTheEnd();
    TellError(lines, console::error::kOutOfMemory, {});
    return host::ExitStatusFor(command_line, {console::EndCause::Error, console::error::kOutOfMemory});
  }
  machine.FollowPrintRun([&state = driver->State()] {
    return host::PrintPlace{.run_title = batch::PrintRunTitle(state),
                            .job_title = batch::PrintJobTitle(state),
                            .entry_name = batch::PrintEntryName(state),
                            .entry = state.current_entry,
                            .count = state.job_count,
                            .file_read = state.current_file_read};
  });
  machine.ListInputs([&state = driver->State()] { return RunInputs(state); });

  Outcome outcome = RunDriver(*console, *driver);
  try {
    console::RunEndSequence(*console, outcome.signal_number != 0 ? console::EndCause::Orderly : outcome.cause);
  } catch (const host::TerminationRequest& request) {
    if (outcome.signal_number == 0) outcome.signal_number = request.signal_number;
  }
  machine.GiveBack();
  host::LinesAfterTheEnd lines = machine.AfterTheEnd();
  if (outcome.signal_number == 0) TellFileNotes(lines, console->files.Notes());
  const std::string& printer_failure = machine.PrinterFailure();
  if (outcome.signal_number == 0 && outcome.cause == console::EndCause::Error) {
    TellError(lines, outcome.error_number, outcome.error_cause);
  } else if (outcome.signal_number == 0 && !printer_failure.empty()) {
    lines.Write(printer_failure);
  }
  const bool names_left_out = driver->State().names_left_out > 0;
  if (outcome.signal_number == 0 && names_left_out) TellLeftOutNames(lines, driver->State());
  if (outcome.signal_number != 0) host::ProcessSignals::EndBySignal(outcome.signal_number);
  return host::ExitStatusFor(command_line,
                             {outcome.cause, outcome.error_number, !printer_failure.empty(), names_left_out});
}

}  // namespace

// Descriptors or threads refused: the terminal is given back by the time the
// report is written, as the objects unwound.
int main(int argc, char* argv[]) {
  host::OpenClosedStandardDescriptors();
  // Answered before the terminal or the signals are touched.
  const auto command_line = host::ParseCommandLine(argc, argv);
  if (const auto status = host::AnswerWithoutRunning(command_line)) return *status;
  if (command_line.answer == host::CommandLine::Answer::ListPrinters) return host::AnswerListPrinters();
  if (const auto status = host::RefuseUnreadableFiles(command_line)) return *status;
  try {
    return Run(command_line);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {}
  const std::string report = console::StartUpReport(console::MessageFor(console::error::kOutOfMemory));
  host::ReportWithoutMachine(report);
  return 0;
}
