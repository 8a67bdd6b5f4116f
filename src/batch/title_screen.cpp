// The title screen. It reads no key: keys typed while it shows stay in the
// keyboard's buffer for the name entry that follows.
//
// The title holds for a fixed time. A hold counted in empty loop passes would be a
// moment on a PC of the day and nothing at all on a machine of today.

#include "batch/title_screen.h"

#include <chrono>

namespace quendravil::batch {

namespace {
constexpr std::chrono::milliseconds kTitleHold{1500};
}

void ShowTitleScreen(console::Console& console) {
  auto& screen = console.screen;
  screen.SetColours(14, 7, 7);
  screen.ClearWindow();
  screen.SetCursor(8, 20);
  screen.PrintText(" QUENDRAVIL ... A BATCH FILE PRINTER", true);

  screen.SetCursor(12, 1);
  screen.SetColours(0);
  screen.PrintText("Prints every file named in a control file on LPT1, one after another,", true);
  screen.PrintText("showing each line on the screen as it goes to the printer.", true);

  screen.SetCursor(15, 1);
  screen.SetColours(4);
  screen.PrintText("The control file lists one file name per line; empty lines are skipped.", true);
  screen.PrintText("Up to 200 files can be listed. Every file ends with a form feed.", true);
  screen.PrintText("While printing, press S to stop the whole batch or P to pause it.", true);
  screen.PrintText("When the batch is done a signal sounds until a key is pressed.", true);
  screen.PrintText("", true);

  screen.SetColours(5);
  screen.PrintText("LPT1 may be a printer device, a CUPS queue, a file or a command.", true);

  screen.SetCursor(23, 5);
  screen.SetColours(15);
  screen.PrintText("Copyright (c) 2026 The QUENDRAVIL authors. MIT licence: see LICENSE.", true);

  console.Hold(kTitleHold);
}

}  // namespace quendravil::batch
