// The byte rule and the printer channel's life: opened by the first line, closed at
// the end of the program.

#include "console/line_printer.h"

#include <algorithm>
#include <cassert>

#include "console/byte_scan.h"
#include "console/control_bytes.h"

namespace quendravil::console {

LinePrinter::LinePrinter(PrinterPort& port) : port_(port) {}

// The line's output is written as its bytes are read: runs of printing bytes are
// copied up to the fold, every other byte goes through the rule on its own.
void LinePrinter::PrinterWriteLine(std::string_view line, Where where) {
  if (!open_) {
    OnDevice(where, [this] { port_.Open(); });
    open_ = true;
  }
  // A byte gives at most three (the 80th printing byte and the fold's CR LF, or a
  // CR and its LF), and the line end two.
  const std::size_t most = 3 * line.size() + 2;
  if (output_.size() < most) output_.resize(most);

  const auto* in = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto* const end = in + line.size();
  std::uint8_t* out = output_.data();
  int column = column_;
  const auto line_end = [&] {
    *out++ = kCarriageReturn;
    *out++ = kLineFeed;
    column = 0;
  };
  while (in != end) {
    const std::uint8_t* const fold = in + std::min<std::ptrdiff_t>(end - in, kWidth - column);
    const std::uint8_t* const run = in;
    const std::uint8_t* const stop = FirstBelowSpace(in, fold);
    out = std::copy(in, stop, out);
    in = stop;
    column += static_cast<int>(in - run);
    if (column == kWidth) {
      line_end();  // the automatic line end
      continue;
    }
    if (in == fold) continue;
    const std::uint8_t byte = *in++;
    if (byte == kCarriageReturn) {
      line_end();
    } else {
      *out++ = byte;
      if (byte == kBackspace && column > 0) --column;
    }
  }
  line_end();
  column_ = column;
  const std::span<const std::uint8_t> bytes(output_.data(), static_cast<std::size_t>(out - output_.data()));
  assert(bytes.size() <= most);
  OnDevice(where, [this, bytes] { port_.Write(bytes); });
}

void LinePrinter::Close() noexcept {
  if (!open_) return;
  open_ = false;
  port_.Close();
}

std::string CharFromCode(int code, Where where) {
  if (code < 0 || code > 255) throw RunTimeError(error::kIllegalFunctionCall, where);
  return std::string(1, static_cast<char>(code));
}

}  // namespace quendravil::console
