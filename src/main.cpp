// Start-up: the host's devices are built and handed to the console as one
// machine; the batch driver runs; whatever way it ends, the end sequence runs once
// and the terminal is given back as it was found.
//
// A RunTimeError, a break and EndProgram unwind to here. A terminating signal from
// another process unwinds the same way out of the wait it interrupts, and the
// process then ends by that signal. The host refusing a resource at start is
// reported as too little memory is.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "batch/batch_driver.h"
#include "batch/print_run.h"
#include "console/console.h"
#include "console/errors_and_end.h"
#include "host/command_line.h"
#include "host/diagnostic.h"
#include "host/dos_drives.h"
#include "host/host_waits.h"
#include "host/printer/lpt1.h"
#include "host/palette.h"
#include "host/process_signals.h"
#include "host/speaker.h"
#include "host/standard_output.h"
#include "host/stream_keys.h"
#include "host/terminal.h"
#include "host/terminal_abilities.h"
#include "host/terminal_keys.h"
#include "host/terminal_painter.h"
#include "host/tick_clock.h"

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
void TellError(int error_number, const std::string& cause) noexcept {
  try {
    std::string line(console::MessageFor(error_number));
    line += " (error " + std::to_string(error_number) + ")";
    if (!cause.empty()) line += ": " + cause;
    host::WriteDiagnostic(line);
  } catch (const std::bad_alloc&) {
    // The screen's report and the exit status still tell.
  }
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
  host::ProcessSignals signals;
  host::Terminal terminal;
  const bool output_redirected = !isatty(STDOUT_FILENO);
  const bool input_redirected = !isatty(STDIN_FILENO) || terminal.InputFd() < 0;
  host::ProcessSignals::SetFaultCleanup(&host::Terminal::RestoreFromSignal,
                                        output_redirected || !terminal.HasScreen() ? STDOUT_FILENO
                                                                                  : terminal.OutputFd());
  host::ProcessSignals::SetStopCleanup(&host::Terminal::GiveBackForStop, &host::Terminal::ResumeAfterStop);

  const char* terminal_type = std::getenv("TERM");
  const host::TerminalAbilities abilities = host::LookUpTerminalAbilities(terminal_type ? terminal_type : "");
  terminal.TakesCursorShapes(abilities.cursor_shape);
  const host::ColourMode colours = host::ColourModeFromEnvironment(abilities.direct_colour);
  std::optional<host::TerminalPainter> painter;
  console::NoDisplay no_display;
  if (terminal.HasScreen()) {
    painter.emplace(terminal.OutputFd(), host::PainterSettings{colours, {}, abilities.cursor_shape});
  }
  console::Display& display = painter ? static_cast<console::Display&>(*painter) : no_display;

  // Key waits idle for a few milliseconds at a time and look at the signals then,
  // so a termination needs no wake of its own.
  std::unique_ptr<host::TerminalKeys> terminal_keys;
  if (!input_redirected) {
    terminal_keys = std::make_unique<host::TerminalKeys>(terminal.InputFd(), terminal_type ? terminal_type : "");
  }
  host::HostWaits waits(signals, painter ? &*painter : nullptr, terminal_keys.get());
  std::unique_ptr<host::StreamKeys> stream_keys;
  if (input_redirected) {
    stream_keys = std::make_unique<host::StreamKeys>(STDIN_FILENO, &waits);
    signals.OnBreak([source = stream_keys.get()] { source->PostCtrlBreak(); });
  } else {
    signals.OnBreak([source = terminal_keys.get()] { source->PostCtrlBreak(); });
  }
  console::KeySource& keys = stream_keys ? static_cast<console::KeySource&>(*stream_keys) : *terminal_keys;

  host::StandardOutput standard_output;
  host::DosDrives drives(&waits);
  host::Speaker speaker;
  host::TickClock ticks;

  batch::BatchDriver* driver_for_title = nullptr;
  host::Lpt1Options printer_options;
  printer_options.job_title = [&driver_for_title] {
    return driver_for_title != nullptr ? batch::PrintJobTitle(driver_for_title->State()) : std::string("QUENDRAVIL");
  };
  // The end sequence closes the printer after the last screen: what failed then is
  // said once the terminal is given back.
  std::string printer_failure;
  printer_options.report_at_close = [&printer_failure](std::string what) { printer_failure = std::move(what); };
  printer_options.waits = &waits;
  const auto printer_port = host::MakeLpt1(host::Lpt1Setting(command_line), printer_options);

  console::ScreenOptions screen_options;
  screen_options.monochrome = colours == host::ColourMode::Monochrome;
  screen_options.redirected_output = output_redirected ? &standard_output : nullptr;

  std::unique_ptr<console::Console> console;
  std::unique_ptr<batch::BatchDriver> driver;
  try {
    console = std::make_unique<console::Console>(console::Machine{
        display, keys, drives, *printer_port, speaker, ticks, waits, screen_options});
    driver = std::make_unique<batch::BatchDriver>(*console);
  } catch (const std::bad_alloc&) {
    const std::string report = console::StartUpReport(console::MessageFor(console::error::kOutOfMemory));
    standard_output.Write(report.data(), report.size());
    terminal.Restore();
    TellError(console::error::kOutOfMemory, {});
    return host::ExitStatusFor(command_line, {console::EndCause::Error, console::error::kOutOfMemory});
  }
  driver_for_title = driver.get();

  Outcome outcome = RunDriver(*console, *driver);
  try {
    console::RunEndSequence(*console, outcome.signal_number != 0 ? console::EndCause::Orderly : outcome.cause);
  } catch (const host::TerminationRequest& request) {
    if (outcome.signal_number == 0) outcome.signal_number = request.signal_number;
  }
  signals.Finished();
  if (painter) painter->Finish();
  terminal.Restore();
  if (outcome.signal_number == 0 && outcome.cause == console::EndCause::Error) {
    TellError(outcome.error_number, outcome.error_cause);
  } else if (outcome.signal_number == 0 && !printer_failure.empty()) {
    host::WriteDiagnostic(printer_failure);
  }
  if (outcome.signal_number != 0) host::ProcessSignals::EndBySignal(outcome.signal_number);
  return host::ExitStatusFor(command_line, {outcome.cause, outcome.error_number, !printer_failure.empty()});
}

}  // namespace

// Descriptors or threads refused: the terminal is given back by the time the
// report is written, as the objects unwound.
int main(int argc, char* argv[]) {
  host::OpenClosedStandardDescriptors();
  // Answered before the terminal or the signals are touched.
  const auto command_line = host::ParseCommandLine(argc, argv);
  if (const auto status = host::AnswerWithoutRunning(command_line)) return *status;
  try {
    return Run(command_line);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  const std::string report = console::StartUpReport(console::MessageFor(console::error::kOutOfMemory));
  host::WriteFully(STDOUT_FILENO, report.data(), report.size());
  return 0;
}
