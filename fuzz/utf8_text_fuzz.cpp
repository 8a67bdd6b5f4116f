// UTF-8 to code page 437 with any bytes, cut into pieces anywhere: the validity
// check agrees with a decoder written from the code point ranges; the transcoded
// text is the same however the bytes are cut; every control code of the output is
// one of the input's own ASCII bytes; and a valid text's '?' count is that of its
// characters without a form.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "console/code_page.h"
#include "console/utf8_text.h"
#include "fuzz_input.h"

namespace {

using namespace quendravil::console;

void Fail(const char* what) {
  std::fprintf(stderr, "utf-8 text: %s\n", what);
  std::abort();
}

// The code point of one whole character, from its UTF-8 bytes.
char32_t CodePointOf(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(character[i])); };
  switch (character.size()) {
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

// A table of its own: even code points below 800h have a one-byte form (some of
// them in the control range, which must never come through), odd ones a two-byte
// spelling, the rest none.
class ToyTable final : public CodePageTable {
 public:
  std::string FormOf(std::string_view character) override {
    const char32_t code_point = CodePointOf(character);
    if (code_point >= 0x800) return "?";
    if (code_point % 2 == 0) return std::string(1, static_cast<char>(code_point & 0xFF));
    return "<>";
  }
};

// Whether the bytes are UTF-8: each sequence decoded to its code point, which must
// be the shortest form, not a surrogate and at most 10FFFFh.
bool IsUtf8(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > bytes.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<std::uint8_t>(bytes[at + i]) & 0xC0) != 0x80) return false;
    }
    if (length > 1) {
      const char32_t code_point = CodePointOf(std::string_view(bytes).substr(at, length));
      const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (code_point < shortest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

std::span<const std::uint8_t> Bytes(const std::string& text, std::size_t from, std::size_t to) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, to - from};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendravil::fuzz::FuzzInput input(data, size);
  std::vector<std::size_t> cuts;
  for (int i = input.Between(0, 3); i > 0; --i) cuts.push_back(static_cast<std::size_t>(input.Between(0, 255)));
  const std::string bytes = input.Rest();
  ToyTable table;

  // The check, in pieces.
  Utf8Check check;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t to = std::min(bytes.size(), from + cut);
    check.Take(Bytes(bytes, from, to));
    from = to;
  }
  check.Take(Bytes(bytes, from, bytes.size()));
  if (check.ValidWhole() != IsUtf8(bytes)) Fail("the check and the decoder disagree");

  // Whole, and in pieces.
  Utf8ToCp437 whole(table);
  std::vector<std::uint8_t> expected;
  whole.Take(Bytes(bytes, 0, bytes.size()), expected);
  whole.Finish(expected);
  Utf8ToCp437 pieces(table);
  std::vector<std::uint8_t> out;
  from = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t to = std::min(bytes.size(), from + cut);
    pieces.Take(Bytes(bytes, from, to), out);
    from = to;
  }
  pieces.Take(Bytes(bytes, from, bytes.size()), out);
  pieces.Finish(out);
  if (out != expected) Fail("the text depends on where it was cut");
  if (pieces.Unmapped() != whole.Unmapped()) Fail("the count depends on where it was cut");

  std::size_t controls_in = 0;
  for (const char byte : bytes) controls_in += static_cast<std::uint8_t>(byte) < 0x20 ? 1 : 0;
  std::size_t controls_out = 0;
  for (const std::uint8_t byte : out) controls_out += byte < 0x20 ? 1 : 0;
  if (controls_out != controls_in) Fail("a control code that the input did not hold");

  if (IsUtf8(bytes)) {
    std::size_t without_form = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const auto lead = static_cast<std::uint8_t>(bytes[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (length > 1) {
        const char32_t code_point = CodePointOf(std::string_view(bytes).substr(at, length));
        // Even code points below 20h and every one from 800h print as '?'.
        if (code_point >= 0x800 || (code_point % 2 == 0 && (code_point & 0xFF) < 0x20)) ++without_form;
      }
      at += length;
    }
    if (whole.Unmapped() != without_form) Fail("a count unlike the characters without a form");
  }
  return 0;
}
