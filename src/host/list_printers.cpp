/*
 * Turns the printers found into aligned text and a process exit status. The text is built in two
 * passes, the first measuring the columns and the second padding to them, and is then written to
 * standard output in one call.
 */
#include "host/list_printers.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/base/descriptors.h"
#include "host/printer/lpt1.h"
#include "host/process/diagnostic.h"

namespace quendravil::host {
namespace {

std::string What(const PrinterEntry& entry) {
  std::string what;
  switch (entry.kind) {
    case PrinterEntry::Kind::Device:
      what = "a printer device";
      break;
    case PrinterEntry::Kind::CupsDestination:
      what = entry.is_default ? "a CUPS destination, the default (also: cups)" : "a CUPS destination";
      break;
    case PrinterEntry::Kind::Announced:
      what = "a driverless printer on the network";
      for (std::size_t i = 0; i < entry.addresses.size(); ++i) what += (i == 0 ? ", at " : " or ") + entry.addresses[i];
      break;
  }
  if (!entry.note.empty()) what += " (" + entry.note + ")";
  return what;
}

}  // namespace

std::string PrinterListText(const PrinterList& list) {
  std::size_t value_width = 0;
  std::size_t format_width = 0;
  for (const auto& entry : list.entries) {
    // Measured on the shown form, which can be longer than the raw value; the unsigned subtraction
    // in the padding below relies on it. With a widest value of 16, one of 11 gets 16 - 11 + 2 = 7
    // spaces.
    value_width = std::max(value_width, ShownSafely(entry.value).size());
    format_width = std::max(format_width, entry.format.size());
  }
  std::string text;
  for (const auto& entry : list.entries) {
    const std::string value = ShownSafely(entry.value);
    const std::string format = entry.format.empty() ? "-" : entry.format;
    // When no entry has a format, format_width is 0 but "-" takes 1; the max keeps the subtraction
    // from wrapping.
    text += value + std::string(value_width - value.size() + 2, ' ') + format +
            std::string(std::max(format_width, format.size()) - format.size() + 2, ' ') + ShownSafely(What(entry)) +
            "\n";
  }
  text +=
      "LPT1 unset: " +
      (list.unset_uses.empty() ? "no printer (" + ShownSafely(list.unset_none) + ")" : ShownSafely(list.unset_uses)) +
      "\n";
  return text;
}

int AnswerListPrinters() {
  // A printer that closes its connection while libcups writes to it must not end the
  // process.
  ::signal(SIGPIPE, SIG_IGN);
  const PrinterList list = ListPrinters(Lpt1Options{}.printer_devices);
  if (!WriteFully(STDOUT_FILENO, PrinterListText(list))) {
    // Saved first, since building the message may change errno.
    const int cause = errno;
    WriteFully(STDERR_FILENO, std::string("quendravil: standard output: ") + std::strerror(cause) + "\n");
    return 1;
  }
  // An empty list still prints its LPT1 line before giving 1.
  return list.entries.empty() ? 1 : 0;
}

}  // namespace quendravil::host
