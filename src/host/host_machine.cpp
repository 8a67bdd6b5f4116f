/*
 * Assembles the host's devices, hands them to the console as one bundle, and takes the terminal
 * down again at the end. The constructor decides from the descriptors whether there is a painter
 * and whether keys come from the terminal or from standard input, and later calls read that choice
 * from which optionals are filled. The parts point at one another, so the order of construction
 * matters. Callbacks for the print place and the run's inputs are looked up when needed, so they
 * can be supplied after the printer is built. GiveBack comes before AfterTheEnd.
 */
#include "host/host_machine.h"

#include <unistd.h>

#include <cstdlib>

#include "host/printer/lpt1.h"
#include "host/terminal/terminal_abilities.h"

namespace quendravil::host {

HostMachine::HostMachine(const CommandLine& command_line) : output_redirected_(!isatty(STDOUT_FILENO)) {
  // A terminal without an input descriptor counts as redirected too. Exactly one of terminal_keys_
  // and stream_keys_ is filled from this, and Machine relies on it when it dereferences the other.
  const bool input_redirected = !isatty(STDIN_FILENO) || terminal_.InputFd() < 0;
  ProcessSignals::SetFaultCleanup(&Terminal::RestoreFromSignal,
                                  output_redirected_ || !terminal_.HasScreen() ? STDOUT_FILENO : terminal_.OutputFd());
  ProcessSignals::SetStopCleanup(&Terminal::GiveBackForStop, &Terminal::ResumeAfterStop);

  // getenv gives null when TERM is unset; an empty type is passed on instead.
  const char* terminal_type = std::getenv("TERM");
  const TerminalAbilities abilities = LookUpTerminalAbilities(terminal_type ? terminal_type : "");
  terminal_.TakesCursorShapes(abilities.cursor_shape);
  colours_ = ColourModeFromEnvironment(abilities.direct_colour);
  if (terminal_.HasScreen()) {
    painter_.emplace(terminal_.OutputFd(), PainterSettings{colours_, {}, abilities.cursor_shape});
  }

  // Key waits sleep until a key, a break, the signal watcher's wake or a frame due.
  if (!input_redirected) {
    terminal_keys_.emplace(terminal_.InputFd(), terminal_type ? terminal_type : "");
    terminal_keys_->WakeOn(signals_.WakeFd());
  }
  // The wait point keeps plain pointers, so the painter and the terminal's keys must already be in
  // place; null marks an absent one. The redirected keys need the wait point itself and so are
  // built after it.
  waits_.emplace(signals_, painter_ ? &*painter_ : nullptr, terminal_keys_ ? &*terminal_keys_ : nullptr);
  if (input_redirected) {
    stream_keys_.emplace(STDIN_FILENO, &*waits_);
    // Registered only once stream_keys_ is filled, because the handler dereferences it.
    signals_.OnBreak([this] { stream_keys_->PostCtrlBreak(); });
  } else {
    signals_.OnBreak([this] { terminal_keys_->PostCtrlBreak(); });
  }

  drives_.emplace(&*waits_, &inputs_);
  // A control file and the names it lists are most often in the working directory,
  // and the user takes a while to name it.
  drives_->ReadCurrentFolderAhead();

  Lpt1Options printer_options;
  // print_place_ is looked up at each call, so a FollowPrintRun made after this constructor still
  // takes effect; until then the printer gets a default PrintPlace.
  printer_options.print_place = [this] { return print_place_ ? print_place_() : PrintPlace{}; };
  // The end sequence closes the printer after the last screen: what failed then is
  // said once the terminal is given back.
  printer_options.report_at_close = [this](std::string what) { printer_failure_ = std::move(what); };
  printer_options.waits = &*waits_;
  printer_options.set_by_option = command_line.lpt1.has_value();
  printer_options.inputs = &inputs_;
  printer_port_ = MakeLpt1(Lpt1Setting(command_line), std::move(printer_options));
}

console::Machine HostMachine::Machine() {
  console::ScreenOptions screen_options;
  screen_options.monochrome = colours_ == ColourMode::Monochrome;
  screen_options.redirected_output = output_redirected_ ? &standard_output_ : nullptr;
  // The cast gives both branches a common base type; without a screen the console draws on a
  // display that stands in for one.
  console::Display& display = painter_ ? static_cast<console::Display&>(*painter_) : no_display_;
  console::KeySource& keys = stream_keys_ ? static_cast<console::KeySource&>(*stream_keys_) : *terminal_keys_;
  return console::Machine{display, keys,    *drives_,       *printer_port_, speaker_,
                          ticks_,  *waits_, screen_options, &code_page_};
}

void HostMachine::ListInputs(std::function<std::vector<RunInput>()> inputs) {
  // The list is asked for afresh each time the guard wants it. Names that the drives cannot find
  // are left out, and the rest are described by role and text, as in "listed file 2, A.TXT".
  inputs_.FindInputsWith([this, inputs = std::move(inputs)] {
    std::vector<InputGuard::Input> found;
    for (const RunInput& input : inputs()) {
      const auto file = input.host_path ? drives_->FindHostPath(input.name) : drives_->Find(input.name);
      if (file) found.push_back({file->identity, input.role + ", " + file->text});
    }
    return found;
  });
}

void HostMachine::ReportAtStart(std::string_view report) {
  standard_output_.Write(report.data(), report.size());
  terminal_.Restore();
}

void ReportWithoutMachine(std::string_view report) {
  StandardOutput(STDOUT_FILENO).Write(report.data(), report.size());
}

void HostMachine::GiveBack() {
  signals_.Finished();
  if (painter_) painter_->Finish();
  // Comes last because the painter's final frame still goes to the terminal.
  terminal_.Restore();
}

LinesAfterTheEnd HostMachine::AfterTheEnd() const {
  // Rows matter only if standard error shows up on the painted terminal; with it sent to a file,
  // or with no last row known, the lines are written without a position.
  if (!painter_ || !SameTerminal(STDERR_FILENO, terminal_.OutputFd())) return LinesAfterTheEnd();
  const std::optional<int> last_row = painter_->LastRowShown();
  if (!last_row) return LinesAfterTheEnd();
  return LinesAfterTheEnd(LastScreen{*last_row});
}

}  // namespace quendravil::host
