#pragma once
// The PC the program stands on, in one object: the text screen, the keyboard, the
// text files, the line printer and the tones. On the PC this state was global; here
// the driver receives it, so that a test can run a whole screen.

#include "console/code_page.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/keystroke.h"
#include "console/line_printer.h"
#include "console/program_end.h"
#include "console/text_file.h"
#include "console/text_screen.h"
#include "console/tones.h"
#include "console/wait_point.h"

namespace quendravil::console {

// The machine's devices that the console drives.
struct Machine {
  Display& display;
  KeySource& keys;
  FileSystem& file_system;
  PrinterPort& printer_port;
  Speaker& speaker;
  TickSource& ticks;
  WaitPoint& waits;
  ScreenOptions screen_options = {};
  // For text made on Linux; none: such files are read as their bytes stand.
  CodePageTable* code_page = nullptr;
};

class Console {
 public:
  explicit Console(Machine machine);

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextScreen screen;
  Keyboard keyboard;
  TextFiles files;
  LinePrinter printer;
  TonePlayer tones;

  // The title's hold and other fixed pauses: the screen is shown, keys typed
  // meanwhile stay waiting.
  void Hold(std::chrono::milliseconds duration);

  // The display's bell at once, while tones sound on (code 7 on the screen waits for
  // them to finish first).
  void RingBellNow();

  // False when standard output is redirected away from the console.
  bool OutputIsConsole() const { return machine_.screen_options.redirected_output == nullptr; }

 private:
  Machine machine_;
};

}  // namespace quendravil::console
