// The print run. Rows 1 to 20 are the echo area (the text window, yellow on
// black); rows 21 to 24 the status area (black on cyan), drawn afresh for each file
// and never scrolled. The keyboard is polled once after every printed line, so keys
// typed while a slow line is sent wait in the buffer and are taken one per line.

#include "batch/print_run.h"

#include <string>

#include "console/upper_case.h"

namespace quendravil::batch {
namespace {

constexpr int kListedFile = 2;
constexpr int kFormFeed = 12;

// Widens the text window to rows 1 to 24 to reach the status rows and leaves it so, with the
// status colours set. The caller must narrow it to rows 1 to 20 and set the echo colours before it
// clears or prints.
void DrawStatusArea(console::Console& console, const RunState& state, int entry) {
  auto& screen = console.screen;
  screen.SetTextWindow(1, 24);
  screen.SetColours(0, 3, 3);
  screen.ClearWindow();
  screen.SetCursor(22, 1);
  screen.PrintText("   Commands:      To stop printing, press 'S'. To pause print, press 'P'.", true);
  screen.SetCursor(21, 1);
  screen.PrintText("   Printing: ", false);
  screen.PrintText(state.current_file_name, false);
  screen.PrintText(" which is ", false);
  screen.PrintNumber(static_cast<float>(entry));
  screen.PrintText(" of ", false);
  screen.PrintNumber(static_cast<float>(state.job_count));
  screen.PrintText("to print.", true);
  screen.SetColours(5);
  screen.SetCursor(23, 1);
  screen.PrintText("   Every file ends with a form feed. Keys wait their turn while a line prints.", true);
}

// Ends the program from inside the line loop, so the stopped file gets no form feed from PrintRun
// and the completion screen is not shown.
[[noreturn]] void StopRun(console::Console& console) {
  auto& screen = console.screen;
  console.files.CloseFile(kListedFile);
  screen.SetTextWindow(1, 24);
  screen.ClearWindow();
  screen.PrintText("User abort ...", true);
  console::EndProgram();
}

}  // namespace

void PrintRun(console::Console& console, RunState& state) {
  auto& screen = console.screen;
  auto& files = console.files;
  const int limit = state.job_count;
  std::string line;  // one buffer for every line of the run
  for (int entry = 1; entry <= limit; ++entry) {
    const std::string& name = state.job_list[entry];
    state.current_file_name = state.linux_files ? files.ShownName(name) : name;
    state.current_entry = entry;
    state.current_file_read = false;
    // Takes and drops at most one waiting key before each file; further keys stay for the polls
    // after the printed lines.
    console.keyboard.PollKey();

    DrawStatusArea(console, state, entry);
    screen.SetTextWindow(1, 20);
    screen.SetColours(14, 0, 0);
    screen.ClearWindow();

    // The entry itself is opened, not the shown name. State and status area are set first, so a
    // failed open finds them already naming this file.
    files.OpenForInput(name, kListedFile, state.linux_files ? console::kLinuxTextFile : console::kDosListedFile);
    while (!files.AtEnd(kListedFile)) {
      files.ReadLine(kListedFile, line);
      screen.PrintText(line, true);
      console.printer.PrinterWriteLine(line);
      const console::KeyString key = console::UpperCase(console.keyboard.PollKey());
      if (key == "S") StopRun(console);
      if (key == "P") PausePrompt(console);
    }
    files.CloseFile(kListedFile);
    // Set before the form feed is sent, so the state already holds while that write runs. An empty
    // file skips the line loop and still gets its form feed.
    state.current_file_read = true;
    console.printer.PrinterWriteLine(console::CharFromCode(kFormFeed));
  }
}

std::string PrintRunTitle(const RunState& state) {
  if (!state.files_named) return "QUENDRAVIL " + state.control_file_name;
  return "QUENDRAVIL: " + std::to_string(state.job_count) + (state.job_count == 1 ? " file" : " files");
}

std::string PrintJobTitle(const RunState& state) {
  if (state.files_named && state.current_entry < 1) return PrintRunTitle(state);
  // Named files start from the bare word, because PrintRunTitle would put the file count here and
  // the suffix below gives it again.
  std::string title = state.files_named ? "QUENDRAVIL" : PrintRunTitle(state);
  if (state.current_entry < 1) return title;
  title += ": " + state.current_file_name + " (" + std::to_string(state.current_entry) + " of " +
           std::to_string(state.job_count) + ")";
  return title;
}

std::string PrintEntryName(const RunState& state) {
  if (state.current_entry < 1) return {};
  return std::to_string(state.current_entry) + " of " + std::to_string(state.job_count) + ": " +
         state.current_file_name;
}

void PausePrompt(console::Console& console) {
  auto& screen = console.screen;
  screen.SetCursor(10, 1);
  const std::string blanks(79, ' ');
  for (int row = 0; row < 3; ++row) screen.PrintText(blanks, true);
  screen.SetColours(15);
  screen.SetCursor(11, 1);
  screen.PrintText(" You have paused printing... press any key when ready to restart printing.", true);
  while (console.keyboard.PollKey().empty()) console.keyboard.AwaitInput();
  // The key that ended the pause is used up, so an S pressed there resumes printing and does not
  // stop it. The echo's foreground is put back but the cursor is not, so the echo goes on below
  // the pause line.
  screen.SetColours(14);
}

}  // namespace quendravil::batch
