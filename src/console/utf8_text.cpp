// UTF-8 by RFC 3629: a lead byte C2h-F4h and its continuation bytes, with the
// second byte's range narrowed after E0h, EDh, F0h and F4h so that overlong forms,
// surrogates and code points past 10FFFFh are refused.

#include "console/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace quendravil::console {
namespace {

constexpr std::uint8_t kQuestionMark = '?';

struct Lead {
  int continuations;  // -1: not a lead byte
  std::uint8_t low;   // the second byte's range
  std::uint8_t high;
};

Lead LeadOf(std::uint8_t byte) {
  if (byte < 0xC2) return {-1, 0, 0};
  if (byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

// The length of the ASCII run at the start of `bytes`.
std::size_t AsciiRun(const std::uint8_t* bytes, std::size_t count) {
  // Eight bytes at a time while none of them has its top bit.
  constexpr std::uint64_t kTopBits = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    if ((word & kTopBits) != 0) break;
  }
  while (at < count && bytes[at] < 0x80) ++at;
  return at;
}

// How the bytes at `at` begin: a whole valid sequence of `length` bytes, an invalid
// one (its first byte to be dropped), or one the bytes end inside of.
enum class Sequence { Whole, Invalid, Open };

Sequence SequenceAt(const std::uint8_t* bytes, std::size_t count, std::size_t& length) {
  const Lead lead = LeadOf(bytes[0]);
  if (lead.continuations < 0) return Sequence::Invalid;
  length = static_cast<std::size_t>(lead.continuations) + 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == count) return Sequence::Open;
    const std::uint8_t low = i == 1 ? lead.low : 0x80;
    const std::uint8_t high = i == 1 ? lead.high : 0xBF;
    if (bytes[i] < low || bytes[i] > high) return Sequence::Invalid;
  }
  return Sequence::Whole;
}

}  // namespace

void Utf8Check::Take(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; valid_ && at < bytes.size(); ++at) {
    const std::uint8_t byte = bytes[at];
    if (awaited_ > 0) {
      if (byte < low_ || byte > high_limit_) {
        valid_ = false;
        break;
      }
      --awaited_;
      low_ = 0x80;
      high_limit_ = 0xBF;
      continue;
    }
    if (byte < 0x80) {
      at += AsciiRun(bytes.data() + at, bytes.size() - at);
      if (at == bytes.size()) break;
      --at;
      continue;
    }
    high_ = true;
    const Lead lead = LeadOf(byte);
    if (lead.continuations < 0) {
      valid_ = false;
      break;
    }
    awaited_ = lead.continuations;
    low_ = lead.low;
    high_limit_ = lead.high;
  }
}

void Utf8ToCp437::Take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  std::size_t at = 0;
  // A sequence begun in the last piece is completed from this one first.
  while (!open_.empty() && at < bytes.size()) {
    open_.push_back(static_cast<char>(bytes[at++]));
    std::size_t length = 0;
    const auto* held = reinterpret_cast<const std::uint8_t*>(open_.data());
    switch (SequenceAt(held, open_.size(), length)) {
      case Sequence::Open:
        continue;
      case Sequence::Whole:
        TakeCharacter(open_, out);
        open_.clear();
        break;
      case Sequence::Invalid:
        // What was held is a valid beginning, each of its bytes one invalid
        // character; the byte that broke it starts afresh.
        TakeInvalid(open_.size() - 1, out);
        open_.clear();
        --at;
        break;
    }
  }
  while (at < bytes.size()) {
    const std::size_t ascii = AsciiRun(bytes.data() + at, bytes.size() - at);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + ascii));
    at += ascii;
    if (at == bytes.size()) break;
    std::size_t length = 0;
    switch (SequenceAt(bytes.data() + at, bytes.size() - at, length)) {
      case Sequence::Whole:
        TakeCharacter({reinterpret_cast<const char*>(bytes.data() + at), length}, out);
        at += length;
        break;
      case Sequence::Invalid:
        TakeInvalid(1, out);
        ++at;
        break;
      case Sequence::Open:
        open_.assign(reinterpret_cast<const char*>(bytes.data() + at), bytes.size() - at);
        at = bytes.size();
        break;
    }
  }
}

void Utf8ToCp437::Finish(std::vector<std::uint8_t>& out) {
  if (open_.empty()) return;
  // The lead byte is the invalid character; its continuation bytes are invalid alone.
  TakeInvalid(open_.size(), out);
  open_.clear();
}

void Utf8ToCp437::TakeCharacter(std::string_view character, std::vector<std::uint8_t>& out) {
  auto found = forms_.find(std::string(character));
  if (found == forms_.end()) {
    std::string form = table_.FormOf(character);
    if (std::any_of(form.begin(), form.end(), [](char byte) { return static_cast<std::uint8_t>(byte) < 0x20; })) {
      form = "?";
    }
    found = forms_.emplace(std::string(character), std::move(form)).first;
  }
  const std::string& form = found->second;
  if (form == "?") ++unmapped_;
  out.insert(out.end(), form.begin(), form.end());
}

void Utf8ToCp437::TakeInvalid(std::size_t count, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), count, kQuestionMark);
  unmapped_ += count;
}

std::string Cp437FormOf(std::string_view text, CodePageTable& table) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  Utf8Check check;
  check.Take(bytes);
  if (!check.ValidWhole() || !check.HasHighBytes()) return std::string(text);
  Utf8ToCp437 transcoder(table);
  std::vector<std::uint8_t> out;
  transcoder.Take(bytes, out);
  transcoder.Finish(out);
  return {out.begin(), out.end()};
}

}  // namespace quendravil::console
