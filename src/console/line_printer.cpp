// The byte rule and the printer channel's life: opened by the first line, closed at
// the end of the program.

#include "console/line_printer.h"

#include <algorithm>
#include <cassert>

namespace quendravil::console {
namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kFirstPrinting = 0x20;

}  // namespace

LinePrinter::LinePrinter(PrinterPort& port) : port_(port) {}

void LinePrinter::Send(std::uint8_t byte) {
  output_.push_back(byte);
  if (byte >= kFirstPrinting) {
    ++column_;
    if (column_ == kWidth) Send(kCarriageReturn);  // the automatic line end
  } else if (byte == kCarriageReturn) {
    column_ = 0;
    output_.push_back(kLineFeed);
  } else if (byte == kBackspace && column_ > 0) {
    --column_;
  }
}

void LinePrinter::PrinterWriteLine(std::string_view line, Where where) {
  if (!open_) {
    OnDevice(where, [this] { port_.Open(); });
    open_ = true;
  }
  output_.clear();
  // Runs of printing bytes are taken whole, up to the fold; the other bytes and the
  // fold itself go through the rule one at a time.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  std::size_t next = 0;
  while (next < line.size()) {
    if (bytes[next] < kFirstPrinting) {
      Send(bytes[next++]);
      continue;
    }
    const std::size_t limit = std::min(line.size(), next + static_cast<std::size_t>(kWidth - column_));
    std::size_t end = next;
    while (end < limit && bytes[end] >= kFirstPrinting) ++end;
    output_.insert(output_.end(), bytes + next, bytes + end);
    column_ += static_cast<int>(end - next);
    if (column_ == kWidth) Send(kCarriageReturn);  // the automatic line end
    next = end;
  }
  Send(kCarriageReturn);
  assert(column_ == 0);
  OnDevice(where, [this] { port_.Write(output_); });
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
