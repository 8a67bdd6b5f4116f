#include "support/console_fixture.h"

#include "host/printer/lpt1.h"

namespace quendravil::testing {

// Members initialise in the header's order: `dir_` must stay ahead of `drives_` and `printer_`,
// which use its path, and `console_` last, so that it is destroyed first.
ConsoleFixture::ConsoleFixture(std::vector<std::vector<console::Keystroke>> key_bursts)
    : keys_(std::move(key_bursts)),
      drives_(std::filesystem::path("/"), dir_.Path()),
      printer_(host::MakeLpt1(PrinterFile().c_str(), {})) {
  console_ = std::make_unique<console::Console>(
      console::Machine{display_, keys_, drives_, *printer_, speaker_, ticks_, waits_, {}, &code_page_});
}

std::string ConsoleFixture::RowText(int row) const {
  std::string text;
  const auto& image = console_->screen.Image();
  for (int column = 1; column <= image.columns; ++column) text += static_cast<char>(image.At(row, column).character);
  return text;
}

}  // namespace quendravil::testing
