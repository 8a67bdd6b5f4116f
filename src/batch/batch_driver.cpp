// The batch driver and the control-file selection screen.

#include "batch/batch_driver.h"

#include "batch/completion_screen.h"
#include "batch/job_list.h"
#include "batch/print_run.h"
#include "batch/title_screen.h"
#include "console/upper_case.h"

namespace quendravil::batch {

using console::KeyString;
using console::UpperCase;

namespace {

// The printer-ready line and its key, the selection screen's last step.
void AwaitReadyPrinter(console::Console& console) {
  auto& screen = console.screen;
  screen.SetColours(12);
  screen.SetCursor(18, 1);
  screen.PrintText("Ready printer .... then press any key when ready.", true);
  while (console.keyboard.PollKey().empty()) console.keyboard.AwaitInput();
}

}  // namespace

void BatchDriver::Run() {
  console_.screen.ClearWindow();
  ShowTitleScreen(console_);
  // Files named at the start are read as Linux files even when the request does not say so. The
  // flag has to stand before the control file is loaded, because LoadJobList chooses its reading
  // rule by it.
  state_.linux_files = request_.linux_files || !request_.named_files.empty();
  if (request_.named_files.empty()) {
    SelectControlFile(console_, state_);
    LoadJobList(console_, state_);
    if (state_.linux_files) CheckJobList(console_, state_);
  } else {
    ReadyForNamedFiles(console_);
    // The list is moved out of the request, so request_.named_files must not be relied on for its
    // contents afterwards.
    TakeNamedFiles(state_, std::move(request_.named_files));
  }
  PrintRun(console_, state_);
  // This call does not return, which is what lets Run itself be declared [[noreturn]].
  ShowCompletionScreen(console_);
}

void ReadyForNamedFiles(console::Console& console) {
  console.screen.SetColours(10, 1, 1);
  console.screen.ClearWindow();
  AwaitReadyPrinter(console);
}

void SelectControlFile(console::Console& console, RunState& state) {
  auto& screen = console.screen;
  auto& keyboard = console.keyboard;
  for (;;) {
    screen.SetColours(10, 1, 1);
    screen.ClearWindow();
    screen.SetCursor(2, 2);
    screen.PrintText("This program will print a batch job of files. First though I must", true);
    screen.PrintText("get the name of the file you will be using as your control", true);
    screen.PrintText("file. I will also need to know where it is located.", true);

    screen.SetCursor(10, 1);
    screen.SetColours(6);
    screen.PrintText("Path to and name of control file (Example c:\\batch\\control.fil):", true);
    screen.SetColours(14);
    // Each round overwrites the name, so after an N the refused one is gone and only the name
    // confirmed with Y reaches LoadJobList.
    state.control_file_name = keyboard.EnterLine("", true, true);
    screen.PrintText("", true);

    screen.SetCursor(15, 1);
    screen.SetColours(15);
    screen.PrintText(console::Join(console::Join("You want to use ", state.control_file_name), ". Correct (y/n)?"),
                     true);

    KeyString answer;
    // The empty string is neither Y nor N, so the loop runs at least once. Other keys are dropped
    // without a message. AwaitInput is called only when a poll found nothing, so keys already
    // typed are used up first.
    while (answer != "Y" && answer != "N") {
      answer = UpperCase(keyboard.PollKey());
      if (answer.empty()) keyboard.AwaitInput();
    }
    if (answer == "Y") break;
  }
  AwaitReadyPrinter(console);
}

}  // namespace quendravil::batch
