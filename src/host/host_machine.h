#pragma once
// The machine the console runs on, built from the host: the signals of the process,
// the terminal and its painter, the keys (the terminal's, or a redirected standard
// input), the drives, LPT1, the speaker and the tick, and the one wait point they
// all share. Built before the console, it outlives it; what it hands out stays valid
// as long as it lives.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/base/input_guard.h"
#include "host/drives/dos_drives.h"
#include "host/drives/iconv_code_page.h"
#include "host/host_waits.h"
#include "host/keys/stream_keys.h"
#include "host/keys/terminal_keys.h"
#include "host/printer/print_place.h"
#include "host/process/command_line.h"
#include "host/process/diagnostic.h"
#include "host/process/process_signals.h"
#include "host/sound/speaker.h"
#include "host/sound/tick_clock.h"
#include "host/terminal/palette.h"
#include "host/terminal/standard_output.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_painter.h"

namespace quendravil::host {

class HostMachine {
 public:
  // Throws std::system_error when the host refuses a descriptor or a thread, and
  // std::bad_alloc; the terminal is then given back as the parts unwind.
  explicit HostMachine(const CommandLine& command_line);
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // The devices as the console takes them.
  console::Machine Machine();

  // Where the print run is, as the printers ask for it from now on (a job's name, a
  // PDF's title and bookmarks, the run's last form feed); "QUENDRAVIL" and no file
  // before.
  void FollowPrintRun(std::function<PrintPlace()> print_place) { print_place_ = std::move(print_place); }

  // A file the run reads, by the name the program gives it, and what it is to the
  // run ("the control file", "listed file 2").
  struct RunInput {
    std::string role;
    std::string name;
    // The name is a host path as written (a file made on Linux), not a DOS name.
    bool host_path = false;
  };
  // The files the run reads, asked for when LPT1 opens: LPT1 is never one of them.
  void ListInputs(std::function<std::vector<RunInput>()> inputs);

  // A report of the start that failed, on standard output, and the terminal given
  // back.
  void ReportAtStart(std::string_view report);

  // After the end sequence: the watcher stops ending waits, the painter shows its
  // last frame and the terminal is given back as it was found.
  void GiveBack();

  // Once the terminal is given back: the writer of the lines after the end, which go
  // below the last screen when standard error is the terminal it is on.
  LinesAfterTheEnd AfterTheEnd() const;

  // What the printer's final close refused, in the host's words; empty if nothing.
  const std::string& PrinterFailure() const { return printer_failure_; }

 private:
  // Declared in the order they are built: each part outlives the ones built after
  // it (the printer's close waits through the wait point, which uses the painter).
  ProcessSignals signals_;
  Terminal terminal_;
  bool output_redirected_;
  ColourMode colours_ = ColourMode::Monochrome;
  std::optional<TerminalPainter> painter_;
  console::NoDisplay no_display_;
  std::optional<TerminalKeys> terminal_keys_;
  std::optional<HostWaits> waits_;
  std::optional<StreamKeys> stream_keys_;
  StandardOutput standard_output_;
  InputGuard inputs_;
  std::optional<DosDrives> drives_;
  IconvCodePage code_page_;
  Speaker speaker_;
  // Without a sound device the tick thread sleeps, and the waits run the ticks.
  TickClock ticks_{[this] { return speaker_.DeviceState() != Speaker::Device::Unavailable; }};
  std::function<PrintPlace()> print_place_;
  std::string printer_failure_;
  std::unique_ptr<console::PrinterPort> printer_port_;
};

// A report of the start when no machine could be built (a descriptor or a thread
// refused), on standard output as ReportAtStart writes it.
void ReportWithoutMachine(std::string_view report);

}  // namespace quendravil::host
