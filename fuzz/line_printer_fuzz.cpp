// The printer's byte rule with any lines: what the port receives is exactly what a
// byte-at-a-time statement of the rule gives, every line ends in CR LF, no run of
// more than 80 printing bytes reaches the paper without a line end, and a port that
// refuses part-way has received a prefix of it and the caller sees the refusal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "console/line_printer.h"
#include "console/run_time_error.h"
#include "fuzz_input.h"

namespace {

using namespace quendravil::console;

void Fail(const char* what) {
  std::fprintf(stderr, "printer byte rule: %s\n", what);
  std::abort();
}

class RecordingPort final : public PrinterPort {
 public:
  explicit RecordingPort(std::size_t refuse_after) : refuse_after_(refuse_after) {}
  void Open() override {
    if (opened) Fail("the channel opened twice");
    opened = true;
  }
  void Write(std::span<const std::uint8_t> bytes) override {
    if (!opened || closed) Fail("a write to a closed channel");
    for (std::uint8_t byte : bytes) {
      if (received.size() == refuse_after_) throw DeviceError{error::kDeviceIoError, "full"};
      received.push_back(byte);
    }
  }
  void Close() noexcept override { closed = true; }

  std::vector<std::uint8_t> received;
  bool opened = false;
  bool closed = false;

 private:
  std::size_t refuse_after_;
};

// The rule, one byte at a time: a printing byte moves the column and the 80th ends
// the line; CR is followed by LF and goes back to column 0; a backspace steps back.
void Rule(std::vector<std::uint8_t>& out, int& column, std::uint8_t byte) {
  out.push_back(byte);
  if (byte >= 0x20) {
    if (++column == 80) {
      out.push_back(0x0D);
      out.push_back(0x0A);
      column = 0;
    }
  } else if (byte == 0x0D) {
    out.push_back(0x0A);
    column = 0;
  } else if (byte == 0x08 && column > 0) {
    --column;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  const bool refuses = input.Flag();
  const std::size_t refuse_after = refuses ? static_cast<std::size_t>(input.Between(0, 1000)) : SIZE_MAX;
  RecordingPort port(refuse_after);
  std::vector<std::uint8_t> expected;
  bool refused = false;
  {
    LinePrinter printer(port);
    while (!input.Empty() && !refused) {
      const std::string line = input.Bytes(400);
      int column = 0;
      for (char byte : line) Rule(expected, column, static_cast<std::uint8_t>(byte));
      Rule(expected, column, 0x0D);
      try {
        printer.PrinterWriteLine(line);
      } catch (const RunTimeError& failure) {
        if (failure.Number() != error::kDeviceIoError) Fail("another error than the port's");
        refused = true;
      }
    }
    printer.Close();
  }
  if (refused != (expected.size() > refuse_after)) Fail("a refusal not reported, or one reported that never was");
  const std::size_t compared = refused ? refuse_after : expected.size();
  if (port.received.size() != compared) Fail("the port received a wrong number of bytes");
  for (std::size_t i = 0; i < compared; ++i) {
    if (port.received[i] != expected[i]) Fail("the port received other bytes than the rule gives");
  }
  if (!refused && !port.received.empty() &&
      (port.received.size() < 2 || port.received.end()[-2] != 0x0D || port.received.back() != 0x0A)) {
    Fail("the last line does not end in CR LF");
  }
  // On paper: at most 80 printing bytes between line ends, counting backspaces back.
  int column = 0;
  for (std::size_t i = 0; i < port.received.size(); ++i) {
    const std::uint8_t byte = port.received[i];
    if (byte == 0x0D) {
      if (i + 1 < port.received.size() && port.received[i + 1] != 0x0A) Fail("a CR without its LF");
      column = 0;
    } else if (byte >= 0x20 && ++column > 80) {
      Fail("more than 80 printing bytes on one line");
    } else if (byte == 0x08 && column > 0) {
      --column;
    }
  }
  if (port.opened && !port.closed) Fail("the channel left open at the end");
  return 0;
}
