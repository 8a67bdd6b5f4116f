// The completion screen. The signal loop has no clock of its own: PlayTone waits
// while tones are still ahead of it, which paces one pass of the three tones per
// 297 player ticks. The key is polled before a pass and tested after it, so the
// pass that reads the key still queues its three tones; the end cuts them off.
// Where the machine has no sound device the signal is silent, so each pass also rings
// the terminal's bell, once its tones are queued, and the end of a batch is noticed.

#include "batch/completion_screen.h"

namespace quendravil::batch {

void ShowCompletionScreen(console::Console& console) {
  auto& screen = console.screen;
  screen.ClearWindow();
  screen.SetCursor(12, 10);
  screen.SetColours(28);
  screen.PrintText("   Quendravil jobs completed ... press any key to exit.", true);

  console::KeyString key;
  do {
    key = console.keyboard.PollKey();
    console.tones.PlayTone(1000, 3);
    console.tones.PlayTone(800, 4);
    console.tones.PlayTone(6000, 2);
    if (!console.tones.Heard()) console.RingBellNow();
  } while (key.empty());

  screen.SetTextWindow(1, 24);
  screen.SetColours(15, 0, 0);
  screen.ClearWindow();
  screen.PrintText("Quendravil terminated normally. Thanks for trying shareware!", true);
  console::EndProgram();
}

}  // namespace quendravil::batch
