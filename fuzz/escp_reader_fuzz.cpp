// The ESC/P reader with any stream, fed in pieces the input chooses: each byte is
// laid out or consumed, never both; a byte laid out is the byte given, never an ESC,
// and from inside a code only a control byte that ended a stray ESC comes out; a
// printing byte outside any code is always laid out; a skipped image names a
// density a printer has; the same stream read again after a Reset reads the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "host/printer/escp_reader.h"

namespace {

using quendravil::host::EscpEvent;
using quendravil::host::EscpReader;

void Fail(const char* what) {
  std::fprintf(stderr, "ESC/P reader: %s\n", what);
  std::abort();
}

std::vector<EscpEvent> ReadAll(EscpReader& reader, const std::uint8_t* data, std::size_t size) {
  std::vector<EscpEvent> events;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    const bool in_code = reader.InCode();
    const EscpEvent event = reader.Take(byte);
    if (event.kind == EscpEvent::Kind::Byte) {
      if (event.byte != byte) Fail("a byte laid out that was not the one given");
      if (byte == 0x1B) Fail("an ESC laid out");
      if (in_code && byte >= 0x20) Fail("a printing byte inside a code laid out");
    } else if (!in_code && byte >= 0x20 && byte != 0x1B) {
      Fail("a printing byte outside any code not laid out");
    }
    if (event.kind == EscpEvent::Kind::Blank) {
      if (event.dots < 0 || event.dots > 0xFFFF) Fail("an image wider than its count can say");
      if (event.dots_per_inch < 60 || event.dots_per_inch > 360) Fail("an image of no printer's density");
    }
    events.push_back(event);
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EscpReader reader;
  const auto first = ReadAll(reader, data, size);
  reader.Reset();
  if (reader.InCode()) Fail("in a code after Reset");
  if (ReadAll(reader, data, size) != first) Fail("the same stream read differently after Reset");
  return 0;
}
