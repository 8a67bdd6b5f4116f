#pragma once
// A whole console on real things, for the program's own screens: the drives are a
// temp directory, LPT1 a file in it, the ticks the real clock. Only the physical
// edges are stand-ins: keys come from a script, the screen is shown nowhere (its
// cells are read directly) and the speaker is silent.

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/drives/dos_drives.h"
#include "host/drives/iconv_code_page.h"
#include "host/sound/tick_clock.h"
#include "support/scripted_keys.h"
#include "support/temp_dir.h"

namespace quendravil::testing {

class SilentSpeaker final : public console::Speaker {
 public:
  void Tick(std::uint16_t) override {}
  void Off() override {}
};

class ConsoleFixture {
 public:
  explicit ConsoleFixture(std::vector<std::vector<console::Keystroke>> key_bursts = {});

  TempDir& Dir() { return dir_; }
  console::Console& Console() { return *console_; }
  ScriptedKeys& Keys() { return keys_; }
  std::filesystem::path PrinterFile() const { return dir_ / "lpt1.out"; }
  // The text of a screen row, as code page 437 bytes.
  std::string RowText(int row) const;

 private:
  TempDir dir_;
  ScriptedKeys keys_;
  console::NoDisplay display_;
  console::NoWaitPoint waits_;
  host::DosDrives drives_;
  host::IconvCodePage code_page_;
  std::unique_ptr<console::PrinterPort> printer_;
  SilentSpeaker speaker_;
  host::TickClock ticks_;
  std::unique_ptr<console::Console> console_;
};

}  // namespace quendravil::testing
