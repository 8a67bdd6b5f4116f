#pragma once
// UTF-8 text read as code page 437. A file is taken as UTF-8 only when every byte
// of it forms valid UTF-8 and some byte is above 7Fh; then each character beyond
// ASCII becomes its code page 437 form, one lookup per distinct character. ASCII
// bytes pass as they are, control codes included, and no character beyond ASCII is
// ever given a form in 00h-1Fh: 1Ah would end the data, and the others would act
// as control codes on the screen and the printer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/code_page.h"

namespace quendravil::console {

// Follows whether a stream of bytes is valid UTF-8, in pieces as they are read.
class Utf8Check {
 public:
  // Looks at the next bytes; a sequence may run on into the next piece.
  void Take(std::span<const std::uint8_t> bytes);
  // No invalid sequence so far (one that the bytes so far leave open counts as valid).
  bool ValidSoFar() const { return valid_; }
  // Valid to the end: nothing invalid and no sequence left open.
  bool ValidWhole() const { return valid_ && awaited_ == 0; }
  // Some byte above 7Fh was seen.
  bool HasHighBytes() const { return high_; }

 private:
  bool valid_ = true;
  bool high_ = false;
  int awaited_ = 0;          // continuation bytes still due
  std::uint8_t low_ = 0x80;  // the range the next continuation byte must lie in
  std::uint8_t high_limit_ = 0xBF;
};

// Turns UTF-8 into code page 437 piece by piece, counting the characters that have
// no form and print as '?'. An invalid sequence in a stream once taken for UTF-8
// prints as one '?' a byte, counted the same.
class Utf8ToCp437 {
 public:
  explicit Utf8ToCp437(CodePageTable& table) : table_(table) {}

  // Appends the code page 437 form of `bytes` to `out`; a sequence that runs past
  // the end waits for the next piece.
  void Take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
  // The end of the stream: a sequence left open prints as '?'.
  void Finish(std::vector<std::uint8_t>& out);

  // The characters that printed as '?' so far.
  std::size_t Unmapped() const { return unmapped_; }

 private:
  void TakeCharacter(std::string_view character, std::vector<std::uint8_t>& out);
  void TakeInvalid(std::size_t count, std::vector<std::uint8_t>& out);

  CodePageTable& table_;
  std::unordered_map<std::string, std::string> forms_;  // by the character's UTF-8 bytes
  std::string open_;                                    // a sequence begun in the last piece
  std::size_t unmapped_ = 0;
};

// A name or other short text for the screen: code page 437 when it is UTF-8 with
// bytes above 7Fh, else its bytes as they are.
std::string Cp437FormOf(std::string_view text, CodePageTable& table);

}  // namespace quendravil::console
